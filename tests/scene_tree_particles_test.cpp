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

// Splat weight of the frame: every live particle the render pass drew adds to it.
uint64_t splat_weight(const Texture& splat)
{
    std::vector<uint32_t> texels(static_cast<size_t>(splat.width * splat.height));
    glGetTextureImage(splat.id, 0, GL_RED_INTEGER, GL_UNSIGNED_INT, static_cast<GLsizei>(texels.size() * 4),
                      texels.data());
    uint64_t weight = 0;
    for (uint32_t texel : texels)
        weight += (texel & 0xffffu) + (texel >> 16u);
    return weight;
}

} // namespace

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

// A count below 1 still runs one substep: the substeps are what binds the particle buffers.
TEST(TreeParticlesState, SubstepsOfAFrame)
{
    struct Case {
        int32_t substeps_count;
        int32_t substeps;
    };
    for (const Case c : {Case{1, 1}, Case{2, 3}, Case{3, 5}, Case{0, 1}, Case{-2, 1}}) {
        FrameState state;
        state.substeps_count = c.substeps_count;
        EXPECT_EQ(substeps_of(state), c.substeps) << "substeps_count " << c.substeps_count;
    }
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

// Three substeps swap the particle buffers between them, and the next frame starts on the side
// after the last one.
TEST(SceneTreeParticles, SubstepsAlternateTheBuffersAndIndirectDispatchStopsTheCpuRecord)
{
    frame_state = {};
    SceneRunner runner("TreeParticles");
    auto& scene = static_cast<VarsTreeParticles&>(*runner.scene);
    const uint32_t a = scene.particles->id;
    const uint32_t b = particles_b->id;
    struct Frame {
        int32_t substeps_count;
        std::vector<std::vector<uint32_t>> in_and_out; // bindings 6 and 7 at each substep
    };
    const Frame frames[] = {
        {2, {{a, b}, {b, a}, {a, b}}},
        {1, {{b, a}}},
        {1, {{a, b}}},
    };
    int32_t k = 0;
    for (const Frame& f : frames) {
        frame_state.substeps_count = f.substeps_count;
        GlCallLog log;
        runner.frame();
        EXPECT_EQ(log.storage_at_indirect_dispatches({binding::particles_in, binding::particles_out}), f.in_and_out)
            << "frame " << k++;
    }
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

// Trees grown for a while, then a reset: neither the frame that raised it nor the next draws a
// single particle, so neither particle buffer kept one, whoever wrote the dispatch record.
TEST(SceneTreeParticles, AResetEmptiesBothParticleBuffersInEitherDispatchMode)
{
    for (const bool indirect : {false, true}) {
        frame_state = {};
        frame_state.indirect_dispatch = indirect;
        SceneRunner runner("TreeParticles");
        auto& scene = static_cast<VarsTreeParticles&>(*runner.scene);
        runner.frames(30);
        ASSERT_GT(splat_weight(*scene.splat), 0u) << "indirect " << indirect << ": trees grew";
        frame_state.reset = true;
        for (int32_t frame = 0; frame < 2; ++frame) {
            runner.frame();
            EXPECT_EQ(splat_weight(*scene.splat), 0u) << "indirect " << indirect << ", reset frame " << frame;
        }
    }
}

// With "substeps_count" below 1 the frame still binds its own particle buffers, and trees grow.
TEST(SceneTreeParticles, ASubstepCountBelowOneStillGrowsTrees)
{
    for (const int32_t count : {0, -3}) {
        frame_state = {};
        frame_state.substeps_count = count;
        SceneRunner runner("TreeParticles");
        auto& scene = static_cast<VarsTreeParticles&>(*runner.scene);
        runner.frames(3);
        EXPECT_TRUE(buffer_at(binding::particles_in, *scene.particles) || buffer_at(binding::particles_in, *particles_b))
            << "count " << count;
        EXPECT_TRUE(buffer_at(binding::particles_out, *scene.particles) ||
                    buffer_at(binding::particles_out, *particles_b))
            << "count " << count;
        EXPECT_GT(splat_weight(*scene.splat), 0u) << "count " << count;
    }
}

TEST(SceneTreeParticlesPictures, MatchReference)
{
    frame_state = {};
    SceneRunner runner("TreeParticles");
    runner.frames(150);
    EXPECT_TRUE(matches_reference("tree_particles", runner.last_window));
}
