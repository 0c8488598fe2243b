// Sky light by resampled next-event estimation, and the light of the surfaces around from a
// screen-space radiance cache: each diffuse pixel keeps in "Restir A" the light its surface sends
// out (averaged over up to 64 frames, carried along by reprojection) and in "Restir B" the world
// point it belongs to. A bounce ray that lands on a point last frame's cache holds reads the light
// there instead of lighting that point afresh, so light gathers bounce after bounce over frames.
// "checkerboard_dbg" shows the cache itself in every other 8-pixel square.
#include svgf/render_common.glsl

uniform bool checkerboard_dbg;

const float MAX_CACHE_FRAMES = 64.0;

// The cached light leaving world point q, when last frame's cache holds that point.
bool cached_radiance(PrevCamera camera, vec3 q, out vec3 radiance)
{
    radiance = vec3(0.0);
    vec4 clip = camera.projection * (camera.view * vec4(q, 1.0));
    if (clip.w <= 0.0)
        return false;
    ivec2 size = textureSize(restir_tex_prev, 0);
    ivec2 pixel = ivec2(floor((clip.xy / clip.w * 0.5 + 0.5) * vec2(size)));
    if (any(lessThan(pixel, ivec2(0))) || any(greaterThanEqual(pixel, size)))
        return false;
    vec4 entry = texelFetch(restir_tex_prev, pixel, 0);
    vec4 point = texelFetch(restir_tex_b_prev, pixel, 0);
    if (entry.a <= 0.0 || point.w <= 0.0 || distance(point.xyz, q) > 0.02 * clip.w)
        return false;
    radiance = entry.rgb;
    return true;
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
    PrevCamera camera = prev_camera();
    ivec2 prev = reproject(camera, p, n, g_buff_tex_b_prev);

    SkySample s = sky_candidates(hdri_tex, hdri_tex_filtered, n, sky_top(hdri_tex_filtered));
    vec3 lighting = s.target > 0.0 ? s.radiance * max(dot(s.dir, n), 0.0) * s.weight / (s.target * PI) : vec3(0.0);
    if (occluded(origin, s.dir))
        lighting = vec3(0.0);

    Secondary bounce = trace_secondary(origin, n, rd, sky, steel);
    vec3 light = sky_light(hdri_tex, bounce.lookup);
    vec3 cached;
    if (!sky && !steel && bounce.hit && cached_radiance(camera, bounce.q, cached))
        light = cached;
    lighting = steel ? light : clamp_lighting(lighting + light);

    // The cache entry: this frame's outgoing light blended into the entry the point had.
    vec4 before = temporal_restir && prev.x >= 0 ? texelFetch(restir_tex_prev, prev, 0) : vec4(0.0);
    float frames = min(before.a + 1.0, MAX_CACHE_FRAMES);
    vec4 cache = vec4(mix(before.rgb, lighting * g.colour, 1.0 / frames), frames);
    if (checkerboard_dbg && ((pixel.x / 8 + pixel.y / 8) & 1) == 1 && !steel)
        lighting = cache.rgb / max(g.colour, vec3(1e-3));
    imageStore(restir_tex, pixel, sky || steel ? vec4(0.0) : cache);
    imageStore(restir_tex_b, pixel, sky ? vec4(0.0) : vec4(p, steel ? 0.0 : 1.0));
    colour = sky ? vec4(light, 0.0) : accumulate(pt_prev_frame, pixel, prev, lighting);
}
