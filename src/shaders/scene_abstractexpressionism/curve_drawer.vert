// Draws curve segments as quads: six vertices per segment between points n and n + 1 of the point
// buffer, widened along the segment's normal by the curve's width (tapered towards its end) and
// displaced by a gentle wobble.
#include scene_abstractexpressionism/curve_common.glsl

layout(location = 0) out vec2 along_across;
layout(location = 1) flat out int params_index;

void main()
{
    int segment = gl_VertexID / 6;
    int corner = gl_VertexID % 6;
    vec4 a = curve_points_data[segment];
    vec4 b = curve_points_data[segment + 1];
    params_index = int(a.z);
    CurveParams p = curve_params_data[params_index];

    bool at_b = corner == 1 || corner == 2 || corner == 4;
    float side = (corner == 0 || corner == 1 || corner == 3) ? -1.0 : 1.0;
    vec4 point = at_b ? b : a;
    vec2 direction = normalize(b.xy - a.xy + vec2(1e-6, 0.0));
    vec2 normal = vec2(-direction.y, direction.x);
    float width = p.width * (1.0 - p.width_taper * point.w) * 0.02;
    float wobble = p.wobble * 0.01 * sin(point.w * 40.0 + p.wobble_phase);
    vec2 position = point.xy + normal * (side * width + wobble);
    along_across = vec2(point.w, side);
    gl_Position = p.visible != 0 ? vec4(position, 0.0, 1.0) : vec4(2.0, 2.0, 2.0, 1.0);
}
