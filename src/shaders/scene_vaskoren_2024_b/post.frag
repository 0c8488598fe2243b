// Shows the finished picture; the scenes build this program but blit the picture instead.
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 colour;

uniform sampler2D out_tex;

void main()
{
    colour = vec4(texture(out_tex, uv).rgb, 1.0);
}
