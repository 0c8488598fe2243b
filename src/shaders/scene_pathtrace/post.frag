// The accumulated mean into the window: exposure, the filmic curve, sRGB and a soft vignette.
#include common/raytrace.glsl

layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 colour;

uniform sampler2D tex_render; // the mean radiance of the path tracer

void main()
{
    vec3 c = texelFetch(tex_render, ivec2(gl_FragCoord.xy), 0).rgb * 0.7;
    vec2 from_centre = uv - 0.5;
    c *= 1.0 - 0.5 * dot(from_centre, from_centre);
    colour = vec4(tone_map(c), 1.0);
}
