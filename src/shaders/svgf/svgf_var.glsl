// Per-pixel variance of the accumulated lighting: first and second moments of its luminance,
// carried over frames through reprojection. Output: (first moment, second moment, history,
// variance); the sky writes zeros. Where the history is short the pre-blur after this pass takes
// the variance from the neighbourhood's moments instead, from the taps it reads anyway.
#include common/raytrace.glsl
#include svgf/scene.glsl

layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 colour;

#include svgf/g_buffer_inputs.glsl
uniform sampler2D svgf_tex_prev;
uniform sampler2D pt_tex;

void main()
{
    ivec2 pixel = ivec2(gl_FragCoord.xy);
    vec4 geometry = texelFetch(g_buff_tex_b, pixel, 0); // normal, distance (0 on the sky)
    vec4 lit = texelFetch(pt_tex, pixel, 0);
    float l = luminance(lit.rgb);
    float history = lit.a;
    vec2 moments = vec2(l, l * l);

    vec3 p = globals.camera_position + camera_ray(uv) * geometry.w;
    ivec2 prev = reproject(prev_camera(), p, geometry.xyz, g_buff_tex_b_prev);
    vec4 before = texelFetch(svgf_tex_prev, max(prev, ivec2(0)), 0);
    if (prev.x >= 0 && history > 1.0)
        moments = mix(before.xy, moments, max(0.2, 1.0 / history));
    float variance = max(moments.y - moments.x * moments.x, 0.0);
    colour = geometry.w == 0.0 ? vec4(0.0) : vec4(moments, history, variance);
}
