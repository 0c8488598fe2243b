// Primary rays: the first surface of each pixel into the G-buffer; sky pixels write nothing. The
// depth is the ray distance over the far plane: the passes after this one reproject with the
// distance in texture b, and the projection's depth would cost two more matrices per pixel.
#include common/raytrace.glsl
#include svgf/scene.glsl

layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 g_a;
layout(location = 1) out vec4 g_b;

void main()
{
    vec3 rd = camera_ray(uv);
    vec3 eye = globals.camera_position;
    Surface s = trace_scene(eye, rd);
    if (s.id == SKY)
        discard;
    vec3 p = eye + rd * s.t;
    g_a = vec4(surface_colour(s.id, p), float(s.id));
    g_b = vec4(s.normal, s.t);
    gl_FragDepth = clamp(s.t / globals.camera_far, 0.0, 1.0);
}
