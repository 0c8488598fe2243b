// The light a bounce ray can gather, for every pixel: last frame's direct light plus the albedo
// times last frame's indirect light (a second bounce). Each of the 16 (or 4) dispatches lights one
// pixel of every 4 x 4 (or 2 x 2) block, so together they cover the picture; the rays themselves
// are traced from the filtered low-resolution pass, once per block. This rasteriser runs a shader's
// whole body in every dispatch, whatever its branches decide, so a body that traced in one
// dispatch of the sixteen would cost sixteen traces: here every dispatch does its share of the
// same small job. Each pixel's alpha holds the block size.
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

void main()
{
    ivec2 size = ivec2(globals.width, globals.height);
    // 16 dispatches cover 4 x 4 blocks, 4 cover 2 x 2 blocks.
    int block = gl_NumWorkGroups.x * gl_WorkGroupSize.x * 3 < uint(size.x) ? 4 : 2;
    ivec2 pixel = ivec2(gl_GlobalInvocationID.xy) * block + ivec2(iter % block, iter / block);
    if (any(greaterThanEqual(pixel, size)))
        return;
    vec3 albedo = srgb_to_linear(texelFetch(col_tex, pixel, 0).rgb);
    vec3 bounce = texelFetch(prev_gi_tex, pixel / gi_block(prev_gi_tex), 0).rgb;
    vec3 radiance = texelFetch(di_tex, pixel, 0).rgb + albedo * bounce;
    imageStore(gi_tex, pixel, vec4(min(radiance, vec3(20.0)), float(block)));
}
