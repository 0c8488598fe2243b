// Variant 2: a z-buffered point surface. Points of a sphere rippled by waves are splatted with an
// atomic maximum of (nearness, shade), so the nearest point of each pixel wins whatever the order;
// the second image counts points for an occlusion look.
layout(local_size_x = 256) in;
#include scene_exegfx/common.glsl

vec3 surface(vec3 d)
{
    float t = globals.time;
    float wave = 0.12 * sin(6.0 * d.x + t) * sin(5.0 * d.y - 0.7 * t) * sin(7.0 * d.z + 0.4 * t);
    return d * (1.0 + wave);
}

void main()
{
    uint id = gl_GlobalInvocationID.x + gl_GlobalInvocationID.y * gl_NumWorkGroups.x * gl_WorkGroupSize.x;
    const uint total = 15u * 10u * 256u * 8u;
    for (uint k = 0u; k < 8u; ++k) {
        // Fibonacci sphere: evenly spread directions.
        float i = float(id * 8u + k) + 0.5;
        float z = 1.0 - 2.0 * i / float(total);
        float phi = i * 2.3999632;
        vec3 d = vec3(sqrt(1.0 - z * z) * cos(phi), z, sqrt(1.0 - z * z) * sin(phi));
        vec3 p = surface(d);
        // Normal from the surface's neighbourhood.
        vec3 a = normalize(cross(d, vec3(0.0, 1.0, 0.3)));
        vec3 b = cross(d, a);
        vec3 n = normalize(cross(surface(normalize(d + 0.01 * a)) - p, surface(normalize(d + 0.01 * b)) - p));
        if (dot(n, d) < 0.0)
            n = -n;
        vec3 light = normalize(vec3(0.6, 0.8, 0.4));
        float shade = clamp(0.15 + 0.85 * max(dot(n, light), 0.0), 0.0, 1.0);

        vec3 q = project(p, 2.3);
        if (!on_screen(q))
            continue;
        uint nearness = uint(clamp(1.0 / q.z, 0.0, 1.0) * 1048575.0);
        uint record = (nearness << 12) | uint(shade * 4095.0);
        imageAtomicMax(splat_img, ivec2(q.xy), record);
        imageAtomicAdd(splat_img_b, ivec2(q.xy), 1u);
    }
}
