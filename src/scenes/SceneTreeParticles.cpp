/*
 * Runs the particle-tree simulation each frame as a chain of compute passes over shared storage
 * buffers. init creates the buffers, binds the indirect dispatch record once and writes the
 * free-slot list. loop runs the simulation substeps, swapping the two particle buffers between
 * them, then the spawn, clean-tree, fill-tree and render passes, which splat into an integer
 * texture, then a post pass that is copied to the window. The helpers in tree_particles hold the
 * rules loop follows: how many substeps run, which side each uses, when a reset applies and what
 * carries to the next frame.
 */
#include "scenes/SceneTreeParticles.h"

#include "engine/Camera.h"
#include "engine/Engine.h"
#include "engine/Math.h"
#include "engine/sequencer/DebugGui.h"
#include "gl/Drawer2D.h"
#include "gl/Drawer3D.h"
#include "gl/Framebuffer.h"
#include "gl/GpuBuffer.h"
#include "gl/ShaderProgram.h"
#include "gl/Texture.h"
#include "scenes/DemoScene.h"

#include <algorithm>
#include <numeric>

namespace tree_particles {

FrameState frame_state;
GpuBuffer* spawn_buffer = nullptr;
GpuBuffer* particles_b = nullptr;
GpuBuffer* dispatch_indirect = nullptr;

// A count of 1 gives 1 substep, 3 gives 5, and 0 or -4 give 1. The result is always odd, so the
// last substep lands on the side the frame started on.
int32_t substeps_of(const FrameState& state)
{
    return 2 * std::max(state.substeps_count, 1) - 1;
}

// A reset asked for in frame N stays in force for frame N + 1 as well, because end_frame copies it
// into previous_reset before clearing it.
bool to_reset(const FrameState& state)
{
    return state.reset || state.previous_reset;
}

// Alternates from the start side: starting on 1, substeps 0, 1 and 2 use sides 1, 0 and 1.
int32_t side_of_substep(int32_t start_side, int32_t i)
{
    return (start_side + i) % 2;
}

// Must run last in loop. Because the substep count is odd, flipping the side here makes the next
// frame read the buffer the last substep wrote. Example: a frame starts on side 0, and its one
// substep reads "Particles buff" and writes B. The next frame starts on side 1 and reads B.
void end_frame(FrameState& state)
{
    state.previous_reset = state.reset;
    state.buffer_side = 1 - state.buffer_side;
    state.reset = false;
    state.spawn_particle = false;
}

std::vector<uint32_t> free_slot_list()
{
    // free_slot_bytes / 4 is capacity + 10 words. The ascending run of 19968 slots written from
    // word 4 therefore leaves six zero words after it.
    std::vector<uint32_t> words(free_slot_bytes / 4, 0);
    words[0] = capacity - 1;
    std::iota(words.begin() + 4, words.begin() + 4 + capacity, 0u);
    return words;
}

} // namespace tree_particles

using namespace tree_particles;

namespace {

// Overwrites the whole free-slot buffer from offset 0: (19968 + 10) x 4 = 79912 bytes.
void upload_free_slots(const GpuBuffer& buffer)
{
    const std::vector<uint32_t> words = free_slot_list();
    buffer.upload(words.data(), static_cast<int32_t>(words.size() * 4), 0);
}

// The grid and list uniforms most passes share.
void set_tree_uniforms(ShaderProgram& program, const GpuBuffer& tree, const GpuBuffer& free_list)
{
    program.set_int("tree_res", tree_res);
    program.set_int("tree_particles_in_cell", entries_per_cell);
    program.set_buffer("tree_buff", &tree);
    program.set_buffer("particles_free_slots_buff", &free_list);
}

} // namespace

void VarsTreeParticles::init()
{
    splat = demo::screen_texture(GL_R32UI, GL_READ_WRITE, "Splat");
    post_target = demo::screen_texture_framebuffer(GL_RGBA32F, GL_READ_WRITE, "Post");

    tree_buffer = demo::storage_buffer(tree_bytes, "Particles tree buff");
    spawn_buffer = demo::storage_buffer(spawn_bytes, "Particles to spawn buff");
    particles_b = demo::storage_buffer(particle_bytes, "Particles buff B");
    particles = demo::storage_buffer(particle_bytes, "Particles buff");
    free_slots = demo::storage_buffer(free_slot_bytes, "Particles free slots buff", false);
    dispatch_indirect = demo::storage_buffer(dispatch_bytes, "Dispatch indirect", false);
    // glDispatchComputeIndirect(0) in loop reads its three counts from offset 0 of whatever buffer
    // holds this binding, so the binding is made before the first frame.
    dispatch_indirect->bind_dispatch_indirect();
    // Every slot starts free; loop uploads the list again only on reset frames.
    upload_free_slots(*free_slots);

    fill_tree_program = demo::compute_program("scene_tree_particles/fill_tree.comp");
    clean_tree_program = demo::compute_program("scene_tree_particles/clean_tree.comp");
    spawn_program = demo::compute_program("scene_tree_particles/spawn_particles.comp");
    simulate_program = demo::compute_program("scene_tree_particles/simulate.comp");
    render_program = demo::compute_program("scene_tree_particles/render.comp");
    post_program = demo::fullscreen_program("scene_tree_particles/post.frag");
    blue_noise = demo::blue_noise_texture();
}

void VarsTreeParticles::loop()
{
    FrameState& state = frame_state;
    demo::set_frame_state();
    demo::reinitialise_block([] { demo::place_camera_at_start(); });
    // Runs before any pass of the frame. A reset ticked in the GUI later in this frame reaches the
    // passes at once through `resetting`. Its list upload comes at the start of the next frame,
    // which to_reset still covers through previous_reset.
    if (to_reset(state))
        upload_free_slots(*free_slots);
    demo::mark_frame_start();

    DebugGui& gui = *g_engine->gui;
    gui.add_vec3("cam pos", &g_engine->camera->position, ParamOptions{});
    demo::disable_cull_and_depth();
    ParamOptions reset_options;
    // Any change of the box asks for a reset, unticking included; end_frame clears the request
    // again.
    reset_options.on_change = [] { frame_state.reset = true; };
    gui.add_bool("reset", &state.reset, reset_options);
    gui.add_bool("indirect_dispatch", &state.indirect_dispatch, ParamOptions{});
    gui.add_int("substeps_count", &state.substeps_count, ParamOptions{});
    ParamOptions spawn_options;
    spawn_options.on_change = [] { frame_state.spawn_particle = true; };
    gui.add_bool("spawn_particle", &state.spawn_particle, spawn_options);
    gui.add_float("can_fov", &g_engine->camera->fov, ParamOptions{});
    glDisable(GL_DEPTH_TEST);

    tree_buffer->bind_storage(binding::tree);
    free_slots->bind_storage(binding::free_slots);
    spawn_buffer->bind_storage(binding::spawn);
    splat->clear();

    const bool resetting = to_reset(state);
    Engine::profile_marker(g_engine, "simulate");
    const int32_t substeps = substeps_of(state);
    const int32_t start_side = state.buffer_side;
    // With indirect_dispatch off, the CPU rewrites the record before each substep: 19968 / 32 =
    // 624 work groups by 1 by 1. With it on, the record the shaders left is used as it is.
    for (int32_t i = 0; i < substeps; ++i) {
        if (!state.indirect_dispatch)
            dispatch_indirect->upload(cpu_dispatch_record, sizeof(cpu_dispatch_record), 0);
        // Input and output buffers swap every substep. The last substep's bindings stay in place
        // after the loop.
        state.buffer_side = side_of_substep(start_side, i);
        const bool side_a = state.buffer_side == 0;
        (side_a ? particles : particles_b)->bind_storage(binding::particles_in);
        (side_a ? particles_b : particles)->bind_storage(binding::particles_out);

        simulate_program->use();
        simulate_program->set_bool("indirect_dispatch", state.indirect_dispatch);
        simulate_program->set_int("substeps_count", substeps);
        simulate_program->set_int("substep", i);
        set_tree_uniforms(*simulate_program, *tree_buffer, *free_slots);
        simulate_program->set_bool("to_reset", resetting);
        simulate_program->set_bool("spawn_particle", state.spawn_particle);
        simulate_program->set_texture("splat_tex", splat);
        simulate_program->set_buffer("dispatch_indirect_buffer", dispatch_indirect);
        glDispatchComputeIndirect(0);
        // The next substep reads the particles, tree and dispatch record that this one wrote, so
        // all writes must be visible first.
        glMemoryBarrier(GL_ALL_BARRIER_BITS);
    }

    const demo::Threads every_particle{static_cast<int32_t>(capacity), 1, 1};
    demo::compute_pass("spawn particles", *spawn_program, every_particle, demo::PassBarrier::memory,
                       [&](ShaderProgram& program) {
                           set_tree_uniforms(program, *tree_buffer, *free_slots);
                           program.set_bool("to_reset", resetting);
                           program.set_bool("spawn_particle", state.spawn_particle);
                           program.set_texture("splat_tex", splat);
                       });
    // A single invocation that runs before fill tree rebuilds the grid from the particles.
    demo::compute_pass("clean tree", *clean_tree_program, {1, 1, 1}, demo::PassBarrier::memory,
                       [&](ShaderProgram& program) {
                           set_tree_uniforms(program, *tree_buffer, *free_slots);
                           program.set_buffer("particles_buff", particles);
                       });
    demo::compute_pass("fill tree", *fill_tree_program, every_particle, demo::PassBarrier::memory,
                       [&](ShaderProgram& program) { set_tree_uniforms(program, *tree_buffer, *free_slots); });
    demo::compute_pass("render", *render_program, every_particle, demo::PassBarrier::memory,
                       [&](ShaderProgram& program) {
                           program.set_texture("blue_noise_tex", blue_noise);
                           program.set_texture("splat_tex", splat);
                           program.set_buffer("dispatch_indirect_buffer", dispatch_indirect);
                           program.set_bool("indirect_dispatch", state.indirect_dispatch);
                           program.set_bool("to_reset", resetting);
                           set_tree_uniforms(program, *tree_buffer, *free_slots);
                       });

    demo::fullscreen_pass("post", *post_target, *post_program, [&](ShaderProgram& program) {
        program.set_texture("splat_tex", splat);
        set_tree_uniforms(program, *tree_buffer, *free_slots);
        program.set_buffer("particles_buff", particles);
    });
    demo::blit_to_window(*post_target);
    demo::mark_frame_end();
    g_engine->drawer3d->reset();
    g_engine->drawer2d->reset();
    // Clears the one-frame reset and spawn requests and flips the side the next frame starts on.
    end_frame(state);
}
