// The game's entity stage: every mesh of a frame in one multi-draw, each vertex pulled from the
// model's merged geometry through its draw's record. In shadow passes the vertex goes through the
// rendering light's view (one cube face of a point light); otherwise through the camera, with the
// previous frame's position for motion vectors.
BUFFER_BLOCK(mdi_uniforms_buff, MdiDrawUniforms);
#include scene_zyb_2024/common.glsl

uniform bool is_shadow;
uniform int curr_rendering_light;
uniform int spot_sublight_idx;

layout(location = 0) out vec3 world_position;
layout(location = 1) out vec3 world_normal;
layout(location = 2) out vec2 uv;
layout(location = 3) out vec4 clip_now;    // without the jitter
layout(location = 4) out vec4 clip_before; // without the jitter
layout(location = 5) flat out int albedo_slot;
layout(location = 6) flat out int has_albedo;

void main()
{
    MdiDrawUniforms record = mdi_uniforms_buff_data[gl_DrawIDARB];
    uint index = model_index(record.buff_vert_indices_offs, gl_VertexID);
    vec3 local = model_vertex(record.buff_verts_offs, index);
    vec4 world = record.mat * vec4(local, 1.0);
    world_position = world.xyz;
    world_normal = normalize(mat3(record.rot_mat) * model_normal(record.buff_normals_offs, index));
    uv = model_texcoord(record.buff_tex_coords_offs, index);
    albedo_slot = record.tex_albedo;
    has_albedo = record.has_albedo_tex;

    if (is_shadow) {
        PackedLight light = lights[packed_light_index(curr_rendering_light)];
        mat4 view = light.type == 1 ? light.face_views[clamp(spot_sublight_idx, 0, 5)] : light.view;
        gl_Position = light.projection * view * world;
        clip_now = gl_Position;
        clip_before = gl_Position;
        return;
    }
    gl_Position = globals.projection * globals.view * world;
    vec4 before = globals.prev_projection * globals.prev_view * (record.prev_mat * vec4(local, 1.0));
    // Both without their jitter, taken off here so the fragments need not read it: x / w - j is
    // (x - j w) / w.
    clip_now = vec4(gl_Position.xy - globals.jitter * gl_Position.w, gl_Position.zw);
    clip_before = vec4(before.xy - globals.prev_jitter * before.w, before.zw);
}
