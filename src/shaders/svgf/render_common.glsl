// What both render passes share: their inputs, the sky and steel pixels, and the bounce that
// finds the light leaving other surfaces. The pass itself lights diffuse pixels its own way and
// writes "PT": lighting without the surface colour, accumulated over frames (.a the frame count).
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

// The random stream of a pixel, decorrelated between neighbours by the blue-noise tile.
void seed_pixel(ivec2 pixel)
{
    vec4 noise = texelFetch(blue_noise_tex, pixel % textureSize(blue_noise_tex, 0), 0);
    rng_seed(pixel, frame, uint(noise.r * 255.0) | (uint(noise.g * 255.0) << 8));
}

// One glossy reflection off the steel, divided by its colour.
vec3 steel_lighting(vec3 p, vec3 n, vec3 rd)
{
    vec3 h = sample_ggx_normal(n, STEEL_ROUGHNESS * STEEL_ROUGHNESS, rand2());
    vec3 d = reflect(rd, h);
    if (dot(d, n) <= 0.0)
        d = reflect(rd, n);
    Surface s = trace_scene(p + n * 2e-3, d);
    if (s.id == SKY)
        return textureLod(hdri_tex, sky_map_uv(d), 1.0).rgb;
    vec3 q = p + d * s.t;
    return secondary_radiance(hdri_tex, q, s.normal, s.id, d);
}
