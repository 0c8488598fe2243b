// Colours a curve from its hue and value, fading towards its edges like a dry brush, with optional
// dashes along its length.
#include scene_abstractexpressionism/curve_common.glsl

layout(location = 0) in vec2 along_across;
layout(location = 1) flat in int params_index;
layout(location = 0) out vec4 colour;

void main()
{
    CurveParams p = curve_params_data[params_index];
    if (p.dashed != 0 && fract(along_across.x * 20.0) > 0.6)
        discard;
    vec3 tint = p.value * (0.5 + 0.5 * cos(6.2831 * (p.hue + vec3(0.0, 0.33, 0.67))));
    float edge = 1.0 - smoothstep(0.6, 1.0, abs(along_across.y));
    colour = vec4(tint, p.opacity * edge);
}
