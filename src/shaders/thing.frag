// A soft round spot in one colour over the square that thing.vert places.
layout(location = 0) in vec2 corner;
layout(location = 0) out vec4 colour;

uniform vec3 tint;

void main()
{
    float r = length(corner);
    if (r > 1.0)
        discard;
    colour = vec4(tint, 1.0 - smoothstep(0.6, 1.0, r));
}
