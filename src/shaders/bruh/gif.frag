// A GIF look for the raymarched picture at half size: every pixel snapped to a fixed 6 x 7 x 6
// colour cube (252 colours, as a GIF palette would hold) after ordered blue-noise dithering.
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 colour;

uniform sampler2D input_tex;
uniform sampler2D blue_noise_tex;
uniform vec2 output_res;

void main()
{
    vec3 c = texture(input_tex, (floor(uv * output_res) + 0.5) / output_res).rgb;
    c = pow(clamp(c, 0.0, 1.0), vec3(1.0 / 2.2)); // dither in display space, where steps look even
    vec3 noise = texelFetch(blue_noise_tex, ivec2(gl_FragCoord.xy) % 64, 0).rgb - 0.5;
    const vec3 levels = vec3(5.0, 6.0, 5.0);
    c = floor(c * levels + 0.5 + noise) / levels;
    colour = vec4(pow(clamp(c, 0.0, 1.0), vec3(2.2)), 1.0);
}
