// Up to 19968 particles grow trees on the GPU: growing tips leave bark behind them and branch,
// high branches leave leaves that later let go and drift on the wind, away from crowded cells of
// a 15 x 15 grid (the "tree") that the particles are sorted into every frame. Two particle buffers
// alternate between simulation substeps; the simulation's work-group count comes from an indirect
// dispatch record that the CPU or the shaders write. Particles are splatted into an integer
// texture and a post pass composes the frame into "Post", which is copied to the window.
#pragma once

#include "engine/Vars.h"

#include <cstdint>
#include <vector>

struct Framebuffer;
struct GpuBuffer;
struct ShaderProgram;
struct Texture;

struct VarsTreeParticles : Vars {
    Texture* blue_noise = nullptr;
    Texture* splat = nullptr;
    GpuBuffer* tree_buffer = nullptr; // "Particles tree buff"
    GpuBuffer* particles = nullptr;   // "Particles buff"
    GpuBuffer* free_slots = nullptr;  // "Particles free slots buff"
    Framebuffer* post_target = nullptr;
    ShaderProgram* fill_tree_program = nullptr;
    ShaderProgram* clean_tree_program = nullptr;
    ShaderProgram* spawn_program = nullptr;
    ShaderProgram* simulate_program = nullptr;
    ShaderProgram* render_program = nullptr;
    ShaderProgram* post_program = nullptr;

    void init() override;
    void loop() override;
};

namespace tree_particles {

inline constexpr uint32_t capacity = 19968;
inline constexpr int32_t tree_res = 15;
inline constexpr int32_t entries_per_cell = 300;
inline constexpr uint32_t record_bytes = 96;
inline constexpr uint32_t spawn_capacity = 50000;
inline constexpr uint32_t dispatch_divisor = 32;

inline constexpr uint32_t tree_bytes = (entries_per_cell + 10) * tree_res * tree_res * 4;
inline constexpr uint32_t spawn_bytes = record_bytes * spawn_capacity;
inline constexpr uint32_t particle_bytes = (capacity + 100) * record_bytes;
inline constexpr uint32_t free_slot_bytes = capacity * 4 + 40;
inline constexpr uint32_t dispatch_bytes = 100;

// Storage bindings the shaders declare.
namespace binding {
inline constexpr uint32_t tree = 5;
inline constexpr uint32_t particles_in = 6;
inline constexpr uint32_t particles_out = 7;
inline constexpr uint32_t free_slots = 8;
inline constexpr uint32_t spawn = 9;
} // namespace binding

// The frame state `loop` keeps from frame to frame (the parameters and the buffer side). Kept at
// file scope, where a test can change it as an editor would.
struct FrameState {
    bool reset = false;          // "reset"
    bool previous_reset = false; // reset as it stood at the end of the previous frame
    bool indirect_dispatch = false;
    int32_t substeps_count = 1;
    bool spawn_particle = false;
    int32_t buffer_side = 0; // which particle buffer sits at binding 6: 0 "Particles buff", 1 "B"
};
extern FrameState frame_state;

// Simulation substeps of a frame: 2 x "substeps_count" - 1, a count below 1 taken as 1. The
// substeps bind the particle buffers the spawn and render passes use, so a frame never runs none.
int32_t substeps_of(const FrameState& state);
// "to_reset": the reset of this frame or of the one before. The free-slot list is uploaded again
// at the start of such a frame.
bool to_reset(const FrameState& state);
// The buffer side of substep `i`, starting from the side the frame started on.
int32_t side_of_substep(int32_t start_side, int32_t i);
// End of frame: remembers the reset, flips the side, clears the one-frame requests.
void end_frame(FrameState& state);

// The free-slot list as the CPU writes it: word 0 = capacity - 1, words 1..3 = 0, then every slot
// in ascending order, then zeros to the end of the buffer.
std::vector<uint32_t> free_slot_list();
// The indirect dispatch record the CPU writes: (capacity / 32, 1, 1).
inline constexpr uint32_t cpu_dispatch_record[3] = {capacity / dispatch_divisor, 1, 1};

extern GpuBuffer* spawn_buffer;      // "Particles to spawn buff"
extern GpuBuffer* particles_b;       // "Particles buff B"
extern GpuBuffer* dispatch_indirect; // "Dispatch indirect"

} // namespace tree_particles
