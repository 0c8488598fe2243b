// Temporal and spatial filtering of this frame's indirect light, at its own low resolution (the
// pass draws over the GI texels only): an edge-aware blur over the texel and its eight
// neighbours, blended with last frame's result found through the motion vectors where the surface
// is the same.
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
uniform sampler2D prev_gi_tex;
uniform sampler2D gi_tex;

void main()
{
    ivec2 size = screen_size();
    int block = gi_block(gi_tex);
    ivec2 low = gi_size(size, block);
    ivec2 texel = ivec2(gl_FragCoord.xy);
    ivec2 pixel = gi_block_centre(texel, block, size);
    float depth = texelFetch(depth_tex, pixel, 0).r;
    // Past the first texel, which holds the block size, alpha holds the linear depth of the
    // texel's pixel, negated, for the temporal pass's edge-aware upsampling.
    float marker = texel == ivec2(0) ? float(block) : -screen_linear_depth(depth);
    if (depth >= 1.0) {
        colour = vec4(0.0, 0.0, 0.0, marker);
        return;
    }
    vec3 n = decode_normal(texelFetch(norm_mat_tex, pixel, 0).r);
    float z = screen_linear_depth(depth);

    vec3 sum = vec3(0.0);
    float weight = 0.0;
    for (int y = -1; y <= 1; ++y) {
        for (int x = -1; x <= 1; ++x) {
            ivec2 q = clamp(texel + ivec2(x, y), ivec2(0), low - 1);
            ivec2 qpixel = gi_block_centre(q, block, size);
            float qz = screen_linear_depth(texelFetch(depth_tex, qpixel, 0).r);
            vec3 qn = decode_normal(texelFetch(norm_mat_tex, qpixel, 0).r);
            float w = pow(max(dot(n, qn), 0.0), 8.0) * exp(-abs(qz - z) / (0.05 * z + 0.01));
            sum += texelFetch(gi_tex, q, 0).rgb * w;
            weight += w;
        }
    }
    vec3 now = sum / max(weight, 1e-4);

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
        if (abs(prev_z - z) < 0.1 * z && dot(prev_n, n) > 0.8 && gi_block(prev_gi_tex) == block) {
            vec2 at = clamp(prev_uv * vec2(size) / float(block), vec2(0.5), vec2(low) - 0.5);
            before = texture(prev_gi_tex, at / vec2(textureSize(prev_gi_tex, 0))).rgb;
            history = 0.9;
        }
    }
    colour = vec4(mix(now, before, history), marker);
}
