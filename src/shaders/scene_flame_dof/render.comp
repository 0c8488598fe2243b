// A flame fractal in three dimensions with depth of field. Each invocation plays the chaos game:
// it picks one of four transforms per step (each an affine map followed by a blend of the
// classic flame variations), carries a colour index that drifts toward the chosen transform's
// colour, and after a few settling steps splats every point through a thin lens: the point is
// moved across the lens aperture by a sample of the unit disc, so points off the focal distance
// spread into discs while those on it stay sharp.
layout(local_size_x = 64) in;

layout(r32ui) uniform uimage2D img_r;
layout(r32ui) uniform uimage2D img_g;
layout(r32ui) uniform uimage2D img_b;
uniform sampler2D blue_noise_tex;

const vec3 CENTRE = vec3(-3.35, 0.0, 1.95); // in front of where the scene places the camera
const float SCALE = 0.9;
const int SETTLE = 12;
const int SPLATS = 180;
const float APERTURE = 0.06;  // lens radius, world units
const float FOCUS = 3.3;      // focal distance, world units
const float UNIT = 32.0;      // fixed-point scale of one splat's colour
const float PI = 3.14159265;

struct Transform {
    mat3 m;          // affine part, applied to (x, y, 1); z follows its own row below
    vec4 variations; // weights of linear, sinusoidal, spherical, swirl
    float colour;    // palette position
};

#include common/hash.glsl

float random01(inout uint state)
{
    state = hash_u(state);
    return float(state >> 8) * (1.0 / 16777216.0);
}

Transform transform(int i, float t)
{
    float a = 0.15 * sin(t * 0.25 + float(i));
    float c = cos(a), s = sin(a);
    mat3 spin = mat3(c, s, 0.0, -s, c, 0.0, 0.0, 0.0, 1.0);
    if (i == 0)
        return Transform(spin * mat3(0.56, -0.20, 0.0, 0.22, 0.55, 0.0, 0.35, 0.10, 1.0), vec4(0.7, 0.3, 0.0, 0.0), 0.0);
    if (i == 1)
        return Transform(spin * mat3(0.48, 0.30, 0.0, -0.31, 0.47, 0.0, -0.40, 0.25, 1.0), vec4(0.4, 0.0, 0.6, 0.0), 0.35);
    if (i == 2)
        return Transform(mat3(-0.40, 0.05, 0.0, -0.05, -0.42, 0.0, 0.05, -0.45, 1.0), vec4(0.5, 0.0, 0.0, 0.5), 0.7);
    return Transform(spin * mat3(0.30, -0.45, 0.0, 0.45, 0.30, 0.0, 0.10, 0.30, 1.0), vec4(0.2, 0.5, 0.0, 0.3), 1.0);
}

vec2 vary(vec2 p, vec4 w)
{
    float r2 = dot(p, p) + 1e-6;
    vec2 linear = p;
    vec2 sinusoidal = sin(p);
    vec2 spherical = p / r2;
    vec2 swirl = vec2(p.x * sin(r2) - p.y * cos(r2), p.x * cos(r2) + p.y * sin(r2));
    return w.x * linear + w.y * sinusoidal + w.z * spherical + w.w * swirl;
}

vec3 palette(float x)
{
    return vec3(0.5) + vec3(0.5, 0.45, 0.4) * cos(2.0 * PI * (vec3(1.0, 0.9, 0.8) * x + vec3(0.0, 0.15, 0.3)));
}

void splat(vec3 world, vec3 colour, vec2 disc)
{
    vec3 view = (globals.view * vec4(world, 1.0)).xyz;
    float depth = -view.z;
    if (depth <= 0.05)
        return;
    // Thin lens: the ray through the lens point meets the focal plane where the centre ray does.
    vec2 lens = disc * APERTURE;
    vec3 seen = vec3(view.xy - lens * (1.0 - depth / FOCUS) * 1.0, view.z);
    vec4 clip = globals.projection * vec4(seen, 1.0);
    vec2 ndc = clip.xy / clip.w;
    ivec2 size = imageSize(img_r);
    ivec2 pixel = ivec2((ndc * 0.5 + 0.5) * vec2(size));
    if (any(lessThan(pixel, ivec2(0))) || any(greaterThanEqual(pixel, size)))
        return;
    uvec3 amount = uvec3(colour * UNIT + 0.5);
    imageAtomicAdd(img_r, pixel, amount.r);
    imageAtomicAdd(img_g, pixel, amount.g);
    imageAtomicAdd(img_b, pixel, amount.b);
}

void main()
{
    uint id = gl_GlobalInvocationID.x;
    if (id >= 10200u)
        return;
    // Seeded from the invocation and the frame only, so a frame's picture is reproducible.
    uint state = hash_u(id * 9781u + uint(globals.frame) * 6271u + 1u);
    vec4 noise = texelFetch(blue_noise_tex, ivec2(id % 64u, (id / 64u) % 64u), 0);
    vec3 p = vec3(noise.xyz * 2.0 - 1.0);
    float colour_index = noise.w;
    float t = globals.time;
    for (int i = 0; i < SETTLE + SPLATS; ++i) {
        int k = int(random01(state) * 4.0) & 3;
        Transform tr = transform(k, t);
        vec3 affine = tr.m * vec3(p.xy, 1.0);
        p = vec3(vary(affine.xy, tr.variations), 0.6 * p.z + 0.35 * tr.colour - 0.2 + 0.15 * affine.x);
        colour_index = 0.5 * (colour_index + tr.colour);
        if (i < SETTLE)
            continue;
        // A uniform sample of the unit disc for the lens.
        float r = sqrt(random01(state));
        float a = 2.0 * PI * random01(state);
        vec3 world = CENTRE + vec3(p.x, p.y, p.z * 1.5) * SCALE;
        splat(world, palette(colour_index), r * vec2(cos(a), sin(a)));
    }
}
