// Draws debug line segments into an image: "buff" holds vertex pairs (world position with w, then
// colour), "vertex_count" how many vertices are in use; each invocation walks one segment in
// screen space with the frame's camera and writes its colour into "out_tex".
layout(local_size_x = 64) in;

struct DebugLineVertex {
    vec4 position;
    vec4 colour;
};
BUFFER_BLOCK(buff, DebugLineVertex);

uniform int vertex_count;
writeonly uniform image2D out_tex;

const int max_steps = 4096;

void main()
{
    int first = int(gl_GlobalInvocationID.x) * 2;
    if (first + 1 >= vertex_count)
        return;
    DebugLineVertex a = buff_data[first];
    DebugLineVertex b = buff_data[first + 1];
    mat4 view_projection = globals.projection * globals.view;
    vec4 clip_a = view_projection * vec4(a.position.xyz, 1.0);
    vec4 clip_b = view_projection * vec4(b.position.xyz, 1.0);
    if (clip_a.w <= 0.0 || clip_b.w <= 0.0)
        return; // behind the camera
    vec2 size = vec2(imageSize(out_tex));
    vec2 pixel_a = (clip_a.xy / clip_a.w * 0.5 + 0.5) * size;
    vec2 pixel_b = (clip_b.xy / clip_b.w * 0.5 + 0.5) * size;
    int steps = min(int(ceil(max(abs(pixel_b.x - pixel_a.x), abs(pixel_b.y - pixel_a.y)))), max_steps);
    for (int i = 0; i <= steps; ++i) {
        float t = steps == 0 ? 0.0 : float(i) / float(steps);
        ivec2 pixel = ivec2(mix(pixel_a, pixel_b, t));
        if (all(greaterThanEqual(pixel, ivec2(0))) && all(lessThan(pixel, ivec2(size))))
            imageStore(out_tex, pixel, mix(a.colour, b.colour, t));
    }
}
