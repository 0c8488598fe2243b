// One à-trous iteration of the variance-guided filter: a 3 x 3 kernel with holes 2^iter pixels
// apart, stopped at normal, distance and luminance edges (the luminance stop scaled by
// the standard deviation). Iteration 0 starts from the accumulated lighting and the pre-blurred
// variance; later ones from the iteration before. Output: (lighting, variance); the last iteration
// multiplies the surface colour back in and passes the sky through.
#include common/raytrace.glsl

layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 colour;

#include svgf/g_buffer_inputs.glsl
uniform sampler2D var_tex_in;
uniform sampler2D svgf_tex;
uniform sampler2D pt_tex;
uniform sampler2D atrous_tex_prev;
uniform int iter;

vec4 filter_input(ivec2 pixel)
{
    if (iter == 0)
        return vec4(texelFetch(pt_tex, pixel, 0).rgb, texelFetch(var_tex_in, pixel, 0).a);
    return texelFetch(atrous_tex_prev, pixel, 0);
}

// The normal stop: cos^32 by squaring, cheaper than pow on a software rasteriser.
float normal_weight(vec3 a, vec3 b)
{
    float c = max(dot(a, b), 0.0);
    c *= c;
    c *= c;
    c *= c;
    c *= c;
    return c * c;
}

void main()
{
    ivec2 pixel = ivec2(gl_FragCoord.xy);
    vec4 geometry = texelFetch(g_buff_tex_a, pixel, 0);
    if (geometry.w == 0.0) {
        colour = vec4(texelFetch(pt_tex, pixel, 0).rgb, 0.0);
        return;
    }
    vec4 centre = filter_input(pixel);
    float l = luminance(centre.rgb);
    float inv_luminance_stop = 1.0 / (4.0 * sqrt(max(centre.a, 0.0)) + 1e-3);
    int step = 1 << iter;
    float inv_depth_stop = 1.0 / (0.02 * geometry.w * float(step));
    ivec2 last = textureSize(pt_tex, 0) - 1;
    const float kernel[3] = float[](0.25, 0.5, 0.25);

    vec3 sum = vec3(0.0);
    float variance = 0.0;
    float weights = 0.0;
    for (int y = -1; y <= 1; ++y)
        for (int x = -1; x <= 1; ++x) {
            // Taps past the border read the border again; the stops weigh them like any other.
            ivec2 q = clamp(pixel + ivec2(x, y) * step, ivec2(0), last);
            vec4 gq = texelFetch(g_buff_tex_a, q, 0);
            vec4 c = filter_input(q);
            float w = kernel[x + 1] * kernel[y + 1] * normal_weight(geometry.xyz, gq.xyz) *
                      exp(-abs(geometry.w - gq.w) * inv_depth_stop - abs(l - luminance(c.rgb)) * inv_luminance_stop);
            sum += w * c.rgb;
            variance += w * w * c.a;
            weights += w;
        }
    sum /= weights; // the centre always counts
    variance /= weights * weights;
    if (iter == 3)
        colour = vec4(sum * texelFetch(g_buff_tex_b, pixel, 0).rgb, 1.0);
    else
        colour = vec4(sum, variance);
}
