// A camera-facing square of a given size at a given world position, drawn as six vertices
// without attributes; the fragment stage gets its corner coordinates.
layout(location = 0) out vec2 corner;

uniform vec3 position;
uniform float size;

const vec2 corners[6] = vec2[](vec2(-1.0, -1.0), vec2(1.0, -1.0), vec2(1.0, 1.0),
                               vec2(-1.0, -1.0), vec2(1.0, 1.0), vec2(-1.0, 1.0));

void main()
{
    corner = corners[gl_VertexID % 6];
    vec4 centre = globals.view * vec4(position, 1.0);
    gl_Position = globals.projection * (centre + vec4(corner * size, 0.0, 0.0));
}
