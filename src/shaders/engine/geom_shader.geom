// Geometry stage of point-light shadow passes (built with SHADOW_MAP): each triangle, given in
// world space, is drawn once into every face of the light's cube map ("light_index" picks the
// light in "Buff lights"). Without SHADOW_MAP triangles pass through unchanged.
layout(triangles) in;

#ifdef SHADOW_MAP
layout(triangle_strip, max_vertices = 18) out;

uniform int light_index;

void main()
{
    PackedLight light = lights[light_index];
    for (int face = 0; face < 6; ++face) {
        for (int corner = 0; corner < 3; ++corner) {
            gl_Layer = face;
            gl_Position = light.projection * light.face_views[face] * gl_in[corner].gl_Position;
            EmitVertex();
        }
        EndPrimitive();
    }
}
#else
layout(triangle_strip, max_vertices = 3) out;

void main()
{
    for (int corner = 0; corner < 3; ++corner) {
        gl_Position = gl_in[corner].gl_Position;
        EmitVertex();
    }
    EndPrimitive();
}
#endif
