// The video's track: a per-pixel value (0 to 255) of where the video has been bright, with trails.
// tech 0: this frame's brightness only. tech 1: the brightness, or last frame's track faded, or a
// neighbour's value faded further, whichever is highest, so bright things leave glowing trails.
// The rows are visited in `iters` interleaved sets, one per dispatch ("iter"): a pixel reads the rows
// above and below from this frame's track (written by an earlier set, or two frames old) and its
// left and right neighbours from last frame's, so no invocation reads what another of the same
// dispatch writes. Whole rows at a time keep each dispatch's work in the few rows it visits.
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
    if (any(greaterThanEqual(pixel, size)) || pixel.y % iters != iter)
        return;

    vec2 uv = (vec2(pixel) + 0.5) / vec2(size);
    vec3 c = texture(source_tex, vec2(uv.x, 1.0 - uv.y)).rgb;
    float brightness = smoothstep(0.35, 0.8, max(c.r, max(c.g, c.b)));
    uint value = uint(brightness * 255.0);
    if (tech == 1) {
        uint faded = texelFetch(tex_vpt_prev, pixel, 0).r * 15u / 16u;
        ivec2 top = size - 1;
        uint spread = max(imageLoad(out_tex, clamp(pixel + ivec2(0, 1), ivec2(0), top)).r,
                          imageLoad(out_tex, clamp(pixel - ivec2(0, 1), ivec2(0), top)).r);
        spread = max(spread, texelFetch(tex_vpt_prev, clamp(pixel + ivec2(1, 0), ivec2(0), top), 0).r);
        spread = max(spread, texelFetch(tex_vpt_prev, clamp(pixel - ivec2(1, 0), ivec2(0), top), 0).r);
        value = max(value, max(faded, spread * 7u / 8u));
    }
    imageStore(out_tex, pixel, uvec4(value));
}
