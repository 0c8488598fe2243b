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

// A cosine-weighted direction about n from two numbers in 0 to 1, with a tangent frame that needs
// no normalisation (Duff et al.) and a parabolic sine: this rasteriser pays for every
// transcendental call in all sixteen dispatches, the idle ones included.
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

void main()
{
    ivec2 size = ivec2(globals.width, globals.height);
    // 16 dispatches cover 4 x 4 blocks, 4 cover 2 x 2 blocks.
    int block = gl_NumWorkGroups.x * gl_WorkGroupSize.x * 3 < uint(size.x) ? 4 : 2;
    ivec2 texel = ivec2(gl_GlobalInvocationID.xy);
    bool tracing = iter == globals.frame % (block * block) && all(lessThan(texel, gi_size(size, block)));
    // A loop where an if would do: this rasteriser runs an if's body for every lane, but leaves a
    // loop (the march below included) after one pass once no lane is left in it.
    for (int turn = 0; turn < (tracing ? 1 : 0); ++turn) {
        ivec2 pixel = min(texel * block + ivec2(iter % block, iter / block), size - 1);
        float depth = texelFetch(depth_tex, pixel, 0).r;
        vec3 n = decode_normal(texelFetch(norm_mat_tex, pixel, 0).r);
        uvec3 seed = uvec3(pixel, uint(globals.frame));
        vec3 dir = cosine_direction(n, vec2(hash(seed), hash(seed + uvec3(7u, 13u, 101u))));

        // March in clip space (x, y and w) from the pixel, lifted off its surface, to the ray's
        // end, comparing linear depths. The pixel's clip position follows from its depth alone.
        // Every value of the frame's storage buffer is read once: each read costs a pass over the lanes.
        float near = globals.camera_near, far = globals.camera_far;
        mat4 view_projection = globals.projection * globals.view;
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
        // A hit gathers the light there, shaded once after the march; a ray that leaves the
        // picture upwards sees the open sky above the dungeon.
        ivec2 q = max(hit_pixel, ivec2(0));
        vec3 hit_albedo = srgb_to_linear(texelFetch(col_tex, q, 0).rgb);
        vec3 gathered = texelFetch(di_tex, q, 0).rgb + hit_albedo * texelFetch(prev_gi_tex, q / gi_block(prev_gi_tex), 0).rgb;
        vec3 radiance = hit_pixel.x >= 0 ? gathered : (dir.y > 0.2 ? rough_sky(dir) * 0.5 : vec3(0.0));
        radiance = depth >= 1.0 ? vec3(0.0) : min(radiance, vec3(20.0));
        imageStore(gi_tex, texel, vec4(radiance, float(block)));
    }
}
