// Variant 3 into the window: the galaxy's density over a faint picture of the flow field.
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 colour;
#include scene_exegfx/common.glsl
layout(binding = 4) uniform sampler2D pre_tex;

void main()
{
    vec3 c = tone_map_palette(ivec2(gl_FragCoord.xy), 0.7);
    vec2 field = texture(pre_tex, uv).xy;
    vec3 backdrop = vec3(0.02, 0.025, 0.05) + 0.03 * vec3(0.5 + 0.5 * field.x, 0.3, 0.5 + 0.5 * field.y);
    colour = vec4(backdrop + c, 1.0);
}
