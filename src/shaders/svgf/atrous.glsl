// One à-trous iteration of the variance-guided filter: a 3 x 3 kernel with holes 2^iter pixels
// apart, stopped at normal, distance and luminance edges (the luminance stop scaled by
// the standard deviation). Iteration 0 starts from the accumulated lighting and the pre-blurred
// variance; later ones from the iteration before. Output: (lighting, variance); the last iteration
// multiplies the surface colour back in and passes the sky through.
//
// A software rasteriser runs both sides of every branch, even one on a uniform: each texture the
// pass may read is read for every tap, so the taps read as few textures as they can.
#include common/raytrace.glsl

layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 colour;

#include svgf/g_buffer_inputs.glsl
uniform sampler2D var_tex_in;
uniform sampler2D svgf_tex;
uniform sampler2D pt_tex;
uniform sampler2D atrous_tex_prev;
uniform int iter;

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

// What the taps share, and what they add up.
struct Filter {
    ivec2 pixel;
    int step;
    ivec2 last;
    vec4 geometry;
    float l;
    float inv_luminance_stop;
    float inv_depth_stop;
    vec3 sum;
    float weights;
    float squares;
};

// One neighbour at (x, y) steps from the centre, with its place in the separable kernel. Written out
// tap by tap rather than as a loop, so that nothing stays indexed at run time.
void tap(inout Filter f, int x, int y, float kernel)
{
    // Taps past the border read the border again; the stops weigh them like any other.
    ivec2 q = clamp(f.pixel + ivec2(x, y) * f.step, ivec2(0), f.last);
    vec4 gq = texelFetch(g_buff_tex_b, q, 0);
    vec3 c = iter == 0 ? texelFetch(pt_tex, q, 0).rgb : texelFetch(atrous_tex_prev, q, 0).rgb;
    float w = kernel * normal_weight(f.geometry.xyz, gq.xyz) *
              exp(-abs(f.geometry.w - gq.w) * f.inv_depth_stop - abs(f.l - luminance(c)) * f.inv_luminance_stop);
    f.sum += w * c;
    f.weights += w;
    f.squares += w * w;
}

void main()
{
    ivec2 pixel = ivec2(gl_FragCoord.xy);
    vec4 geometry = texelFetch(g_buff_tex_b, pixel, 0);
    vec3 lit = texelFetch(pt_tex, pixel, 0).rgb;
    vec4 before = texelFetch(atrous_tex_prev, pixel, 0);
    // Iteration 0 starts from this frame's lighting and the pre-blurred variance.
    vec3 centre = iter == 0 ? lit : before.rgb;
    float centre_variance = iter == 0 ? texelFetch(var_tex_in, pixel, 0).a : before.a;
    int step = 1 << iter;
    // The centre weighs the kernel's 0.5 * 0.5 with every stop at one.
    Filter f = Filter(pixel, step, textureSize(pt_tex, 0) - 1, geometry, luminance(centre),
                      1.0 / (4.0 * sqrt(max(centre_variance, 0.0)) + 1e-3), 1.0 / (0.02 * geometry.w * float(step)),
                      0.25 * centre, 0.25, 0.0625);
    tap(f, -1, -1, 0.0625);
    tap(f, 0, -1, 0.125);
    tap(f, 1, -1, 0.0625);
    tap(f, -1, 0, 0.125);
    tap(f, 1, 0, 0.125);
    tap(f, -1, 1, 0.0625);
    tap(f, 0, 1, 0.125);
    tap(f, 1, 1, 0.0625);
    vec3 sum = f.sum / f.weights;
    // The variance of a weighted mean, taking the neighbours' variance as the centre's: the
    // pre-blur has already made it smooth, and it saves a read per tap.
    float variance = centre_variance * f.squares / (f.weights * f.weights);
    if (geometry.w == 0.0) // sky: passed through unfiltered
        colour = vec4(lit, 0.0);
    else if (iter == 3)
        colour = vec4(sum * texelFetch(g_buff_tex_a, pixel, 0).rgb, 1.0);
    else
        colour = vec4(sum, variance);
}
