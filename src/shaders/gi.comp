// The light a bounce ray can gather: last frame's direct light at one pixel of every block of 4 x 4
// (or 2 x 2) pixels, a different one each frame so that the filtering pass's history averages the
// block; one texel per block in the lower-left corner of the image, the alpha holding the block
// size. A ray of the filtering pass gathers the texel of the block it lands in. The sky is no
// surface: its direct light (alpha 0) gives none. This rasteriser runs a shader's whole body in
// every dispatch, whatever its branches decide, so the body is kept to two reads; only the first
// dispatch of the sixteen (or four) stores.
layout(local_size_x = 16, local_size_y = 16) in;
#include scene_zyb_2024/common.glsl

uniform sampler2D di_tex;
uniform sampler2D prev_gi_tex;
layout(rgba16f) uniform writeonly image2D gi_tex;
uniform int iter;
uniform int block; // 4 or 2 pixels: 16 dispatches cover 4 x 4 blocks, 4 cover 2 x 2 blocks

void main()
{
    ivec2 size = ivec2(globals.width, globals.height);
    ivec2 texel = ivec2(gl_GlobalInvocationID.xy);
    ivec2 pixel = min(texel * block + gi_turn_offset(globals.frame, block), size - 1);
    // With the adding pass on, "prev_gi_tex" is its full-size sum of last frame's direct and
    // indirect light, whose alpha (block 1) tells it apart. The read not wanted goes to one texel
    // that stays in the cache.
    bool adding = gi_block(prev_gi_tex) == 1;
    vec3 sum = texelFetch(prev_gi_tex, adding ? pixel : ivec2(0), 0).rgb;
    vec4 lit = texelFetch(di_tex, adding ? ivec2(0) : pixel, 0);
    vec3 direct = lit.rgb * lit.a;
    if (iter == 0 && all(lessThan(texel, gi_size(size, block))))
        imageStore(gi_tex, texel, vec4(min(adding ? sum : direct, vec3(20.0)), float(block)));
}
