// One bounce of diffuse light at one ray per block of 4 x 4 (or 2 x 2) pixels, drawn over the
// low-resolution texels only: the ray leaves one pixel of the block (a different one each frame)
// with a cosine-weighted direction and marches through the depth buffer; a hit gathers the light
// the GI pass left for the block it lands in, plus a second bounce from last frame's indirect light
// there, and a miss towards the open sky gathers the sky. Each texel is then blended with last
// frame's result, found through the motion vectors, where the surface is the same, which averages
// the rays over time, and kept for the next frame.
#include scene_zyb_2024/common.glsl
#include scene_zyb_2024/screen.glsl

layout(location = 0) out vec4 colour;

uniform sampler2D hdri_tex;
uniform sampler2D movec_tex;
uniform usampler2D sun_pos;
uniform usampler2D norm_mat_tex;
uniform sampler2D depth_tex;
uniform sampler2D depth_tex_prev;
uniform usampler2D norm_mat_tex_prev;
layout(rgba16f) uniform image2D prev_gi_tex;
uniform sampler2D gi_tex;

// A cosine-weighted direction about n from two numbers in 0 to 1, with a tangent frame that needs
// no normalisation (Duff et al.) and a parabolic sine.
vec3 cosine_direction(vec3 n, vec2 r)
{
    float s = n.z >= 0.0 ? 1.0 : -1.0;
    float a = -1.0 / (s + n.z);
    float b = n.x * n.y * a;
    vec3 t = vec3(1.0 + s * n.x * n.x * a, s * b, -s * n.x);
    vec3 bt = vec3(b, s + n.y * n.y * a, -n.y);
    float x = r.x * 2.0 - 1.0; // the angle over pi, -1 to 1
    float c = x + 0.5 - 2.0 * floor(0.5 * x + 0.75); // cosine as a sine, a quarter turn on
    vec2 sc = 4.0 * vec2(x, c) * (1.0 - abs(vec2(x, c)));
    sc = sc * (0.775 + 0.225 * abs(sc));
    float sin_theta = sqrt(r.y);
    return t * (sc.y * sin_theta) + bt * (sc.x * sin_theta) + n * sqrt(1.0 - r.y);
}

// The sky map in a direction, with a pseudo-angle in place of atan and a linear stand-in for
// acos: the bounce light from the sky is blurred far beyond their error.
vec3 rough_sky(vec3 dir)
{
    float around = dir.z / (abs(dir.x) + abs(dir.z) + 1e-6); // -1 to 1 over each half turn
    float u = dir.x >= 0.0 ? 0.5 + 0.25 * around : (around >= 0.0 ? 1.0 : 0.0) - 0.25 * around;
    return textureLod(hdri_tex, vec2(u, 0.5 - 0.5 * dir.y), 0.0).rgb;
}

// The light reaching a pixel along one random bounce ray.
vec3 trace(ivec2 pixel, ivec2 size, int block, ivec2 last_corner)
{
    float depth = texelFetch(depth_tex, pixel, 0).r;
    vec3 n = decode_normal(texelFetch(norm_mat_tex, pixel, 0).r);
    uvec3 seed = uvec3(pixel, uint(frame));
    vec3 dir = cosine_direction(n, vec2(hash(seed), hash(seed + uvec3(7u, 13u, 101u))));

    // March in clip space (x, y and w) from the pixel, lifted off its surface, to the ray's end,
    // comparing linear depths. The pixel's clip position follows from its depth alone.
    float near = near_size_light.x, far = camera_and_far.w;
    float w = linear_depth_between(depth, near, far);
    vec2 ndc = (vec2(pixel) + 0.5) / vec2(size) * 2.0 - 1.0;
    vec3 clip_start = vec3(ndc * w, w) + (view_projection * vec4(n * 0.05, 0.0)).xyw;
    const float reach = 6.0;
    vec3 clip_end = clip_start + (view_projection * vec4(dir * reach, 0.0)).xyw;
    if (clip_end.z < near) {
        // Shorten a ray that passes behind the camera to where it crosses the near plane.
        float keep = (clip_start.z - near) / max(clip_start.z - clip_end.z, 1e-4);
        clip_end = mix(clip_start, clip_end, keep);
    }
    ivec2 hit_pixel = ivec2(-1);
    const int steps = 8;
    for (int i = 1; i <= steps; ++i) {
        float f = float(i) / float(steps);
        f *= f; // denser near the surface, where contact light comes from
        vec3 clip = mix(clip_start, clip_end, f);
        vec2 quv = clip.xy / clip.z * 0.5 + 0.5;
        if (any(lessThan(quv, vec2(0.0))) || any(greaterThan(quv, vec2(1.0))))
            break;
        ivec2 qpixel = ivec2(quv * vec2(size));
        float surface = texelFetch(depth_tex, qpixel, 0).r;
        float behind = clip.z - linear_depth_between(surface, near, far);
        // Behind the surface, but not so far that the ray passes under a thin object.
        if (surface < 1.0 && behind > 0.0 && behind < 1.2) {
            hit_pixel = qpixel;
            break;
        }
    }
    // The GI pass covers whole blocks only: a partial last one reads its neighbour.
    int shift = gi_block_shift(block);
    ivec2 hit_texel = min(max(hit_pixel, ivec2(0)) >> shift, max((size >> shift) - 1, ivec2(0)));
    // The surface hit passes on part of the indirect light it got last frame: a typical albedo of
    // the dungeon's stone stands in for its own.
    vec3 gathered = texelFetch(gi_tex, hit_texel, 0).rgb
                  + 0.25 * imageLoad(prev_gi_tex, gi_history_texel(last_corner, hit_texel, size, block)).rgb;
    // A ray that leaves the picture upwards sees the open sky above the dungeon.
    vec3 radiance = hit_pixel.x >= 0 ? gathered : (dir.y > 0.2 ? rough_sky(dir) * 0.5 : vec3(0.0));
    return depth >= 1.0 ? vec3(0.0) : radiance;
}

void main()
{
    ivec2 size = screen_size();
    int block = gi_block_size;
    ivec2 texel = ivec2(gl_FragCoord.xy);
    ivec2 pixel = gi_block_centre(texel, block, size);
    float depth = texelFetch(depth_tex, pixel, 0).r;
    float z = screen_linear_depth(depth);
    // The first texel's alpha holds the block size.
    float marker = texel == ivec2(0) ? float(block) : 0.0;
    ivec2 last_corner = gi_history_corner(frame + 1, size, block);
    vec3 now = trace(min(texel * block + gi_turn_offset(frame, block), size - 1), size, block, last_corner);

    vec3 n = decode_normal(texelFetch(norm_mat_tex, pixel, 0).r);
    vec2 pixel_uv = (vec2(pixel) + 0.5) / vec2(size);
    vec2 prev_uv = pixel_uv - texelFetch(movec_tex, pixel, 0).rg;
    float history = 0.0;
    vec3 before = vec3(0.0);
    if (all(greaterThanEqual(prev_uv, vec2(0.0))) && all(lessThanEqual(prev_uv, vec2(1.0)))) {
        ivec2 prev_pixel = clamp(ivec2(prev_uv * vec2(size)), ivec2(0), size - 1);
        float prev_z = screen_linear_depth(texelFetch(depth_tex_prev, prev_pixel, 0).r);
        vec3 prev_n = decode_normal(texelFetch(norm_mat_tex_prev, prev_pixel, 0).r);
        // The same surface: close in depth and facing the same way. Last frame's texels fill the
        // same corner at the same block size; the filter stays inside it.
        bool same_block = int(imageLoad(prev_gi_tex, gi_history_texel(last_corner, ivec2(0), size, block)).a + 0.5) == block;
        if (abs(prev_z - z) < 0.1 * z && dot(prev_n, n) > 0.8 && same_block) {
            // Bilinear between last frame's four nearest texels, inside its corner.
            ivec2 low = gi_size(size, block);
            vec2 at = clamp(prev_uv * vec2(size) / float(block), vec2(0.5), vec2(low) - 0.5) - 0.5;
            ivec2 t0 = ivec2(at);
            ivec2 t1 = min(t0 + 1, low - 1); // at the last texel its weight is 0
            vec2 f = fract(at);
            vec3 bottom = mix(imageLoad(prev_gi_tex, gi_history_texel(last_corner, t0, size, block)).rgb,
                              imageLoad(prev_gi_tex, gi_history_texel(last_corner, ivec2(t1.x, t0.y), size, block)).rgb, f.x);
            vec3 top = mix(imageLoad(prev_gi_tex, gi_history_texel(last_corner, ivec2(t0.x, t1.y), size, block)).rgb,
                           imageLoad(prev_gi_tex, gi_history_texel(last_corner, t1, size, block)).rgb, f.x);
            before = mix(bottom, top, f.y);
            history = 0.9;
        }
    }
    colour = vec4(depth >= 1.0 ? vec3(0.0) : mix(now, before, history), marker);
    imageStore(prev_gi_tex, gi_history_texel(gi_history_corner(frame, size, block), texel, size, block), colour);
}
