// Bloom passes over a chain of half-size levels (uCurrIter counts them):
//   down (0 to n-1): a 4 x 4 texel box of the level above; the first keeps only the bright parts;
//   up (n to 2n-2): a tent-filtered read of the level below, added onto this level by blending;
//   composite (2n-1): the source plus level 0 scaled by 2^uAmount, averaged over the n levels.
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 colour;

uniform sampler2D s_InputTex;
uniform sampler2D s_OrigTex;
uniform float uThreshold;
uniform float uRamp; // width of the soft knee above the threshold
uniform float uAmount;
uniform int uIterationCnt;
uniform int uCurrIter;
uniform int uIsDownsampling;
uniform int uIsUpsampling;

vec3 bright_part(vec3 c)
{
    float luma = dot(c, vec3(0.2126, 0.7152, 0.0722));
    return c * smoothstep(uThreshold, uThreshold + max(uRamp, 1e-4), luma);
}

vec3 tap(vec2 at, bool threshold)
{
    vec3 c = texture(s_InputTex, at).rgb;
    return threshold ? bright_part(c) : c;
}

// Four bilinear taps one input texel off the centre diagonally: each averages 2 x 2 texels.
vec3 box_down(vec2 texel, bool threshold)
{
    return 0.25 * (tap(uv + vec2(-texel.x, -texel.y), threshold) + tap(uv + vec2(texel.x, -texel.y), threshold) +
                   tap(uv + vec2(-texel.x, texel.y), threshold) + tap(uv + vec2(texel.x, texel.y), threshold));
}

// A 3 x 3 tent over the smaller level, half an input texel apart, so upsampling leaves no blocks.
vec3 tent_up(vec2 texel)
{
    vec2 d = 0.5 * texel;
    vec3 sum = 4.0 * tap(uv, false);
    sum += 2.0 * (tap(uv + vec2(d.x, 0.0), false) + tap(uv - vec2(d.x, 0.0), false) +
                  tap(uv + vec2(0.0, d.y), false) + tap(uv - vec2(0.0, d.y), false));
    sum += tap(uv + d, false) + tap(uv - d, false) + tap(uv + vec2(d.x, -d.y), false) + tap(uv + vec2(-d.x, d.y), false);
    return sum / 16.0;
}

void main()
{
    vec2 texel = 1.0 / vec2(textureSize(s_InputTex, 0));
    if (uCurrIter >= 2 * uIterationCnt - 1) {
        vec4 original = texture(s_OrigTex, uv);
        vec3 bloom = texture(s_InputTex, uv).rgb / float(max(uIterationCnt, 1));
        colour = vec4(original.rgb + bloom * exp2(uAmount), original.a);
    } else if (uIsDownsampling == 1) {
        colour = vec4(box_down(texel, uCurrIter == 0), 1.0);
    } else {
        // Alpha 0: blending adds colour only.
        colour = vec4(tent_up(texel), 0.0);
    }
}
