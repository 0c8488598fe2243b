// One simulation substep: every particle of binding 6 is moved on by 1/substeps_count of a frame
// and written to binding 7. Tips climb, turn away from cells crowded last frame, drop bark every
// few frames and branch now and then (both as spawn records); leaves in the last third of their
// life drift on the wind. Particles past their lifetime free their slot. On reset every slot is
// emptied.
#include scene_tree_particles/common.glsl

layout(local_size_x = 32) in;

uniform bool indirect_dispatch;
uniform int substeps_count;
uniform int substep;
uniform bool to_reset;
uniform bool spawn_particle;

void add_spawn(Particle p)
{
    int index = atomicAdd(free_words[1], 1);
    if (index < 50000)
        spawn_records[index] = p;
}

uint crowd(vec2 position) { return tree_words[cell_base(cell_index(position))]; }

void main()
{
    // From the last slot down: the slots in use sit at the top, so a shorter indirect dispatch
    // still covers them all.
    if (gl_GlobalInvocationID.x >= uint(CAPACITY))
        return;
    uint slot = uint(CAPACITY - 1) - gl_GlobalInvocationID.x;
    Particle p = particles_in[slot];
    if (to_reset) {
        particles_out[slot] = Particle(vec4(0.0), vec4(0.0), vec4(0.0), uvec4(0u), vec4(0.0), vec4(0.0));
        return;
    }
    int kind = int(p.life.w);
    if (kind == KIND_NONE) {
        particles_out[slot] = p;
        return;
    }

    float step = 1.0 / float(max(substeps_count, 1));
    if (substep == 0)
        p.position.zw = p.position.xy;
    p.life.x += step;
    if (p.life.x > p.life.y) {
        p.life.w = float(KIND_NONE);
        particles_out[slot] = p;
        free_slot(slot);
        return;
    }

    uint state = p.seed.x ^ hash_u(uint(p.life.x * 64.0));
    if (kind == KIND_TIP) {
        // Steer: a slow wobble, a pull upward, and away from a crowded cell ahead.
        vec2 v = p.velocity.xy;
        float turn = (random01(state) - 0.5) * 0.5 * step;
        vec2 ahead = p.position.xy + normalize(v) * 0.12;
        if (crowd(ahead) > 40u)
            turn += (crowd(ahead + vec2(0.1, 0.0)) < crowd(ahead - vec2(0.1, 0.0)) ? -0.2 : 0.2) * step;
        float c = cos(turn), s = sin(turn);
        v = mat2(c, s, -s, c) * v;
        v = normalize(v + vec2(0.0, 0.0004 * step)) * length(v);
        p.position.xy += v * step;
        p.velocity.xy = v;

        // Bark behind the tip, about every other frame; leaves instead on the high branches.
        p.seed.y += 1u;
        if (substep == substeps_count - 1 && p.seed.y >= 2u) {
            p.seed.y = 0u;
            bool leaf = p.life.z >= 2.0;
            Particle mark = p;
            mark.velocity = vec4(0.0, 0.0, p.velocity.z, 0.0);
            mark.life = vec4(0.0, leaf ? 360.0 : 520.0, p.life.z, float(leaf ? KIND_LEAF : KIND_BARK));
            mark.seed = uvec4(hash_u(p.seed.x + uint(p.life.x * 16.0)), 0u, 0u, 0u);
            add_spawn(mark);
        }
        // Branch: a new tip turned to one side, thinner, one generation up.
        if (p.life.z < 4.0 && random01(state) < 0.035 * step) {
            Particle child = p;
            float angle = (random01(state) < 0.5 ? -1.0 : 1.0) * (0.45 + 0.35 * random01(state));
            float ca = cos(angle), sa = sin(angle);
            child.velocity.xy = mat2(ca, sa, -sa, ca) * p.velocity.xy * 0.85;
            child.velocity.z = p.velocity.z * 0.72;
            child.life = vec4(0.0, 60.0 + 40.0 * random01(state), p.life.z + 1.0, float(KIND_TIP));
            child.seed = uvec4(hash_u(p.seed.x * 31u + uint(p.life.x * 8.0)), 0u, 0u, 0u);
            add_spawn(child);
        }
        if (abs(p.position.x) > aspect() || abs(p.position.y) > 1.0)
            p.life.y = 0.0; // left the picture: ends next substep
    } else if (kind == KIND_LEAF && p.life.x > p.life.y * 0.66) {
        // Let go: the wind and a little gravity; pushed out of crowded cells.
        float t = globals.time + p.life.x * 0.02;
        vec2 wind = vec2(0.004 + 0.003 * sin(p.position.y * 5.0 + t), -0.0025 + 0.0015 * cos(p.position.x * 7.0 + t));
        if (crowd(p.position.xy) > 60u)
            wind.y -= 0.002;
        p.velocity.xy = mix(p.velocity.xy, wind, 0.1 * step);
        p.position.xy += p.velocity.xy * step;
    }
    particles_out[slot] = p;
}
