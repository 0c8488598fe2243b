// Variant 0 into the window: the splatted density as colour.
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 colour;
#include scene_exegfx/common.glsl

void main()
{
    vec3 c = tone_map_density(ivec2(gl_FragCoord.xy), 0.05);
    colour = vec4(mix(vec3(0.02, 0.02, 0.04), c, 0.95), 1.0);
}
