// Shows the clouds' picture as it is, for a scene that wants a full-screen pass in place of the
// post phase; the scenes build this program but do not run it.
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 colour;

uniform sampler2D render_tex;

void main()
{
    colour = vec4(texture(render_tex, uv).rgb, 1.0);
}
