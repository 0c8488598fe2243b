// A 3 x 3 Gaussian over the variance (in .a), so the à-trous edge stops are not fooled by a
// single noisy estimate.
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 colour;

uniform sampler2D svgf_tex;

void main()
{
    ivec2 pixel = ivec2(gl_FragCoord.xy);
    ivec2 size = textureSize(svgf_tex, 0);
    const float kernel[3] = float[](0.25, 0.5, 0.25);
    float variance = 0.0;
    for (int y = -1; y <= 1; ++y)
        for (int x = -1; x <= 1; ++x)
            variance += kernel[x + 1] * kernel[y + 1] *
                        texelFetch(svgf_tex, clamp(pixel + ivec2(x, y), ivec2(0), size - 1), 0).a;
    vec4 centre = texelFetch(svgf_tex, pixel, 0);
    colour = vec4(centre.xyz, variance);
}
