// Turns the spawn records the simulation left into particles in free slots of the buffer the
// simulation wrote (binding 7), then empties the record list. When every slot is free (at start,
// and once a tree has gone entirely) three trunks are planted along the ground; "spawn_particle"
// plants one more under the mouse.
#include scene_tree_particles/common.glsl

layout(local_size_x = 64) in;

uniform bool to_reset;
uniform bool spawn_particle;

Particle trunk(float x, uint seed)
{
    Particle p;
    p.position = vec4(x, -0.95, x, -0.95);
    p.velocity = vec4(0.0, 0.012, 3.0, 0.0);
    p.life = vec4(0.0, 110.0, 0.0, float(KIND_TIP));
    p.seed = uvec4(hash_u(seed), 0u, 0u, 0u);
    p.colour = vec4(1.0);
    p.reserved = vec4(0.0);
    return p;
}

void place(Particle p)
{
    int slot = take_slot();
    if (slot >= 0)
        particles_out[slot] = p;
}

void main()
{
    uint i = gl_GlobalInvocationID.x;
    if (to_reset) {
        if (i == 0u)
            free_words[1] = 0;
        return;
    }
    int waiting = min(free_words[1], 50000);
    // Every record of this frame is placed by its own invocation; more records than invocations
    // are dropped.
    if (i < uint(waiting))
        place(spawn_records[i]);
    // One invocation plants, so that no other one takes a slot between its check and its planting.
    if (i != 0u)
        return;
    if (free_words[0] == CAPACITY - 1 && waiting == 0)
        for (uint k = 0u; k < 3u; ++k)
            place(trunk((float(k) - 1.0) * 0.55 * aspect(), k + uint(globals.frame) * 3u));
    if (spawn_particle)
        place(trunk(globals.mouse_ndc.x * aspect(), uint(globals.frame)));
}
