// Empties every cell of the grid before "fill tree" counts the particles into it again. One work
// group, whatever the grid size: its invocations stride over the cells. The same group clears the
// spawn-record count the spawn pass has used up.
#include scene_tree_particles/common.glsl

layout(local_size_x = 256) in;

void main()
{
    uint cells = uint(tree_res * tree_res);
    for (uint cell = gl_LocalInvocationID.x; cell < cells; cell += gl_WorkGroupSize.x)
        tree_words[cell_base(int(cell))] = 0u;
    if (gl_LocalInvocationID.x == 0u)
        free_words[1] = 0;
}
