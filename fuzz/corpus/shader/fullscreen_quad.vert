// Full-screen passes: six vertices (two triangles) and no attributes. Fragment stages paired with
// it read `uv` (0 to 1 over the target, y up) at location 0.
layout(location = 0) out vec2 uv;

const vec2 corners[6] = vec2[](vec2(0.0, 0.0), vec2(1.0, 0.0), vec2(1.0, 1.0),
                               vec2(0.0, 0.0), vec2(1.0, 1.0), vec2(0.0, 1.0));

void main()
{
    uv = corners[gl_VertexID % 6];
    gl_Position = vec4(uv * 2.0 - 1.0, 0.0, 1.0);
}
