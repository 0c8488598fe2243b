// What both render passes share: their inputs, the sky and steel pixels, and the bounce that
// finds the light leaving other surfaces. The pass itself lights diffuse pixels its own way and
// writes "PT": lighting without the surface colour, accumulated over frames (.a: see accumulate).
#include common/raytrace.glsl
#include svgf/scene.glsl

layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 colour;

uniform int frame;
layout(rgba32f) uniform image2D restir_tex;   // this frame's side, written here
layout(rgba32f) uniform image2D restir_tex_b;
uniform sampler2D restir_tex_prev;            // last frame's side
uniform sampler2D restir_tex_b_prev;
uniform sampler2D pt_prev_frame;
uniform sampler2D blue_noise_tex;
uniform sampler2D hdri_tex;
uniform sampler2D hdri_tex_filtered;
uniform bool temporal_restir;
#include svgf/g_buffer_inputs.glsl

// The random stream of a pixel, decorrelated between neighbours by the blue-noise tile (its sides
// are powers of two: a mask, not a division, which a software rasteriser does lane by lane).
void seed_pixel(ivec2 pixel)
{
    vec4 noise = texelFetch(blue_noise_tex, pixel & (textureSize(blue_noise_tex, 0) - 1), 0);
    rng_seed(pixel, frame, uint(noise.r * 255.0) | (uint(noise.g * 255.0) << 8));
}

// The one secondary ray of a surface pixel: a glossy reflection off the steel, a cosine bounce off
// the others. What it finds is lit by one sky-map look-up; `hit` tells whether it found a surface,
// whose point is `q`. A sky pixel looks up its own direction instead.
struct Secondary {
    bool hit;
    vec3 dir;
    vec3 q;
    SkyLookup lookup;
};

Secondary trace_secondary(vec3 origin, vec3 n, vec3 rd, bool sky, bool steel)
{
    vec2 u = rand2();
    vec3 h = sample_ggx_normal(n, STEEL_ROUGHNESS * STEEL_ROUGHNESS, u);
    vec3 glossy = reflect(rd, h);
    vec3 d = steel ? (dot(glossy, n) > 0.0 ? glossy : reflect(rd, n)) : sample_cosine(n, u);
    Surface s = trace_scene(origin, d);
    vec3 q = origin + d * s.t;
    SkyLookup lookup = secondary_lookup(hdri_tex, q, s.normal, s.id, d);
    // Missed: the steel sees the slightly blurred sky; a diffuse bounce adds nothing, because its
    // sky light is sampled directly.
    if (s.id == SKY)
        lookup = SkyLookup(d, 1.0, vec3(steel ? 1.0 : 0.0));
    if (sky)
        lookup = SkyLookup(rd, 0.0, vec3(1.0));
    return Secondary(s.id != SKY, d, q, lookup);
}
