// Variant 1: the Lorenz attractor. Each thread follows its own trajectory from a seed on the
// attractor's wings and splats every step, coloured by speed.
layout(local_size_x = 256) in;
#include scene_exegfx/common.glsl

void main()
{
    uint id = gl_GlobalInvocationID.x + gl_GlobalInvocationID.y * gl_NumWorkGroups.x * gl_WorkGroupSize.x;
    vec3 p = vec3(hash_f(id * 3u) * 30.0 - 15.0, hash_f(id * 3u + 1u) * 40.0 - 20.0, hash_f(id * 3u + 2u) * 30.0 + 10.0);
    const float dt = 0.006;
    // Falling onto the attractor before drawing.
    for (int i = 0; i < 24; ++i)
        p += dt * vec3(10.0 * (p.y - p.x), p.x * (28.0 - p.z) - p.y, p.x * p.y - 8.0 / 3.0 * p.z);
    for (int i = 0; i < 32; ++i) {
        vec3 v = vec3(10.0 * (p.y - p.x), p.x * (28.0 - p.z) - p.y, p.x * p.y - 8.0 / 3.0 * p.z);
        p += dt * v;
        vec3 q = vec3(p.x, p.z - 25.0, p.y) * 0.045;
        splat_colour(project(q, 1.7), palette(0.55 + length(v) * 0.004));
    }
}
