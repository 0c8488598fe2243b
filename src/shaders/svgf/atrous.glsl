// One à-trous iteration of the variance-guided filter: a 3 x 3 kernel with holes 2^iter pixels
// apart, stopped at normal, distance, material and luminance edges (the luminance stop scaled by
// the standard deviation). Iteration 0 starts from the accumulated lighting and the pre-blurred
// variance; later ones from the iteration before. Output: (lighting, variance); the last iteration
// multiplies the surface colour back in and passes the sky through.
#include common/raytrace.glsl
#include svgf/scene.glsl

layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 colour;

uniform sampler2D g_buff_depth;
uniform sampler2D g_buff_depth_prev;
uniform sampler2D g_buff_tex_a;
uniform sampler2D g_buff_tex_b;
uniform sampler2D g_buff_tex_a_prev;
uniform sampler2D g_buff_tex_b_prev;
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

void main()
{
    ivec2 pixel = ivec2(gl_FragCoord.xy);
    GPixel g = read_g(g_buff_tex_a, g_buff_tex_b, pixel);
    if (g.id == SKY) {
        colour = vec4(texelFetch(pt_tex, pixel, 0).rgb, 0.0);
        return;
    }
    vec4 centre = filter_input(pixel);
    float l = luminance(centre.rgb);
    float luminance_stop = 4.0 * sqrt(max(centre.a, 0.0)) + 1e-3;
    int step = 1 << iter;
    ivec2 size = textureSize(pt_tex, 0);
    const float kernel[3] = float[](0.25, 0.5, 0.25);

    vec3 sum = vec3(0.0);
    float variance = 0.0;
    float weights = 0.0;
    for (int y = -1; y <= 1; ++y)
        for (int x = -1; x <= 1; ++x) {
            ivec2 q = pixel + ivec2(x, y) * step;
            if (any(lessThan(q, ivec2(0))) || any(greaterThanEqual(q, size)))
                continue;
            GPixel gq = read_g(g_buff_tex_a, g_buff_tex_b, q);
            if (gq.id != g.id)
                continue;
            vec4 c = filter_input(q);
            float w = kernel[x + 1] * kernel[y + 1] * pow(max(dot(g.normal, gq.normal), 0.0), 32.0) *
                      exp(-abs(g.t - gq.t) / (0.02 * g.t * float(step)) - abs(l - luminance(c.rgb)) / luminance_stop);
            sum += w * c.rgb;
            variance += w * w * c.a;
            weights += w;
        }
    sum /= weights; // the centre always counts
    variance /= weights * weights;
    colour = iter == 3 ? vec4(sum * g.colour, 1.0) : vec4(sum, variance);
}
