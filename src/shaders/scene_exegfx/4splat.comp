// Variant 3, second stage: a spiral galaxy of points in 3D, each splat pushed along the flow field
// of the first stage at the pixel it lands on, so the galaxy's arms ripple with the field.
layout(local_size_x = 256) in;
#include scene_exegfx/common.glsl
layout(binding = 4, rg32f) uniform coherent image2D pre_img;

void main()
{
    uint id = gl_GlobalInvocationID.x + gl_GlobalInvocationID.y * gl_NumWorkGroups.x * gl_WorkGroupSize.x;
    float t = globals.time;
    for (uint k = 0u; k < 8u; ++k) {
        uint n = id * 8u + k;
        float r = pow(hash_f(n * 3u), 0.7) * 1.6;
        float arm = floor(hash_f(n * 3u + 1u) * 3.0) * 2.0944;
        float spread = (hash_f(n * 3u + 2u) - 0.5) * 0.5 * (0.3 + r);
        float angle = arm + r * 2.6 + spread - t * 0.2 / (0.3 + r);
        float height = (hash_f(n * 7u + 5u) - 0.5) * 0.12 * exp(-r);
        vec3 p = vec3(r * cos(angle), height, r * sin(angle));
        vec3 q = project(p, 2.0);
        if (!on_screen(q))
            continue;
        vec2 push = imageLoad(pre_img, ivec2(q.xy)).xy;
        q.xy += push * res.y * 0.012;
        splat_palette(q, 0.75 - r * 0.3 + spread * 0.3);
    }
}
