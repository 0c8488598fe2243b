// Variant 0: a (3, 7) torus knot drawn as a tube of points, coloured along the knot.
layout(local_size_x = 256) in;
#include scene_exegfx/common.glsl

void main()
{
    uint id = gl_GlobalInvocationID.x + gl_GlobalInvocationID.y * gl_NumWorkGroups.x * gl_WorkGroupSize.x;
    for (uint k = 0u; k < 8u; ++k) {
        uint n = id * 8u + k;
        float t = hash_f(n * 2u) * 6.2831853;
        float around = hash_f(n * 2u + 1u) * 6.2831853;
        float r = 0.9 + 0.35 * cos(7.0 * t);
        vec3 centre = vec3(r * cos(3.0 * t), 0.35 * sin(7.0 * t), r * sin(3.0 * t));
        vec3 ahead = vec3(-3.0 * r * sin(3.0 * t), 2.45 * cos(7.0 * t), 3.0 * r * cos(3.0 * t));
        vec3 side = normalize(cross(ahead, vec3(0.0, 1.0, 0.0)));
        vec3 up = normalize(cross(side, ahead));
        vec3 p = centre + 0.12 * (side * cos(around) + up * sin(around));
        splat_colour(project(p, 1.9), palette(t / 6.2831853 + 0.15 * sin(around)));
    }
}
