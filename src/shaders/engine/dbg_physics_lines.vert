// Physics-debug lines: vertex pairs pulled from "buff" (world position with a marker w, then
// colour) and placed with the frame's camera; drawn as GL_LINES without vertex attributes.
struct DebugLineVertex {
    vec4 position;
    vec4 colour;
};
BUFFER_BLOCK(buff, DebugLineVertex);

layout(location = 0) out vec4 line_colour;

void main()
{
    DebugLineVertex v = buff_data[gl_VertexID];
    line_colour = v.colour;
    gl_Position = globals.projection * globals.view * vec4(v.position.xyz, 1.0);
}
