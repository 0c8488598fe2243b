// Per-pixel variance of the accumulated lighting: first and second moments of its luminance,
// carried over frames through reprojection. Where the history is short the moments come from the
// 3 x 3 neighbourhood instead. Output: (first moment, second moment, history, variance).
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
    GPixel g = read_g(g_buff_tex_a, g_buff_tex_b, pixel);
    if (g.id == SKY) {
        colour = vec4(0.0);
        return;
    }
    vec4 lit = texelFetch(pt_tex, pixel, 0);
    float l = luminance(lit.rgb);
    float history = lit.a;
    vec2 moments = vec2(l, l * l);

    ivec2 prev = reproject(world_point(pixel, g.t), g.normal, g_buff_depth_prev, g_buff_tex_a_prev);
    if (prev.x >= 0 && history > 1.0) {
        vec4 before = texelFetch(svgf_tex_prev, prev, 0);
        moments = mix(before.xy, moments, max(0.2, 1.0 / history));
    }
    float variance = max(moments.y - moments.x * moments.x, 0.0);

    if (history < 4.0) {
        vec2 sum = vec2(0.0);
        float weights = 0.0;
        ivec2 size = textureSize(pt_tex, 0);
        for (int y = -1; y <= 1; ++y)
            for (int x = -1; x <= 1; ++x) {
                ivec2 q = clamp(pixel + ivec2(x, y), ivec2(0), size - 1);
                GPixel gq = read_g(g_buff_tex_a, g_buff_tex_b, q);
                float w = gq.id == g.id ? max(dot(gq.normal, g.normal), 0.0) : 0.0;
                float lq = luminance(texelFetch(pt_tex, q, 0).rgb);
                sum += w * vec2(lq, lq * lq);
                weights += w;
            }
        sum /= max(weights, 1e-4);
        variance = max(variance, max(sum.y - sum.x * sum.x, 0.0) * 4.0 / max(history, 1.0));
    }
    colour = vec4(moments, history, variance);
}
