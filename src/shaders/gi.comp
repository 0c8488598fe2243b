// One bounce of diffuse light, traced in screen space at one ray per 2 x 2 (or 4 x 4) block of
// pixels: the ray leaves one pixel of the block with a cosine-weighted direction through the depth
// buffer; a hit gathers last frame's direct light there (and its indirect light, for a second
// bounce), a miss towards the open sky gathers the sky. Only the dispatch whose turn it is this
// frame traces, and `iter` picks which pixel of each block sends the ray, so over 4 (or 16) frames
// every pixel of a block has had its turn; the reprojection pass blends them over time.
// Large work groups: the dispatches that do not trace cost little more than their groups.
layout(local_size_x = 16, local_size_y = 16) in;
#include scene_zyb_2024/common.glsl

uniform sampler2D hdri_tex;
uniform sampler2D di_tex;
uniform sampler2D prev_gi_tex;
uniform sampler2D col_tex;
uniform usampler2D norm_mat_tex;
uniform sampler2D depth_tex;
layout(rgba16f) uniform writeonly image2D gi_tex;
uniform int iter;

vec3 cosine_direction(vec3 n, vec2 r)
{
    float phi = 2.0 * PI * r.x;
    float sin_theta = sqrt(r.y);
    vec3 t = normalize(cross(n, abs(n.y) < 0.9 ? vec3(0.0, 1.0, 0.0) : vec3(1.0, 0.0, 0.0)));
    vec3 b = cross(n, t);
    return normalize(t * cos(phi) * sin_theta + b * sin(phi) * sin_theta + n * sqrt(1.0 - r.y));
}

void main()
{
    ivec2 size = ivec2(globals.width, globals.height);
    // 16 dispatches cover 4 x 4 blocks, 4 cover 2 x 2 blocks.
    int block = gl_NumWorkGroups.x * gl_WorkGroupSize.x * 3 < uint(size.x) ? 4 : 2;
    if (iter != globals.frame % (block * block))
        return;
    ivec2 texel = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(texel, gi_size(size, block))))
        return;
    ivec2 pixel = min(texel * block + ivec2(iter % block, iter / block), size - 1);
    float depth = texelFetch(depth_tex, pixel, 0).r;
    if (depth >= 1.0) {
        imageStore(gi_tex, texel, vec4(0.0, 0.0, 0.0, float(block)));
        return;
    }
    vec2 uv = (vec2(pixel) + 0.5) / vec2(size);
    vec3 n = decode_normal(texelFetch(norm_mat_tex, pixel, 0).r);
    vec3 p = world_from_depth(uv, depth) + n * 0.05;
    uvec3 seed = uvec3(pixel, uint(globals.frame));
    vec3 dir = cosine_direction(n, vec2(hash(seed), hash(seed + uvec3(7u, 13u, 101u))));

    int prev_block = gi_block(prev_gi_tex);
    vec3 radiance = vec3(0.0);
    bool hit = false;
    // March in screen space between the projections of the ray's ends, comparing linear depths.
    float reach = 6.0;
    // Every value of the frame's storage buffer is read once: each read costs a pass over the lanes.
    float near = globals.camera_near, far = globals.camera_far;
    mat4 view_projection = globals.projection * globals.view;
    vec4 clip_start = view_projection * vec4(p, 1.0);
    vec4 clip_end = clip_start + view_projection * vec4(dir * reach, 0.0);
    if (clip_end.w < near) {
        // Shorten a ray that passes behind the camera to where it crosses the near plane.
        float keep = (clip_start.w - near) / max(clip_start.w - clip_end.w, 1e-4);
        clip_end = mix(clip_start, clip_end, keep);
    }
    const int steps = 8;
    for (int i = 1; i <= steps; ++i) {
        float f = float(i) / float(steps);
        f *= f; // denser near the surface, where contact light comes from
        vec4 clip = mix(clip_start, clip_end, f);
        vec2 quv = clip.xy / clip.w * 0.5 + 0.5;
        if (any(lessThan(quv, vec2(0.0))) || any(greaterThan(quv, vec2(1.0))))
            break;
        ivec2 qpixel = ivec2(quv * vec2(size));
        float surface = texelFetch(depth_tex, qpixel, 0).r;
        if (surface >= 1.0)
            continue;
        float behind = clip.w - linear_depth_between(surface, near, far);
        // Behind the surface, but not so far that the ray passes under a thin object.
        if (behind > 0.0 && behind < 1.2) {
            vec3 hit_albedo = srgb_to_linear(texelFetch(col_tex, qpixel, 0).rgb);
            radiance = texelFetch(di_tex, qpixel, 0).rgb + hit_albedo * texelFetch(prev_gi_tex, qpixel / prev_block, 0).rgb;
            hit = true;
            break;
        }
    }
    // A ray that leaves the picture upwards sees the open sky above the dungeon.
    if (!hit && dir.y > 0.2)
        radiance = sky(hdri_tex, dir) * 0.5;
    imageStore(gi_tex, texel, vec4(min(radiance, vec3(20.0)), float(block)));
}
