// Lines of the 3D drawer: vertex n of the frame is record n of "drawer_3d_buff", a world position
// seen through the engine camera.
struct Drawer3DVertex {
    vec3 position;
    int reserved;
    vec4 colour;
};
BUFFER_BLOCK(drawer_3d_buff, Drawer3DVertex);

layout(location = 0) out vec4 colour;

void main()
{
    Drawer3DVertex vertex = drawer_3d_buff_data[gl_VertexID];
    colour = vertex.colour;
    gl_Position = globals.projection * globals.view * vec4(vertex.position, 1.0);
}
