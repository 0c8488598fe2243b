// A 3 x 3 Gaussian over the variance (in .a), so the à-trous edge stops are not fooled by a
// single noisy estimate. Where the history is short (after a reset or a disocclusion) the
// temporal variance means little yet: the variance of the neighbourhood's luminance stands in for
// it, scaled down as the history grows. Sky texels (history 0) take no part.
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 colour;

uniform sampler2D svgf_tex;

void main()
{
    ivec2 pixel = ivec2(gl_FragCoord.xy);
    ivec2 size = textureSize(svgf_tex, 0);
    const float kernel[3] = float[](0.25, 0.5, 0.25);
    float variance = 0.0;
    vec2 moments = vec2(0.0);
    float weights = 0.0;
    vec4 centre = vec4(0.0);
    for (int y = -1; y <= 1; ++y)
        for (int x = -1; x <= 1; ++x) {
            vec4 t = texelFetch(svgf_tex, clamp(pixel + ivec2(x, y), ivec2(0), size - 1), 0);
            float w = kernel[x + 1] * kernel[y + 1] * float(t.z > 0.0);
            variance += w * t.a;
            moments += w * t.xy;
            weights += w;
            if (x == 0 && y == 0) // known once the loops are unrolled
                centre = t;
        }
    float inv = 1.0 / max(weights, 1e-4);
    variance *= inv;
    moments *= inv;
    if (centre.z < 4.0)
        variance = max(variance, max(moments.y - moments.x * moments.x, 0.0) * 4.0 / max(centre.z, 1.0));
    colour = vec4(centre.xyz, variance);
}
