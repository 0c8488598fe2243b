// Temporal anti-aliasing of the lit picture (direct light plus albedo times GI): last frame's
// result, found through the motion vectors, is clamped to the colour range of this pixel's
// neighbourhood and blended in. Also keeps this frame's filtered GI for the next frame.
#include scene_zyb_2024/common.glsl

layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 colour;

uniform sampler2D hdri_tex;
uniform sampler2D movec_tex;
uniform sampler2D taa_hist_tex;
uniform sampler2D col_tex;
uniform sampler2D dbg_gi_tex;
uniform sampler2D gi_tex;
layout(rgba16f) uniform writeonly image2D prev_gi_tex;
uniform sampler2D di_tex;
uniform usampler2D norm_tex;
uniform sampler2D depth_tex;

vec3 lit(ivec2 pixel)
{
    vec3 albedo = srgb_to_linear(texelFetch(col_tex, pixel, 0).rgb);
    return texelFetch(di_tex, pixel, 0).rgb + albedo * texelFetch(gi_tex, pixel, 0).rgb;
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
    ivec2 size = ivec2(globals.width, globals.height);
    imageStore(prev_gi_tex, pixel, texelFetch(gi_tex, pixel, 0));

    vec3 now = lit(pixel);
    vec3 low = vec3(1e9), high = vec3(-1e9);
    // The pixel and its four edge neighbours bound the history.
    const ivec2 cross_taps[5] = ivec2[](ivec2(0, 0), ivec2(1, 0), ivec2(-1, 0), ivec2(0, 1), ivec2(0, -1));
    for (int i = 0; i < 5; ++i) {
        vec3 c = to_ycocg(i == 0 ? now : lit(clamp(pixel + cross_taps[i], ivec2(0), size - 1)));
        low = min(low, c);
        high = max(high, c);
    }
    vec2 prev_uv = uv - texelFetch(movec_tex, pixel, 0).rg;
    if (any(lessThan(prev_uv, vec2(0.0))) || any(greaterThan(prev_uv, vec2(1.0)))) {
        colour = vec4(now, 1.0);
        return;
    }
    vec3 history = from_ycocg(clamp(to_ycocg(texture(taa_hist_tex, prev_uv).rgb), low, high));
    colour = vec4(mix(history, now, 0.12), 1.0);
}
