// The tree-particle scene: its frame-state rules and free-slot list as tables, and its frames
// through the headless engine with the clock stopped.
#include "gl/Framebuffer.h"
#include "gl/GpuBuffer.h"
#include "gl/Shader.h"
#include "gl/ShaderProgram.h"
#include "gl/Texture.h"
#include "scenes/SceneTreeParticles.h"
#include "support/GlCallLog.h"
#include "support/SceneRunner.h"

#include <GL/glew.h>

namespace {

using namespace tree_particles;

bool uniform_bool(const ShaderProgram& program, const char* name)
{
    int32_t value = -1;
    glGetUniformiv(program.id, glGetUniformLocation(program.id, name), &value);
    return value != 0;
}

std::vector<uint32_t> words_of(const GpuBuffer& buffer, uint32_t count)
{
    std::vector<uint32_t> words(count);
    glGetNamedBufferSubData(buffer.id, 0, count * 4, words.data());
    return words;
}

bool buffer_at(uint32_t binding, const GpuBuffer& buffer)
{
    GLint bound = 0;
    glGetIntegeri_v(GL_SHADER_STORAGE_BUFFER_BINDING, binding, &bound);
    return static_cast<uint32_t>(bound) == buffer.id;
}

} // namespace

TEST(TreeParticlesState, SizesFollowTheirRules)
{
    EXPECT_EQ(tree_bytes, 279000u);
    EXPECT_EQ(spawn_bytes, 4800000u);
    EXPECT_EQ(particle_bytes, 1926528u);
    EXPECT_EQ(free_slot_bytes, 79912u);
    EXPECT_EQ(cpu_dispatch_record[0], 624u);
}

TEST(TreeParticlesState, FreeSlotListHoldsEverySlotInOrder)
{
    const std::vector<uint32_t> words = free_slot_list();
    ASSERT_EQ(words.size() * 4, size_t{free_slot_bytes});
    struct Case {
        size_t word;
        uint32_t value;
    };
    const Case cases[] = {{0, 19967}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 1}, {19971, 19967}, {19972, 0}, {19977, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(words[c.word], c.value) << "word " << c.word;
    for (uint32_t slot = 0; slot < capacity; ++slot)
        ASSERT_EQ(words[4 + slot], slot);
}

TEST(TreeParticlesState, SubstepsAndSides)
{
    struct Case {
        int32_t substeps_count;
        int32_t substeps;
    };
    for (const Case c : {Case{1, 1}, Case{2, 3}, Case{3, 5}, Case{0, 0}, Case{-2, 0}}) {
        FrameState state;
        state.substeps_count = c.substeps_count;
        EXPECT_EQ(substeps_of(state), c.substeps) << "substeps_count " << c.substeps_count;
    }
    // The sides of the substeps alternate from the frame's first side.
    struct Sides {
        int32_t start;
        int32_t i;
        int32_t side;
    };
    for (const Sides c : {Sides{0, 0, 0}, Sides{0, 1, 1}, Sides{0, 4, 0}, Sides{1, 0, 1}, Sides{1, 3, 0}})
        EXPECT_EQ(side_of_substep(c.start, c.i), c.side) << c.start << " + " << c.i;
}

// A reset raised in frame k: "to_reset" in frames k and k + 1, clear again from k + 2. Each frame
// ends on the other side with its one-frame requests cleared.
TEST(TreeParticlesState, ResetLastsTwoFramesAndTheSideFlipsEveryFrame)
{
    struct Frame {
        bool raise_reset;
        bool raise_spawn;
        bool to_reset;
        int32_t side_after;
    };
    const Frame frames[] = {
        {false, false, false, 1}, {true, true, true, 0}, {false, false, true, 1}, {false, false, false, 0},
        {true, false, true, 1},   {true, false, true, 0}, {false, false, true, 1}, {false, false, false, 0},
    };
    FrameState state;
    int32_t k = 0;
    for (const Frame& f : frames) {
        state.reset = state.reset || f.raise_reset;
        state.spawn_particle = state.spawn_particle || f.raise_spawn;
        EXPECT_EQ(to_reset(state), f.to_reset) << "frame " << k;
        end_frame(state);
        EXPECT_EQ(state.buffer_side, f.side_after) << "frame " << k;
        EXPECT_FALSE(state.reset);
        EXPECT_FALSE(state.spawn_particle);
        ++k;
    }
}

TEST(SceneTreeParticles, InitMakesTheBuffersAndListAndEveryProgramLinks)
{
    frame_state = {};
    SceneRunner runner("TreeParticles");
    auto& scene = static_cast<VarsTreeParticles&>(*runner.scene);
    struct Case {
        const GpuBuffer* buffer;
        const char* name;
        uint32_t size;
    };
    const Case cases[] = {
        {scene.tree_buffer, "Particles tree buff", 279000},  {spawn_buffer, "Particles to spawn buff", 4800000},
        {particles_b, "Particles buff B", 1926528},          {scene.particles, "Particles buff", 1926528},
        {scene.free_slots, "Particles free slots buff", 79912}, {dispatch_indirect, "Dispatch indirect", 100},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.buffer->name, c.name);
        EXPECT_EQ(c.buffer->size, c.size) << c.name;
        EXPECT_TRUE(c.buffer->has_storage) << c.name;
    }
    EXPECT_EQ(words_of(*scene.free_slots, free_slot_bytes / 4), free_slot_list());
    GLint indirect = 0;
    glGetIntegerv(GL_DISPATCH_INDIRECT_BUFFER_BINDING, &indirect);
    EXPECT_EQ(static_cast<uint32_t>(indirect), dispatch_indirect->id);
    EXPECT_EQ(scene.splat->internal_format, GLenum{GL_R32UI});
    EXPECT_EQ(scene.post_target->name, "Post");
    for (const ShaderProgram* program : {scene.fill_tree_program, scene.clean_tree_program, scene.spawn_program,
                                         scene.simulate_program, scene.render_program})
        EXPECT_TRUE(program->linked) << program->compute->path;
    EXPECT_TRUE(scene.post_program->linked);
}

// The passes see "to_reset" in the frame the reset is raised and the next; the free-slot list is
// made again at the start of the second. "clean tree" is one work group.
TEST(SceneTreeParticles, ResetFramesAndPassDispatches)
{
    frame_state = {};
    SceneRunner runner("TreeParticles");
    auto& scene = static_cast<VarsTreeParticles&>(*runner.scene);
    runner.frames(3);
    EXPECT_FALSE(uniform_bool(*scene.simulate_program, "to_reset"));
    EXPECT_NE(words_of(*scene.free_slots, 1)[0], capacity - 1) << "trunks were planted";

    frame_state.reset = true;
    runner.frame();
    EXPECT_TRUE(uniform_bool(*scene.simulate_program, "to_reset"));
    EXPECT_TRUE(uniform_bool(*scene.render_program, "to_reset"));
    std::vector<GlCall> dispatches;
    {
        GlCallLog log;
        runner.frame();
        EXPECT_TRUE(log.every_dispatch_followed_by(GL_ALL_BARRIER_BITS));
        for (const GlCall& call : log.calls)
            if (call.kind == GlCall::dispatch || call.kind == GlCall::dispatch_indirect)
                dispatches.push_back(call);
    }
    EXPECT_TRUE(uniform_bool(*scene.spawn_program, "to_reset"));
    // Uploaded at the start of this frame and not touched by a resetting frame's passes.
    EXPECT_EQ(words_of(*scene.free_slots, 1)[0], capacity - 1);
    runner.frame();
    EXPECT_FALSE(uniform_bool(*scene.simulate_program, "to_reset"));

    ASSERT_EQ(dispatches.size(), 5u);
    EXPECT_EQ(dispatches[0].kind, GlCall::dispatch_indirect);
    const std::array<uint32_t, 3> expected_groups[] = {{312, 1, 1}, {1, 1, 1}, {312, 1, 1}, {312, 1, 1}};
    for (size_t pass = 0; pass < 4; ++pass) {
        const GlCall& call = dispatches[1 + pass];
        EXPECT_EQ(call.kind, GlCall::dispatch) << "pass " << pass;
        EXPECT_EQ((std::array<uint32_t, 3>{call.x, call.y, call.z}), expected_groups[pass]) << "pass " << pass;
    }
}

// Three substeps swap the particle buffers between them; the frame ends on the side after.
TEST(SceneTreeParticles, SubstepsAlternateTheBuffersAndIndirectDispatchStopsTheCpuRecord)
{
    frame_state = {};
    SceneRunner runner("TreeParticles");
    auto& scene = static_cast<VarsTreeParticles&>(*runner.scene);
    frame_state.substeps_count = 2;
    GlCallLog log;
    runner.frame();
    int32_t simulations = 0;
    for (const GlCall& call : log.calls)
        simulations += call.kind == GlCall::dispatch_indirect ? 1 : 0;
    EXPECT_EQ(simulations, 3);
    // Started on side 0, ran sides 0, 1, 0, and flipped at the end.
    EXPECT_EQ(frame_state.buffer_side, 1);
    EXPECT_TRUE(buffer_at(binding::particles_in, *scene.particles));
    EXPECT_TRUE(buffer_at(binding::particles_out, *particles_b));
    EXPECT_EQ(words_of(*dispatch_indirect, 3), (std::vector<uint32_t>{624, 1, 1}));

    // With indirect dispatch the render pass writes the record: groups for the slots handed out.
    frame_state.substeps_count = 1;
    frame_state.indirect_dispatch = true;
    runner.frame();
    const std::vector<uint32_t> record = words_of(*dispatch_indirect, 3);
    EXPECT_LT(record[0], 624u);
    EXPECT_GE(record[0], 1u);
    EXPECT_EQ(record[1], 1u);
}

TEST(SceneTreeParticlesPictures, MatchReference)
{
    frame_state = {};
    SceneRunner runner("TreeParticles");
    runner.frames(150);
    EXPECT_TRUE(matches_reference("tree_particles", runner.last_window));
}
