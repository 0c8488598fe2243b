// The filtered picture into "Post": exposure, the filmic curve, sRGB, a soft vignette, and a
// dither of under one step against banding in the dark sky.
#include common/raytrace.glsl

layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 colour;

uniform int frame;
uniform sampler2D atrous_tex; // the filtered, re-coloured picture

void main()
{
    ivec2 pixel = ivec2(gl_FragCoord.xy);
    vec3 c = texelFetch(atrous_tex, pixel, 0).rgb * 0.6;
    vec2 from_centre = uv - 0.5;
    c *= 1.0 - 0.6 * dot(from_centre, from_centre);
    c = tone_map(c);
    rng_seed(pixel, frame, 7u);
    colour = vec4(c + (rand() - 0.5) / 255.0, 1.0);
}
