// Temporal anti-aliasing of the lit picture (direct light plus albedo times the indirect light,
// brought up from its low resolution): last frame's result, found through the motion vectors, is
// clamped to the colour range of this pixel's neighbourhood and blended in.
#include scene_zyb_2024/common.glsl
#include scene_zyb_2024/screen.glsl

layout(location = 0) out vec4 colour;

uniform sampler2D hdri_tex;
uniform sampler2D movec_tex;
uniform sampler2D taa_hist_tex;
uniform sampler2D col_tex;
uniform sampler2D dbg_gi_tex;
uniform sampler2D gi_tex;
uniform sampler2D di_tex;
uniform usampler2D norm_tex;

// The indirect light filtered between the four GI texels around the pixel, kept inside the
// corner they fill. It is smooth at this scale, and a depth-aware weighting of the four would
// cost four reads where the filtered one costs about one.
vec3 upsampled_gi(ivec2 pixel, ivec2 size, int block)
{
    vec2 at = clamp((vec2(pixel) + 0.5) / float(block), vec2(0.5), vec2(gi_size(size, block)) - 0.5);
    return textureLod(gi_tex, at / vec2(textureSize(gi_tex, 0)), 0.0).rgb;
}

vec3 albedo_at(ivec2 pixel)
{
    return srgb_to_linear(texelFetch(col_tex, pixel, 0).rgb);
}

// Luma and chroma, where a box clamp hugs the colours of a neighbourhood more tightly than in RGB.
vec3 to_ycocg(vec3 c)
{
    return vec3(0.25 * c.r + 0.5 * c.g + 0.25 * c.b, 0.5 * c.r - 0.5 * c.b, -0.25 * c.r + 0.5 * c.g - 0.25 * c.b);
}

vec3 from_ycocg(vec3 c)
{
    return vec3(c.x + c.y - c.z, c.x + c.z, c.x - c.y - c.z);
}

void main()
{
    ivec2 pixel = ivec2(gl_FragCoord.xy);
    ivec2 size = screen_size();
    int block = gi_block_size;

    vec3 bounce = albedo_at(pixel) * upsampled_gi(pixel, size, block);
    vec3 direct = texelFetch(di_tex, pixel, 0).rgb;
    vec3 low = to_ycocg(direct), high = low;
    // The four edge neighbours bound the history. The bounce light is smooth at this scale: the
    // pixel's own stands in for theirs, and their direct light carries the edges. The colour
    // transform is linear, so the bounds are taken over the direct light and the bounce added once.
    const ivec2 cross_taps[4] = ivec2[](ivec2(1, 0), ivec2(-1, 0), ivec2(0, 1), ivec2(0, -1));
    for (int i = 0; i < 4; ++i) {
        ivec2 q = clamp(pixel + cross_taps[i], ivec2(0), size - 1);
        vec3 c = to_ycocg(texelFetch(di_tex, q, 0).rgb);
        low = min(low, c);
        high = max(high, c);
    }
    vec3 now = direct + bounce;
    low += to_ycocg(bounce);
    high += to_ycocg(bounce);
    vec2 prev_uv = uv - texelFetch(movec_tex, pixel, 0).rg;
    if (any(lessThan(prev_uv, vec2(0.0))) || any(greaterThan(prev_uv, vec2(1.0)))) {
        colour = vec4(now, 1.0);
        return;
    }
    vec3 history = from_ycocg(clamp(to_ycocg(textureLod(taa_hist_tex, prev_uv, 0.0).rgb), low, high));
    colour = vec4(mix(history, now, 0.12), 1.0);
}
