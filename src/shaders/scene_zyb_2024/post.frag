// The game's last pass: exposure, a filmic tone curve, display gamma, a vignette that closes the
// dungeon in, and a faint grain that hides banding in the dark.
#include scene_zyb_2024/common.glsl
#include scene_zyb_2024/screen.glsl

layout(location = 0) out vec4 colour;

uniform sampler2D taa_tex;
uniform sampler2D hdri_tex;
uniform sampler2D gi_tex;
uniform sampler2D prev_gi_tex;
uniform sampler2D depth_tex;

vec3 filmic(vec3 x)
{
    return clamp((x * (2.51 * x + 0.03)) / (x * (2.43 * x + 0.59) + 0.14), 0.0, 1.0);
}

void main()
{
    ivec2 pixel = ivec2(uv * vec2(textureSize(taa_tex, 0)));
    vec3 c = texelFetch(taa_tex, min(pixel, textureSize(taa_tex, 0) - 1), 0).rgb * 2.5;
    // Display gamma 1 / 2.2 from a square root blended toward linear (within 0.011 above 0.01), where
    // pow would cost a logarithm and an exponential per channel.
    c = filmic(c);
    c = 1.138 * sqrt(c) - 0.138 * c;
    vec2 centred = uv - 0.5;
    c *= 1.0 - 0.55 * dot(centred, centred) * 2.0;
    c += (hash(uvec3(uvec2(gl_FragCoord.xy), uint(frame))) - 0.5) / 255.0;
    colour = vec4(c, 1.0);
}
