// The scene's plain picture: its paper colour.
layout(location = 0) out vec4 colour;

void main()
{
    colour = vec4(0.93, 0.9, 0.84, 1.0);
}
