// Rectangles of the 2D drawer: vertex n of the frame is record n of "drawer_2d_buff".
struct Drawer2DVertex {
    vec2 position; // normalised device coordinates, y up
    vec2 uv;
    vec4 colour;
    int slot;     // texture table slot, -1 for none
    float tinted; // textured rectangles always carry white, so it changes nothing here
    int reserved0;
    int reserved1;
};
BUFFER_BLOCK(drawer_2d_buff, Drawer2DVertex);

layout(location = 0) out vec2 uv;
layout(location = 1) out vec4 colour;
layout(location = 2) flat out int slot;

void main()
{
    Drawer2DVertex vertex = drawer_2d_buff_data[gl_VertexID];
    uv = vertex.uv;
    colour = vertex.colour;
    slot = vertex.slot;
    gl_Position = vec4(vertex.position, 0.0, 1.0);
}
