// Direct sky light by spatio-temporal reservoir resampling (ReSTIR): each diffuse pixel draws a
// sky-map and a cosine candidate, merges the reservoir it had last frame and two neighbours' from
// last frame (reprojected, with matching surfaces), tests the survivor's shadow ray and shades with
// it; one cosine bounce adds the light of the surfaces around. Reservoirs: "Restir A" holds the
// chosen direction and its weight W, "Restir B" the sample count M and the target value.
#include svgf/render_common.glsl

const float MAX_M = 20.0; // older samples count at most this much, so the reservoirs keep moving

struct Reservoir {
    vec3 dir;
    float weight_sum;
    float m;
    float target;
};

// Merges a reservoir of last frame, re-targeted at this pixel's surface.
void merge(inout Reservoir r, ivec2 prev_pixel, vec3 n)
{
    vec4 a = texelFetch(restir_tex_prev, prev_pixel, 0);
    vec4 b = texelFetch(restir_tex_b_prev, prev_pixel, 0);
    float m = min(b.x, MAX_M);
    if (m <= 0.0)
        return;
    float target = luminance(sky_texel(hdri_tex, a.xyz)) * max(dot(a.xyz, n), 0.0);
    float w = target * a.w * m;
    r.weight_sum += w;
    r.m += m;
    if (rand() * r.weight_sum < w) {
        r.dir = a.xyz;
        r.target = target;
    }
}

void main()
{
    ivec2 pixel = ivec2(gl_FragCoord.xy);
    seed_pixel(pixel);
    GPixel g = read_g(g_buff_tex_a, g_buff_tex_b, pixel);
    if (g.id == SKY) {
        imageStore(restir_tex, pixel, vec4(0.0));
        imageStore(restir_tex_b, pixel, vec4(0.0));
        colour = vec4(sky_radiance(hdri_tex, camera_ray(uv)), 0.0);
        return;
    }
    vec3 rd = camera_ray(uv);
    vec3 p = globals.camera_position + rd * g.t;
    vec3 n = g.normal;
    vec3 origin = p + n * 2e-3;
    float mean = sky_mean(hdri_tex_filtered);
    ivec2 prev = reproject(p, n, g_buff_depth_prev, g_buff_tex_a_prev);

    vec3 lighting;
    float w = 0.0;
    Reservoir r = Reservoir(vec3(0.0, 1.0, 0.0), 0.0, 0.0, 0.0);
    if (g.id == STEEL) {
        lighting = steel_lighting(p, n, rd);
    } else {
        SkySample s = sky_candidates(hdri_tex, hdri_tex_filtered, n, mean);
        r = Reservoir(s.dir, s.weight, 1.0, s.target);
        if (temporal_restir && prev.x >= 0) {
            merge(r, prev, n);
            ivec2 size = textureSize(restir_tex_prev, 0);
            for (int i = 0; i < 2; ++i) {
                ivec2 q = clamp(prev + ivec2((rand2() - 0.5) * 24.0), ivec2(0), size - 1);
                GPixel gq = read_g(g_buff_tex_a_prev, g_buff_tex_b_prev, q);
                if (gq.id == g.id && dot(gq.normal, n) > 0.9 && abs(gq.t - g.t) < 0.1 * g.t)
                    merge(r, q, n);
            }
        }
        w = r.target > 0.0 ? r.weight_sum / (r.m * r.target) : 0.0;
        // A shadowed survivor is kept with no weight, so neighbours do not pick it up again.
        if (w > 0.0 && occluded(origin, r.dir))
            w = 0.0;
        lighting = sky_texel(hdri_tex, r.dir) * max(dot(r.dir, n), 0.0) * w / PI;

        // The sky is in the reservoir already: the bounce only adds light from other surfaces.
        vec3 d = sample_cosine(n, rand2());
        Surface bounce = trace_scene(origin, d);
        if (bounce.id != SKY)
            lighting += secondary_radiance(hdri_tex, origin + d * bounce.t, bounce.normal, bounce.id, d);
    }
    imageStore(restir_tex, pixel, vec4(r.dir, w));
    imageStore(restir_tex_b, pixel, vec4(r.m, r.target, 0.0, 0.0));
    colour = accumulate(pt_prev_frame, prev, clamp_lighting(lighting));
}
