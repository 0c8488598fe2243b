// Per-pixel variance of the accumulated lighting: first and second moments of its luminance,
// carried over frames along the motion the render pass found (kept in "PT"). Output: (first moment,
// second moment, history, variance); the sky writes zeros. Where the history is short the
// pre-blur after this pass takes the variance from the neighbourhood's moments instead, from the
// taps it reads anyway.
#include common/raytrace.glsl
#include svgf/scene.glsl

layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 colour;

uniform sampler2D svgf_tex_prev;
uniform sampler2D pt_tex;

void main()
{
    ivec2 pixel = ivec2(gl_FragCoord.xy);
    vec4 lit = texelFetch(pt_tex, pixel, 0);
    PtHistory history = pt_history(lit.a);
    float l = luminance(lit.rgb);
    vec2 moments = vec2(l, l * l);

    // A blend of one frame is a fresh start: last frame held nothing of this point.
    ivec2 size = textureSize(svgf_tex_prev, 0);
    vec4 before = texelFetch(svgf_tex_prev, clamp(pixel + history.motion, ivec2(0), size - 1), 0);
    if (history.frames > 1.0)
        moments = mix(before.xy, moments, max(0.2, 1.0 / history.frames));
    float variance = max(moments.y - moments.x * moments.x, 0.0);
    colour = history.frames == 0.0 ? vec4(0.0) : vec4(moments, history.frames, variance);
}
