// Variant 3, first stage: a swirling 2D flow field over the window (the curl of a slowly moving
// potential), blended with last frame's so the field eases from one state to the next.
layout(local_size_x = 8, local_size_y = 8) in;
#include scene_exegfx/common.glsl
layout(binding = 4, rg32f) uniform coherent image2D pre_img;

float potential(vec2 p, float t)
{
    return sin(p.x * 3.1 + t * 0.7) * cos(p.y * 2.3 - t * 0.5) + 0.5 * sin((p.x + p.y) * 5.3 + t * 1.1);
}

void main()
{
    ivec2 pixel = ivec2(gl_GlobalInvocationID.xy);
    if (pixel.x >= int(res.x) || pixel.y >= int(res.y))
        return;
    vec2 p = (vec2(pixel) - 0.5 * res) / res.y * 2.0;
    float t = globals.time;
    const float e = 0.01;
    float dx = potential(p + vec2(e, 0.0), t) - potential(p - vec2(e, 0.0), t);
    float dy = potential(p + vec2(0.0, e), t) - potential(p - vec2(0.0, e), t);
    vec2 curl = vec2(dy, -dx) / (2.0 * e);
    vec2 previous = imageLoad(pre_img, pixel).xy;
    imageStore(pre_img, pixel, vec4(mix(previous, curl, 0.25), 0.0, 0.0));
}
