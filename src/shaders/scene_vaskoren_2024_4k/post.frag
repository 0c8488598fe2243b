// Turns one frame's splat sums into the picture: a logarithmic curve of the summed colour, so
// both the sparse arms and the dense core of the attractor show, over a dark ground. The "PT"
// picture (drawn by nothing yet) is laid under it.
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 colour;

uniform usampler2D img_r;
uniform usampler2D img_g;
uniform usampler2D img_b;
uniform sampler2D render_tex;
uniform int frame;

const float UNIT = 64.0;

void main()
{
    ivec2 pixel = ivec2(gl_FragCoord.xy);
    vec3 sum = vec3(texelFetch(img_r, pixel, 0).r, texelFetch(img_g, pixel, 0).r, texelFetch(img_b, pixel, 0).r) / UNIT;
    float amount = max(max(sum.r, sum.g), sum.b);
    // Brightness by the logarithm of the amount, full at about 3000 splats of colour.
    vec3 c = amount > 0.0 ? sum / amount * log(1.0 + amount) / log(3000.0) : vec3(0.0);
    vec2 d = uv - 0.5;
    vec3 ground = vec3(0.015, 0.02, 0.035) * (1.0 - dot(d, d));
    c = ground + c + texelFetch(render_tex, pixel, 0).rgb;
    // Grain that changes every frame.
    float grain = fract(sin(dot(vec2(pixel) + float(frame % 97), vec2(12.9898, 78.233))) * 43758.5453) - 0.5;
    colour = vec4(pow(clamp(c, 0.0, 1.0), vec3(1.0 / 2.2)) + grain * 0.015, 1.0);
}
