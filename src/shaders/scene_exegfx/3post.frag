// Variant 2 into the window: the nearest point's shade per pixel, holes filled from the nearest
// neighbour in a 3 x 3 window, darkened where many points pile up behind it.
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 colour;
#include scene_exegfx/common.glsl

void main()
{
    ivec2 pixel = ivec2(gl_FragCoord.xy);
    uint best = 0u;
    uint count = 0u;
    for (int y = -1; y <= 1; ++y)
        for (int x = -1; x <= 1; ++x) {
            ivec2 p = clamp(pixel + ivec2(x, y), ivec2(0), ivec2(res) - 1);
            best = max(best, imageLoad(splat_img, p).r);
            count += imageLoad(splat_img_b, p).r;
        }
    vec3 background = mix(vec3(0.05, 0.06, 0.1), vec3(0.16, 0.12, 0.2), uv.y);
    if (best == 0u) {
        colour = vec4(background, 1.0);
        return;
    }
    float shade = float(best & 4095u) / 4095.0;
    float nearness = float(best >> 12) / 1048575.0;
    float crowd = 1.0 - exp(-float(count) * 0.05 * res.x * res.y / (1280.0 * 720.0));
    vec3 base = mix(vec3(0.95, 0.5, 0.25), vec3(0.35, 0.75, 1.0), smoothstep(0.35, 0.6, nearness));
    // Highlights where the surface faces the light most.
    vec3 lit = base * (0.2 + shade) + vec3(pow(shade, 12.0)) * 0.6;
    colour = vec4(lit * (0.8 + 0.2 * crowd), 1.0);
}
