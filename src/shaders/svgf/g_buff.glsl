// Primary rays: the first surface of each pixel into the G-buffer, with the depth of the hit so
// later passes can reproject; sky pixels write nothing.
#include common/raytrace.glsl
#include svgf/scene.glsl

layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 g_a;
layout(location = 1) out vec4 g_b;

void main()
{
    vec3 rd = camera_ray(uv);
    Surface s = trace_scene(globals.camera_position, rd);
    if (s.id == SKY)
        discard;
    vec3 p = globals.camera_position + rd * s.t;
    g_a = vec4(surface_colour(s.id, p), float(s.id));
    g_b = vec4(s.normal, s.t);
    gl_FragDepth = clamp(depth_of(globals.projection, globals.view, p), 0.0, 1.0);
}
