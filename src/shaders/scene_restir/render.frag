// Direct sky light by spatio-temporal reservoir resampling (ReSTIR): each diffuse pixel draws a
// sky-map and a cosine candidate, merges the reservoir it had last frame and a neighbour's from
// last frame (reprojected, with matching surfaces), tests the survivor's shadow ray and shades with
// it; one cosine bounce adds the light of the surfaces around. Reservoirs: "Restir A" holds the
// chosen direction and its weight W, "Restir B" the sky radiance along it and the sample count M.
#include svgf/render_common.glsl

const float MAX_M = 20.0; // older samples count at most this much, so the reservoirs keep moving

struct Reservoir {
    vec3 dir;
    vec3 radiance; // the sky's along dir, kept so that merging needs no look-up of the map
    float weight_sum;
    float m;
    float target;
};

// Merges a reservoir of last frame, re-targeted at this pixel's surface. An empty one (M = 0: sky,
// steel, a reset) weighs nothing.
void merge(inout Reservoir r, ivec2 prev_pixel, vec3 n)
{
    vec4 a = texelFetch(restir_tex_prev, prev_pixel, 0);
    vec4 b = texelFetch(restir_tex_b_prev, prev_pixel, 0);
    float m = min(b.w, MAX_M);
    float target = luminance(b.rgb) * max(dot(a.xyz, n), 0.0);
    float w = target * a.w * m;
    r.weight_sum += w;
    r.m += m;
    if (rand() * r.weight_sum < w) {
        r.dir = a.xyz;
        r.radiance = b.rgb;
        r.target = target;
    }
}

void main()
{
    ivec2 pixel = ivec2(gl_FragCoord.xy);
    seed_pixel(pixel);
    GPixel g = read_g(g_buff_tex_a, g_buff_tex_b, pixel);
    bool sky = g.id == SKY, steel = g.id == STEEL;
    vec3 rd = camera_ray(uv);
    vec3 p = globals.camera_position + rd * g.t;
    vec3 n = g.normal;
    vec3 origin = p + n * 2e-3;
    ivec2 prev = reproject(prev_camera(), p, n, g_buff_tex_b_prev);

    SkySample s = sky_candidates(hdri_tex, hdri_tex_filtered, n, sky_top(hdri_tex_filtered));
    Reservoir r = Reservoir(s.dir, s.radiance, s.weight, 1.0, s.target);
    if (temporal_restir && prev.x >= 0) {
        merge(r, prev, n);
        ivec2 size = textureSize(restir_tex_prev, 0);
        // One neighbour a frame: reservoirs spread further from frame to frame anyway.
        ivec2 q = clamp(prev + ivec2((rand2() - 0.5) * 24.0), ivec2(0), size - 1);
        vec4 gq = texelFetch(g_buff_tex_b_prev, q, 0);
        if (dot(gq.xyz, n) > 0.9 && abs(gq.w - g.t) < 0.1 * g.t)
            merge(r, q, n);
    }
    float w = r.target > 0.0 ? r.weight_sum / (r.m * r.target) : 0.0;
    // A shadowed survivor is kept with no weight, so neighbours do not pick it up again.
    if (occluded(origin, r.dir))
        w = 0.0;

    // The sky is in the reservoir already: a diffuse bounce only adds light from other surfaces.
    vec3 light = sky_light(hdri_tex, trace_secondary(origin, n, rd, sky, steel).lookup);
    vec3 lighting = steel ? light : r.radiance * max(dot(r.dir, n), 0.0) * w / PI + light;
    bool diffuse = !sky && !steel;
    imageStore(restir_tex, pixel, diffuse ? vec4(r.dir, w) : vec4(0.0));
    imageStore(restir_tex_b, pixel, diffuse ? vec4(r.radiance, r.m) : vec4(0.0));
    colour = sky ? vec4(light, 0.0) : accumulate(pt_prev_frame, pixel, prev, clamp_lighting(lighting));
}
