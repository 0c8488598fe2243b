// One frame's flame as a picture: log-density tone mapping (brightness grows with the logarithm
// of how often a pixel was hit, colour is the hits' average) and a little grain per frame.
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 colour;

uniform usampler2D img_r;
uniform usampler2D img_g;
uniform usampler2D img_b;
uniform int frame;

const float UNIT = 32.0;

void main()
{
    ivec2 pixel = ivec2(gl_FragCoord.xy);
    vec3 sum = vec3(texelFetch(img_r, pixel, 0).r, texelFetch(img_g, pixel, 0).r, texelFetch(img_b, pixel, 0).r) / UNIT;
    float hits = (sum.r + sum.g + sum.b) / 1.5; // a palette colour sums to about 1.5
    vec3 c = vec3(0.0);
    if (hits > 0.0)
        c = sum / hits * log(1.0 + hits) / log(1.0 + 24.0);
    vec2 d = uv - 0.5;
    c += vec3(0.02, 0.015, 0.03) * (1.0 - 2.0 * dot(d, d));
    float grain = fract(sin(dot(vec2(pixel) + float(frame % 89), vec2(12.9898, 78.233))) * 43758.5453) - 0.5;
    colour = vec4(pow(clamp(c, 0.0, 1.0), vec3(1.0 / 2.2)) + grain * 0.01, 1.0);
}
