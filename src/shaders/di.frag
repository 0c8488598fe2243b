// Direct light of the G-buffer: every point light, each with a soft shadow from its cube shadow map,
// the flames' own glow, a little sky light from above and the ambient floor; the sky where nothing
// was drawn, with alpha 0 so that no bounce ray gathers it as a lit surface.
SHADOW_CUBE_MAPS
#include scene_zyb_2024/common.glsl
#include scene_zyb_2024/screen.glsl

layout(location = 0) out vec4 colour;

uniform sampler2D hdri_tex;
uniform sampler2D col_tex;
uniform usampler2D norm_mat_tex;
uniform sampler2D depth_tex;

// What a cube face of the light stores for a point `along_axis` away along the face's axis (the
// largest component of the direction from the light): its perspective projection's depth, 0 to 1.
// The tap compares against this, so no stored value has to be turned back into a distance.
float stored_cube_depth(float along_axis, float near, float far)
{
    float ndc = (far + near) / (far - near) - 2.0 * far * near / ((far - near) * along_axis);
    return ndc * 0.5 + 0.5;
}

// One tap a light, pixel and frame, at the point `turn` of a disc across the direction to the
// surface: the temporal filter averages the taps into the penumbra. `shadow_slot` comes
// from the uniform block in the loop over the lights, the same for every pixel (see SHADOW_CUBE_MAPS).
float point_shadow(int shadow_slot, vec3 position, float near, float far, vec3 p, vec3 n, vec2 turn)
{
    vec3 to_surface = p + n * 0.05 - position;
    float d = length(to_surface);
    vec3 dir = to_surface / d;
    vec3 t = normalize(cross(dir, abs(dir.y) < 0.9 ? vec3(0.0, 1.0, 0.0) : vec3(1.0, 0.0, 0.0)));
    vec3 b = cross(dir, t);
    // The penumbra widens with the distance from the light, as behind a flame of some size.
    vec2 o = turn * (0.012 + 0.01 * d);
    vec3 a = abs(to_surface);
    float reference = stored_cube_depth(max(a.x, max(a.y, a.z)) - 0.04, near, far);
    return reference <= shadow_cube_depth(shadow_slot, dir + t * o.x + b * o.y) ? 1.0 : 0.0;
}

void main()
{
    ivec2 pixel = ivec2(gl_FragCoord.xy);
    float depth = texelFetch(depth_tex, pixel, 0).r;
    if (depth >= 1.0) {
        // The sky map is a bright day; the game happens at dusk.
        colour = vec4(sky(hdri_tex, normalize(far_ray)) * 0.3, 0.0);
        return;
    }
    vec3 albedo = srgb_to_linear(texelFetch(col_tex, pixel, 0).rgb);
    uvec2 nm = texelFetch(norm_mat_tex, pixel, 0).rg;
    vec3 n = decode_normal(nm.x);
    vec3 p = screen_world_position(depth);
    // A point spread evenly over the unit disc, new each pixel and frame.
    float angle = hash(uvec3(pixel, uint(frame))) * 2.0 * PI;
    vec2 turn = vec2(cos(angle), sin(angle)) * sqrt(hash(uvec3(pixel.yx, uint(frame) + 0x5bd1u)));

    vec3 light_sum = vec3(0.0);
    int record = 0;
    // The lights come from the uniform block, which holds the first 16: the shadow cubes' sampler
    // array has no room for more.
    int lights = min(light_uniforms.light_count, light_uniforms.lights.length());
    for (int slot = 0; slot < 64 && record < lights; ++slot) {
        int shadow_slot = light_uniforms.shadow_map_slots[slot >> 2][slot & 3];
        if (shadow_slot == -1)
            continue;
        PackedLight light = light_uniforms.lights[record++];
        // Both kinds of light share one path: this rasteriser runs both sides of a branch.
        bool is_point = light.type == 1;
        vec3 to_light = light.position - p;
        float d = length(to_light);
        vec3 l = is_point ? to_light / d : normalize(light.direction);
        // Inverse square beyond a core of the light's parameter in radius, faded out well inside
        // the shadow map's range. Directional lights light the scene unshadowed: the sampler
        // budget goes to the torches' cubes.
        float core = max(light.param, 0.5);
        float reach = core * 4.0;
        float window = clamp(1.0 - pow(d / reach, 4.0), 0.0, 1.0);
        float falloff = window * window * core * core / (core * core + d * d);
        vec3 lit = light.colour * max(dot(n, l), 0.0);
        float shadow = point_shadow(shadow_slot, light.position, light.near, light.far, p, n, turn);
        light_sum += is_point ? lit * (falloff * shadow) : lit;
    }
    // Open sky above the walls, and the ambient floor of the scene.
    vec3 sky_light = zenith_sky * 0.04 * max(n.y, 0.0);
    vec3 ambient = vec3(0.006) * near_size_light.w;
    vec3 glow = nm.y == MATERIAL_EMISSIVE ? vec3(6.0, 3.2, 1.2) : vec3(0.0);
    colour = vec4(albedo * (light_sum + sky_light + ambient) + albedo * glow, 1.0);
}
