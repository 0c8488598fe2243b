// Counts every live particle (binding 7, this frame's) into its grid cell and lists its slot
// there while the cell has room.
#include scene_tree_particles/common.glsl

layout(local_size_x = 64) in;

void main()
{
    uint slot = gl_GlobalInvocationID.x;
    if (slot >= uint(CAPACITY) || int(particles_out[slot].life.w) == KIND_NONE)
        return;
    uint base = cell_base(cell_index(particles_out[slot].position.xy));
    uint index = atomicAdd(tree_words[base], 1u);
    if (index < uint(tree_particles_in_cell))
        tree_words[base + 10u + index] = slot;
}
