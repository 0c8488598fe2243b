// Paint particles that slide down the brightness of the edited source: each record of
// "particles" (position in xy, velocity in zw, over the unit square) is pushed along the
// picture's luminance gradient, slowed, and wrapped at the edges.
layout(local_size_x = 64) in;
#include scene_abstractexpressionism/common.glsl

uniform sampler2D source_tex;
uniform float dt;
BUFFER_BLOCK(particles, vec4);

void main()
{
    uint i = gl_GlobalInvocationID.x;
    if (i >= uint(particles_data.length()))
        return;
    vec4 p = particles_data[i];
    vec2 e = vec2(1.0) / vec2(textureSize(source_tex, 0));
    float dx = luminance(textureLod(source_tex, p.xy + vec2(e.x, 0.0), 2.0).rgb) -
               luminance(textureLod(source_tex, p.xy - vec2(e.x, 0.0), 2.0).rgb);
    float dy = luminance(textureLod(source_tex, p.xy + vec2(0.0, e.y), 2.0).rgb) -
               luminance(textureLod(source_tex, p.xy - vec2(0.0, e.y), 2.0).rgb);
    p.zw = p.zw * 0.98 - vec2(dx, dy) * 0.5;
    p.xy = fract(p.xy + p.zw * dt);
    particles_data[i] = p;
}
