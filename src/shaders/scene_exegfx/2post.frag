// Variant 1 into the window: the attractor's density with a soft glow from a few neighbours.
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 colour;
#include scene_exegfx/common.glsl

void main()
{
    ivec2 pixel = ivec2(gl_FragCoord.xy);
    vec3 c = tone_map_density(pixel, 0.012);
    vec3 glow = vec3(0.0);
    for (int i = 0; i < 4; ++i) {
        ivec2 o = ivec2(i < 2 ? (i == 0 ? 3 : -3) : 0, i >= 2 ? (i == 2 ? 3 : -3) : 0);
        glow += tone_map_density(clamp(pixel + o, ivec2(0), ivec2(res) - 1), 0.006);
    }
    colour = vec4(c + glow * 0.12 + vec3(0.01, 0.012, 0.03), 1.0);
}
