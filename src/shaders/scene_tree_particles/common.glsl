// The tree-particle scene's shared records and helpers.
//
// A particle (96 bytes): a growing tip moves upward, turns away from crowded cells, drops bark
// behind it and now and then branches; bark stays put; a leaf stays put and then lets go and
// drifts on the wind. Slots whose particle died go back on the free-slot list.
#define CAPACITY 19968
#define KIND_NONE 0
#define KIND_TIP 1
#define KIND_BARK 2
#define KIND_LEAF 3

struct Particle {
    vec4 position; // xy world position (x across the aspect, y from -1 to 1), zw the frame's start
    vec4 velocity; // xy per frame, z width, w unused
    vec4 life;     // x age in frames, y lifetime, z generation, w kind
    uvec4 seed;    // x random seed, y frames since the last bark drop, zw unused
    vec4 colour;   // rgb tint, a unused
    vec4 reserved;
};

layout(std430, binding = 5) buffer TreeCells { uint tree_words[]; };
// (entries + 10) words per cell: word 0 the particle count, then 9 unused, then the particle slots.
layout(std430, binding = 6) buffer ParticlesIn { Particle particles_in[]; };
layout(std430, binding = 7) buffer ParticlesOut { Particle particles_out[]; };
// Word 0: index of the top free slot (-1 when none is free); word 1: spawn records waiting; word 2:
// how far down from the last slot slots have been handed out (the list hands out the highest slots
// first); word 3 unused; then the stack of free slots.
layout(std430, binding = 8) buffer FreeSlots { int free_words[]; };
layout(std430, binding = 9) buffer SpawnRecords { Particle spawn_records[]; };

uniform int tree_res;
uniform int tree_particles_in_cell;

float aspect() { return globals.width / globals.height; }

int cell_index(vec2 position)
{
    vec2 uv = vec2(position.x / aspect(), position.y) * 0.5 + 0.5;
    ivec2 cell = clamp(ivec2(uv * float(tree_res)), ivec2(0), ivec2(tree_res - 1));
    return cell.y * tree_res + cell.x;
}

uint cell_base(int cell) { return uint(cell * (tree_particles_in_cell + 10)); }

#include common/hash.glsl

float random01(inout uint state)
{
    state = hash_u(state + 0x9e3779b9u);
    return float(state >> 8u) / 16777216.0;
}

// Returns a slot to the free list.
void free_slot(uint slot)
{
    int top = atomicAdd(free_words[0], 1) + 1;
    free_words[4 + top] = int(slot);
}

// Takes a slot from the free list; -1 when none is free.
int take_slot()
{
    int top = atomicAdd(free_words[0], -1);
    if (top < 0) {
        atomicAdd(free_words[0], 1);
        return -1;
    }
    int slot = free_words[4 + top];
    atomicMax(free_words[2], CAPACITY - slot);
    return slot;
}
