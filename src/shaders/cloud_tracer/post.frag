// The graded picture: exposure and a filmic curve to display range, then the colour table, with
// a soft vignette.
#include common/filmic.glsl
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 colour;

uniform sampler2D render_tex;
uniform sampler3D lut_tex;

void main()
{
    vec3 c = texelFetch(render_tex, ivec2(gl_FragCoord.xy), 0).rgb;
    c = filmic(c * 0.6);
    c = pow(c, vec3(1.0 / 2.2));
    // Sample the table at texel centres so its end points map to 0 and 1.
    float n = float(textureSize(lut_tex, 0).x);
    c = textureLod(lut_tex, c * ((n - 1.0) / n) + 0.5 / n, 0.0).rgb;
    vec2 d = uv - 0.5;
    c *= 1.0 - 0.35 * dot(d, d);
    colour = vec4(c, 1.0);
}
