// Direct light of the G-buffer: every point light, with a soft shadow from the cube shadow map of one
// torch a pixel and frame, the flames' own glow, a little sky light from above and the ambient
// floor; the sky where nothing was drawn, with alpha 0 so that no bounce ray gathers it as a lit
// surface.
SHADOW_CUBE_MAPS
#include scene_zyb_2024/common.glsl
#include scene_zyb_2024/screen.glsl

layout(location = 0) out vec4 colour;

uniform sampler2D hdri_tex;
uniform sampler2D col_tex;
uniform usampler2D norm_mat_tex;
uniform sampler2D depth_tex;

// A direction over the disc, turned per pixel and frame: the temporal filter averages the rest.
const vec2 DISC_TAP = vec2(-0.7, -0.35);

// What a cube face of the light stores for a point `along_axis` away along the face's axis (the
// largest component of the direction from the light): its perspective projection's depth, 0 to 1.
// The taps compare against this, so no stored value has to be turned back into a distance.
float stored_cube_depth(float along_axis, float near, float far)
{
    float ndc = (far + near) / (far - near) - 2.0 * far * near / ((far - near) * along_axis);
    return ndc * 0.5 + 0.5;
}

float point_shadow(int shadow_slot, vec3 position, float near, float far, vec3 p, vec3 n, vec2 turn)
{
    vec3 to_surface = p + n * 0.05 - position;
    float d = length(to_surface);
    vec3 dir = to_surface / d;
    vec3 t = normalize(cross(dir, abs(dir.y) < 0.9 ? vec3(0.0, 1.0, 0.0) : vec3(1.0, 0.0, 0.0)));
    vec3 b = cross(dir, t);
    // The penumbra widens with the distance from the light, as behind a flame of some size.
    float radius = 0.012 + 0.01 * d;
    vec3 a = abs(to_surface);
    float reference = stored_cube_depth(max(a.x, max(a.y, a.z)) - 0.04, near, far);
    mat2 rotation = mat2(turn.x, turn.y, -turn.y, turn.x) * radius;
    // Two opposite taps a pixel and frame: the turn changes every frame and the temporal filter
    // averages the penumbra. (This rasteriser runs every arm of a branch, so an early out for
    // pixels whose taps agree would save nothing.)
    vec2 o = rotation * DISC_TAP;
    float lit = reference <= shadow_cube_depth(shadow_slot, dir + t * o.x + b * o.y) ? 0.5 : 0.0;
    lit += reference <= shadow_cube_depth(shadow_slot, dir - t * o.x - b * o.y) ? 0.5 : 0.0;
    return lit;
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
    float angle = hash(uvec3(pixel, uint(frame))) * 2.0 * PI;
    vec2 turn = vec2(cos(angle), sin(angle));

    // The shadow cubes are read for one torch a pixel and frame, chosen in proportion to its
    // unshadowed light there: its light, shadowed and divided by the chance of the choice, stands
    // for all the torches' (the temporal filter averages the choices). Where one torch dominates,
    // as along most walls, the choice hardly varies.
    float pick = hash(uvec3(pixel.yx, uint(frame) + 0x5bd1u));
    vec3 light_sum = vec3(0.0); // the directional lights, unshadowed
    float total = 0.0;          // the torches' unshadowed luminance
    vec3 chosen_light = vec3(0.0);
    float chosen_weight = 1.0;
    vec3 chosen_position = vec3(0.0);
    vec2 chosen_range = vec2(1.0);
    int chosen_slot = 0;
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
        vec3 lit = light.colour * max(dot(n, l), 0.0) * (is_point ? falloff : 1.0);
        light_sum += is_point ? vec3(0.0) : lit;
        // One pass of weighted reservoir sampling, the one random number rescaled after each choice.
        float weight = is_point ? luminance(lit) : 0.0;
        total += weight;
        bool take = pick * total < weight;
        float rest = total - weight;
        pick = take ? pick * total / weight : (rest > 0.0 ? (pick * total - weight) / rest : pick);
        chosen_light = take ? lit : chosen_light;
        chosen_weight = take ? weight : chosen_weight;
        chosen_position = take ? light.position : chosen_position;
        chosen_range = take ? vec2(light.near, light.far) : chosen_range;
        chosen_slot = take ? shadow_slot : chosen_slot;
    }
    float shadow = point_shadow(chosen_slot, chosen_position, chosen_range.x, chosen_range.y, p, n, turn);
    light_sum += chosen_light * (total / chosen_weight * shadow);
    // Open sky above the walls, and the ambient floor of the scene.
    vec3 sky_light = zenith_sky * 0.04 * max(n.y, 0.0);
    vec3 ambient = vec3(0.006) * near_size_light.w;
    vec3 glow = nm.y == MATERIAL_EMISSIVE ? vec3(6.0, 3.2, 1.2) : vec3(0.0);
    colour = vec4(albedo * (light_sum + sky_light + ambient) + albedo * glow, 1.0);
}
