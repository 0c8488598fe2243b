// Last frame's direct and indirect light in one picture, for a GI pass that gathers both at once.
#include scene_zyb_2024/common.glsl

layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 colour;

uniform sampler2D prev_gi_tex;
uniform sampler2D prev_di_tex;

void main()
{
    ivec2 pixel = ivec2(gl_FragCoord.xy);
    int block = gi_block(prev_gi_tex);
    ivec2 size = textureSize(prev_di_tex, 0);
    ivec2 last = gi_history_texel(gi_history_corner(globals.frame + 1, size, block), pixel >> gi_block_shift(block), size, block);
    // The sky's direct light (alpha 0) is no surface's.
    vec4 direct = texelFetch(prev_di_tex, pixel, 0);
    colour = vec4(direct.rgb * direct.a + texelFetch(prev_gi_tex, last, 0).rgb, 1.0);
}
