// Into the window: filmic tone curve, display gamma and a soft vignette over the raymarched picture.
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 colour;

uniform sampler2D tex_render;

void main()
{
    vec3 c = texelFetch(tex_render, ivec2(gl_FragCoord.xy), 0).rgb;
    c = c * (2.51 * c + 0.03) / (c * (2.43 * c + 0.59) + 0.14);
    c = pow(clamp(c, 0.0, 1.0), vec3(1.0 / 2.2));
    vec2 from_centre = uv - 0.5;
    c *= 1.0 - 0.6 * dot(from_centre, from_centre);
    colour = vec4(c, 1.0);
}
