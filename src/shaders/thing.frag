// The game's entity stage: G-buffer albedo, normal with material, and motion; in shadow passes the
// distance to a point light as depth (directional lights keep the rasterised depth).
SLOT_TEXTURES
#include scene_zyb_2024/common.glsl

uniform bool is_shadow;
uniform int curr_rendering_light;

layout(location = 0) in vec3 world_position;
layout(location = 1) in vec3 world_normal;
layout(location = 2) in vec2 uv;
layout(location = 3) in vec4 clip_now;
layout(location = 4) in vec4 clip_before;
layout(location = 5) flat in int albedo_slot;
layout(location = 6) flat in int has_albedo;

layout(location = 0) out vec4 out_albedo;
layout(location = 1) out uvec2 out_normal_material;
layout(location = 2) out vec2 out_motion;

void main()
{
    vec4 albedo = has_albedo != 0 ? slot_texture(albedo_slot, uv) : vec4(0.8, 0.8, 0.8, 1.0);
    if (albedo.a < 0.5)
        discard;

    if (is_shadow) {
        PackedLight light = lights[packed_light_index(curr_rendering_light)];
        if (light.type == 1) {
            float distance_to_light = length(world_position - light.position);
            // The torch's own handle and flame surround its light; they must not shadow everything.
            if (distance_to_light < 0.4)
                discard;
            gl_FragDepth = distance_to_light / light.far;
        } else {
            gl_FragDepth = gl_FragCoord.z;
        }
        return;
    }

    // Written on every path: a shader that writes it anywhere leaves it undefined where it does not.
    gl_FragDepth = gl_FragCoord.z;
    // Translucent flame texels and hot yellow ones glow.
    bool emissive = albedo.a < 0.995 || (albedo.r > 0.95 && albedo.g > 0.8);
    vec3 n = normalize(world_normal);
    if (!gl_FrontFacing)
        n = -n;
    out_albedo = vec4(albedo.rgb, 1.0);
    out_normal_material = uvec2(encode_normal(n), emissive ? MATERIAL_EMISSIVE : MATERIAL_SURFACE);
    // Motion in uv units from last frame's position to this one, both without their jitter.
    vec2 now = clip_now.xy / clip_now.w - globals.jitter;
    vec2 before = clip_before.xy / clip_before.w - globals.prev_jitter;
    out_motion = (now - before) * 0.5;
}
