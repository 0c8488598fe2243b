// One path per pixel and frame through a small evening scene of analytic shapes (a checkered
// ground, a terracotta ball, a gold ball, a white ball, a glossy blue block and a glowing orb),
// averaged with the mean of the frames before. Diffuse bounces take the orb and the sun by
// next-event estimation and leave them out of their own rays; glossy bounces see them directly.
// Paths end by Russian roulette after two bounces.
#include common/raytrace.glsl

layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 colour;

uniform sampler2D prev_frame_tex; // the mean of the last pt_frame frames
uniform int pt_frame;             // frames in that mean; 0 starts afresh

// The scene stands in front of where the engine camera starts, looking along VIEW.
const vec3 VIEW = vec3(-0.97537, 0.0, 0.22058);
const vec3 SIDE = vec3(-0.22058, 0.0, -0.97537);
const vec3 FEET = vec3(3.2, 0.0, 0.225);
const vec4 TERRACOTTA = vec4(FEET + VIEW * 4.6 - SIDE * 1.5 + vec3(0.0, 1.0, 0.0), 1.0);
const vec4 GOLD = vec4(FEET + VIEW * 6.2 + SIDE * 0.9 + vec3(0.0, 1.3, 0.0), 1.3);
const vec4 CHALK = vec4(FEET + VIEW * 3.6 + SIDE * 0.15 + vec3(0.0, 0.5, 0.0), 0.5);
const vec4 ORB = vec4(FEET + VIEW * 4.6 - SIDE * 0.2 + vec3(0.0, 1.9, 0.0), 0.3);
const vec3 BLOCK_CENTRE = FEET + VIEW * 8.0 - SIDE * 3.0 + vec3(0.0, 1.6, 0.0);
const vec3 BLOCK_HALF = vec3(0.8, 1.6, 0.8);

const vec3 ORB_RADIANCE = vec3(70.0, 40.0, 16.0);
const vec3 SUN_DIR = normalize(VIEW * 0.55 - SIDE * 0.8 + vec3(0.0, 0.3, 0.0));
const float SUN_COS = 0.999; // about 2.6 degrees across
const vec3 SUN_RADIANCE = vec3(640.0, 400.0, 220.0);

struct Material {
    vec3 albedo;
    vec3 specular; // reflectance at normal incidence
    float roughness;
    vec3 emission;
};

struct Hit {
    float t;
    vec3 normal;
    int id; // 0 ground, 1 terracotta, 2 gold, 3 chalk, 4 block, 5 orb, -1 sky
};

Hit trace(vec3 ro, vec3 rd)
{
    Hit hit = Hit(NO_HIT, vec3(0.0), -1);
    float t = hit_ground(ro, rd);
    if (t < hit.t)
        hit = Hit(t, vec3(0.0, 1.0, 0.0), 0);
    const vec4 spheres[4] = vec4[](TERRACOTTA, GOLD, CHALK, ORB);
    const int sphere_ids[4] = int[](1, 2, 3, 5);
    for (int i = 0; i < 4; ++i) {
        t = hit_sphere(ro, rd, spheres[i]);
        if (t < hit.t)
            hit = Hit(t, normalize(ro + rd * t - spheres[i].xyz), sphere_ids[i]);
    }
    vec3 n;
    t = hit_box(ro, rd, BLOCK_CENTRE, BLOCK_HALF, n);
    if (t < hit.t)
        hit = Hit(t, n, 4);
    return hit;
}

// True when nothing but the orb lies within max_t along the ray.
bool unoccluded(vec3 ro, vec3 rd, float max_t)
{
    if (hit_sphere(ro, rd, TERRACOTTA) < max_t || hit_sphere(ro, rd, GOLD) < max_t ||
        hit_sphere(ro, rd, CHALK) < max_t)
        return false;
    vec3 n;
    return hit_box(ro, rd, BLOCK_CENTRE, BLOCK_HALF, n) >= max_t;
}

Material material(int id, vec3 p)
{
    if (id == 0) {
        vec2 cell = floor(p.xz * 0.8);
        float check = mod(cell.x + cell.y, 2.0);
        return Material(mix(vec3(0.5, 0.47, 0.43), vec3(0.2, 0.19, 0.19), check), vec3(0.02), 0.5, vec3(0.0));
    }
    if (id == 1)
        return Material(vec3(0.62, 0.2, 0.1), vec3(0.03), 0.6, vec3(0.0));
    if (id == 2)
        return Material(vec3(0.0), vec3(1.0, 0.74, 0.32), 0.18, vec3(0.0));
    if (id == 3)
        return Material(vec3(0.85, 0.85, 0.82), vec3(0.04), 0.9, vec3(0.0));
    if (id == 4)
        return Material(vec3(0.08, 0.2, 0.5), vec3(0.05), 0.08, vec3(0.0));
    return Material(vec3(0.0), vec3(0.0), 1.0, ORB_RADIANCE);
}

// The evening sky without its sun: deep blue above, a warm band at the horizon, dim below.
vec3 sky(vec3 d)
{
    float up = clamp(d.y, 0.0, 1.0);
    vec3 base = mix(vec3(0.95, 0.46, 0.2), vec3(0.05, 0.11, 0.32), 1.0 - exp(-6.0 * up));
    float toward_sun = max(dot(d, SUN_DIR), 0.0);
    base += vec3(0.9, 0.4, 0.12) * pow(toward_sun, 48.0);
    return d.y < 0.0 ? vec3(0.12, 0.1, 0.09) : base;
}

vec3 sun(vec3 d) { return dot(d, SUN_DIR) > SUN_COS ? SUN_RADIANCE : vec3(0.0); }

// Light reaching a diffuse point from the orb or the sun, one of the two picked at random, as
// albedo-free radiance times the cosine over the sampling density (the 1 / PI of the lobe
// included). The pick only chooses the cone, so every pixel runs the same single shadow ray.
vec3 direct_light(vec3 p, vec3 n)
{
    vec3 to_orb = ORB.xyz - p;
    float dist2 = dot(to_orb, to_orb);
    bool orb = rand() < 0.5;
    vec3 axis = orb ? normalize(to_orb) : SUN_DIR;
    float cos_max = orb ? sqrt(max(0.0, 1.0 - ORB.w * ORB.w / dist2)) : SUN_COS;
    float max_t = orb ? sqrt(dist2) - ORB.w : NO_HIT;
    vec3 d = sample_cone(axis, cos_max, rand2());
    float cos_n = dot(d, n);
    if (cos_n <= 0.0 || !unoccluded(p, d, max_t))
        return vec3(0.0);
    return (orb ? ORB_RADIANCE : SUN_RADIANCE) * cos_n * 4.0 * (1.0 - cos_max);
}

vec3 radiance(vec3 ro, vec3 rd)
{
    vec3 result = vec3(0.0);
    vec3 throughput = vec3(1.0);
    bool lights_visible = true; // false after a diffuse bounce, whose light came by estimation
    for (int bounce = 0; bounce < 3; ++bounce) {
        Hit hit = trace(ro, rd);
        if (hit.id < 0) {
            result += throughput * (sky(rd) + (lights_visible ? sun(rd) : vec3(0.0)));
            break;
        }
        vec3 p = ro + rd * hit.t;
        Material m = material(hit.id, p);
        if (hit.id == 5) {
            if (lights_visible)
                result += throughput * m.emission;
            break;
        }
        vec3 n = hit.normal;
        ro = p + n * 1e-3;

        // Pick the glossy lobe by its Fresnel weight at this angle, the diffuse lobe otherwise.
        float cos_v = max(dot(-rd, n), 0.0);
        vec3 fresnel = fresnel_schlick(m.specular, cos_v);
        float p_glossy = clamp(luminance(fresnel) + (m.albedo == vec3(0.0) ? 1.0 : 0.0), 0.0, 1.0);
        if (rand() < p_glossy) {
            float alpha = m.roughness * m.roughness;
            vec3 h = sample_ggx_normal(n, alpha, rand2());
            vec3 d = reflect(rd, h);
            if (dot(d, n) <= 0.0)
                break;
            throughput *= fresnel_schlick(m.specular, dot(d, h)) / p_glossy;
            rd = d;
            lights_visible = true;
        } else {
            vec3 weight = m.albedo * (1.0 - fresnel) / (1.0 - p_glossy);
            result += throughput * weight * direct_light(ro, n);
            throughput *= weight;
            rd = sample_cosine(n, rand2());
            lights_visible = false;
        }

        if (bounce >= 1) {
            float survive = clamp(max(throughput.r, max(throughput.g, throughput.b)), 0.05, 0.95);
            if (rand() >= survive)
                break;
            throughput /= survive;
        }
    }
    return result;
}

void main()
{
    ivec2 pixel = ivec2(gl_FragCoord.xy);
    rng_seed(pixel, pt_frame, 0u);
    vec2 size = vec2(globals.width, globals.height);
    vec3 rd = camera_ray((gl_FragCoord.xy - 0.5 + rand2()) / size);
    vec3 sample_colour = radiance(globals.camera_position, rd);
    // Rare paths that find the sun through a rough bounce would stay as specks for hundreds of frames.
    float l = luminance(sample_colour);
    if (l > 16.0)
        sample_colour *= 16.0 / l;

    vec3 mean = texelFetch(prev_frame_tex, pixel, 0).rgb;
    colour = vec4(mix(mean, sample_colour, 1.0 / float(pt_frame + 1)), 1.0);
}
