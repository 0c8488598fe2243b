// Ray-tracing pieces the ray-traced scenes share: a hash-based random stream seeded from the pixel
// and a frame number (so pictures repeat exactly run to run), direction sampling, analytic
// intersections, camera rays from the engine's matrices and a filmic tone curve.
#include common/filmic.glsl
const float PI = 3.14159265;
const float NO_HIT = 1e30;

// PCG step of the random stream.
uint rng_state;
uint pcg(uint v)
{
    uint state = v * 747796405u + 2891336453u;
    uint word = ((state >> ((state >> 28u) + 4u)) ^ state) * 277803737u;
    return (word >> 22u) ^ word;
}
void rng_seed(ivec2 pixel, int frame, uint stream)
{
    rng_state = pcg(uint(pixel.x) + pcg(uint(pixel.y) + pcg(uint(frame) + pcg(stream))));
}
float rand()
{
    rng_state = pcg(rng_state);
    return float(rng_state >> 8) * (1.0 / 16777216.0);
}
vec2 rand2() { return vec2(rand(), rand()); }

// An orthonormal basis around n (Frisvad's construction, with the singularity handled).
mat3 basis(vec3 n)
{
    float s = n.z >= 0.0 ? 1.0 : -1.0;
    float a = -1.0 / (s + n.z);
    float b = n.x * n.y * a;
    return mat3(vec3(1.0 + s * n.x * n.x * a, s * b, -s * n.x), vec3(b, s + n.y * n.y * a, -n.y), n);
}

// Cosine-weighted direction about n; its pdf is cos / PI.
vec3 sample_cosine(vec3 n, vec2 u)
{
    float r = sqrt(u.x);
    float phi = 2.0 * PI * u.y;
    return basis(n) * vec3(r * cos(phi), r * sin(phi), sqrt(max(0.0, 1.0 - u.x)));
}

// A direction inside the cone of half-angle acos(cos_max) about axis, uniform in solid angle.
vec3 sample_cone(vec3 axis, float cos_max, vec2 u)
{
    float c = mix(1.0, cos_max, u.x);
    float s = sqrt(max(0.0, 1.0 - c * c));
    float phi = 2.0 * PI * u.y;
    return basis(axis) * vec3(s * cos(phi), s * sin(phi), c);
}

// A GGX microfacet normal about n for roughness alpha (squared perceptual roughness).
vec3 sample_ggx_normal(vec3 n, float alpha, vec2 u)
{
    float cos2 = (1.0 - u.x) / (1.0 + (alpha * alpha - 1.0) * u.x);
    float c = sqrt(cos2);
    float s = sqrt(max(0.0, 1.0 - cos2));
    float phi = 2.0 * PI * u.y;
    return basis(n) * vec3(s * cos(phi), s * sin(phi), c);
}

vec3 fresnel_schlick(vec3 f0, float cos_theta)
{
    float m = 1.0 - clamp(cos_theta, 0.0, 1.0);
    float m2 = m * m;
    return f0 + (1.0 - f0) * (m2 * m2 * m);
}

// Nearest positive distance along a unit ray to a sphere, or NO_HIT.
float hit_sphere(vec3 ro, vec3 rd, vec4 sphere)
{
    vec3 oc = ro - sphere.xyz;
    float b = dot(oc, rd);
    float c = dot(oc, oc) - sphere.w * sphere.w;
    float h = b * b - c;
    if (h < 0.0)
        return NO_HIT;
    h = sqrt(h);
    float t = -b - h;
    if (t > 1e-3)
        return t;
    t = -b + h;
    return t > 1e-3 ? t : NO_HIT;
}

// Nearest positive distance to an axis-aligned box (centre, half size), with its outward normal.
float hit_box(vec3 ro, vec3 rd, vec3 centre, vec3 half_size, out vec3 normal)
{
    vec3 inv = 1.0 / rd;
    vec3 t0 = (centre - half_size - ro) * inv;
    vec3 t1 = (centre + half_size - ro) * inv;
    vec3 near3 = min(t0, t1);
    vec3 far3 = max(t0, t1);
    float t_near = max(max(near3.x, near3.y), near3.z);
    float t_far = min(min(far3.x, far3.y), far3.z);
    normal = vec3(0.0);
    if (t_near > t_far || t_far < 1e-3)
        return NO_HIT;
    float t = t_near > 1e-3 ? t_near : t_far;
    vec3 local = (ro + rd * t - centre) / half_size;
    vec3 a = abs(local);
    normal = a.x > a.y && a.x > a.z ? vec3(sign(local.x), 0.0, 0.0)
           : a.y > a.z              ? vec3(0.0, sign(local.y), 0.0)
                                    : vec3(0.0, 0.0, sign(local.z));
    return t;
}

// Distance to the ground plane y = 0 from above, or NO_HIT.
float hit_ground(vec3 ro, vec3 rd)
{
    if (rd.y >= 0.0 || ro.y <= 0.0)
        return NO_HIT;
    return -ro.y / rd.y;
}

// The world direction through a point of the target (0 to 1 over it) from the engine camera.
vec3 camera_ray(vec2 target_uv)
{
    vec4 view = globals.inv_projection * vec4(target_uv * 2.0 - 1.0, 1.0, 1.0);
    return normalize(mat3(globals.inv_view) * (view.xyz / view.w));
}

// Equirectangular look-up direction of a sky map (rows bottom-up, longitude from -z towards +x).
vec2 sky_map_uv(vec3 d)
{
    return vec2(atan(d.x, -d.z) / (2.0 * PI) + 0.5, 0.5 + asin(clamp(d.y, -1.0, 1.0)) / PI);
}

float luminance(vec3 c) { return dot(c, vec3(0.2126, 0.7152, 0.0722)); }

// The filmic curve and the sRGB transfer, for the post passes.
vec3 tone_map(vec3 c)
{
    c = filmic(c);
    return mix(c * 12.92, 1.055 * pow(c, vec3(1.0 / 2.4)) - 0.055, step(0.0031308, c));
}
