// Text glyphs: vertex n of the frame is record n of "verts" (six per glyph, two triangles).
struct TextVertex {
    vec4 value;         // the draw's vertex value, four times
    vec4 second_colour; // outline colour
    vec2 position;      // normalised device coordinates, y up
    vec2 uv;            // atlas coordinates
    vec4 colour;
};
BUFFER_BLOCK(verts, TextVertex);

layout(location = 0) out vec2 uv;
layout(location = 1) out vec4 colour;
layout(location = 2) out vec4 second_colour;
layout(location = 3) flat out float value;

void main()
{
    TextVertex vertex = verts_data[gl_VertexID];
    uv = vertex.uv;
    colour = vertex.colour;
    second_colour = vertex.second_colour;
    value = vertex.value.x;
    gl_Position = vec4(vertex.position, 0.0, 1.0);
}
