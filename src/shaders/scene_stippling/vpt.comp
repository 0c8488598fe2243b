// The video's track: a per-pixel value (0 to 255) of where the video has been bright, with trails.
// tech 0: this frame's brightness only. tech 1: the brightness, or last frame's track faded, or a
// neighbour's value faded further, whichever is highest, so bright things leave glowing trails.
// The pixels are visited in `iters` interleaved sets, one per dispatch ("iter"), so each set reads
// neighbours that earlier sets of this frame have already written: the glow spreads a few pixels per
// frame with no two invocations writing one pixel.
layout(local_size_x = 8, local_size_y = 8) in;

uniform usampler2D tex_vpt_prev;
uniform sampler2D source_tex; // the video, top row first
layout(r32ui) uniform uimage2D out_tex;
uniform int tech;
uniform int iters;
uniform int iter;

void main()
{
    ivec2 pixel = ivec2(gl_GlobalInvocationID.xy);
    ivec2 size = imageSize(out_tex);
    if (any(greaterThanEqual(pixel, size)) || (pixel.x + 3 * pixel.y) % iters != iter)
        return;

    vec2 uv = (vec2(pixel) + 0.5) / vec2(size);
    vec3 c = texture(source_tex, vec2(uv.x, 1.0 - uv.y)).rgb;
    float brightness = smoothstep(0.35, 0.8, max(c.r, max(c.g, c.b)));
    uint value = uint(brightness * 255.0);
    if (tech == 1) {
        uint faded = texelFetch(tex_vpt_prev, pixel, 0).r * 15u / 16u;
        uint spread = 0u;
        const ivec2 around[4] = ivec2[](ivec2(1, 0), ivec2(-1, 0), ivec2(0, 1), ivec2(0, -1));
        for (int k = 0; k < 4; ++k) {
            ivec2 q = clamp(pixel + around[k], ivec2(0), size - 1);
            spread = max(spread, imageLoad(out_tex, q).r);
        }
        value = max(value, max(faded, spread * 7u / 8u));
    }
    imageStore(out_tex, pixel, uvec4(value));
}
