// The game's entity stage: G-buffer albedo, normal with material, and motion; shadow passes only
// need the depth.
SLOT_TEXTURES
#include scene_zyb_2024/common.glsl

uniform bool is_shadow;

layout(location = 0) in vec3 world_position;
layout(location = 1) in vec3 world_normal;
layout(location = 2) in vec2 uv;
layout(location = 3) in vec4 clip_now;    // without the jitter
layout(location = 4) in vec4 clip_before; // without the jitter
layout(location = 5) flat in int albedo_slot;
layout(location = 6) flat in int has_albedo;

layout(location = 0) out vec4 out_albedo;
layout(location = 1) out uvec2 out_normal_material;
layout(location = 2) out vec2 out_motion;

void main()
{
    // Shadow passes keep the rasterised depth and write nothing else, so the depth test runs before
    // the fragment stage. Geometry within the light's near plane (a torch's own handle) is clipped.
    if (is_shadow)
        return;

    // Every fragment of a draw is of one mesh, so its slot indexes the sampler array uniformly: one
    // look-up, where slot_texture() would run the look-up of every entry on a software rasteriser.
    vec4 albedo = has_albedo != 0 ? texture(slot_textures[slot_textures_entry(albedo_slot)], uv) : vec4(0.6, 0.6, 0.6, 1.0);
    if (albedo.a < 0.5)
        discard;

    // Translucent flame texels and hot yellow ones glow.
    bool emissive = albedo.a < 0.995 || (albedo.r > 0.95 && albedo.g > 0.8);
    vec3 n = normalize(world_normal);
    if (!gl_FrontFacing)
        n = -n;
    // The sRGB textures sample as linear colour. Eight linear bits would band the dark stone, so the
    // G-buffer keeps it encoded and the passes that read it decode it once.
    out_albedo = vec4(linear_to_srgb(albedo.rgb), 1.0);
    out_normal_material = uvec2(encode_normal(n), emissive ? MATERIAL_EMISSIVE : MATERIAL_SURFACE);
    // Motion in uv units from last frame's position to this one, both without their jitter.
    out_motion = (clip_now.xy / clip_now.w - clip_before.xy / clip_before.w) * 0.5;
}
