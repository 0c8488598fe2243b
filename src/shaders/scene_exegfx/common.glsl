// Shared by the splat scene's stages: the image units the scene binds itself every frame, hashing,
// and the orbiting camera that projects the 3D point sets onto the window.
uniform vec2 res;

// Three unsigned accumulators the splat stages add into (red, green and blue density, or depth and
// shade in the lit variant); cleared at the start of every frame.
layout(binding = 6, r32ui) uniform coherent uimage2D splat_img;
layout(binding = 7, r32ui) uniform coherent uimage2D splat_img_b;
layout(binding = 5, r32ui) uniform coherent uimage2D splat_img_c;

#include common/hash.glsl

float hash_f(uint x)
{
    return float(hash_u(x) >> 8) / 16777216.0;
}

mat3 rotate_y(float a)
{
    float c = cos(a), s = sin(a);
    return mat3(c, 0.0, -s, 0.0, 1.0, 0.0, s, 0.0, c);
}

mat3 rotate_x(float a)
{
    float c = cos(a), s = sin(a);
    return mat3(1.0, 0.0, 0.0, 0.0, c, s, 0.0, -s, c);
}

// A camera circling the origin at `distance`, looking at it, with the engine camera's field of view.
// Returns the pixel in xy and the distance along the view in z (negative behind the camera).
vec3 project(vec3 p, float distance)
{
    vec3 v = rotate_x(0.35) * (rotate_y(globals.time * 0.3) * p);
    float z = distance - v.z;
    float scale = 0.5 * res.y / tan(max(globals.fov, 0.05));
    return vec3(res * 0.5 + v.xy * scale / max(z, 1e-3), z);
}

bool on_screen(vec3 q)
{
    return q.z > 0.05 && q.x >= 0.0 && q.y >= 0.0 && q.x < res.x && q.y < res.y;
}

// Adds a colour of whole units to the three density images.
void splat_colour(vec3 q, uvec3 colour)
{
    if (!on_screen(q))
        return;
    ivec2 pixel = ivec2(q.xy);
    imageAtomicAdd(splat_img, pixel, colour.r);
    imageAtomicAdd(splat_img_b, pixel, colour.g);
    imageAtomicAdd(splat_img_c, pixel, colour.b);
}

vec3 palette_colour(float t)
{
    return 0.5 + 0.5 * cos(6.2831 * (t + vec3(0.0, 0.33, 0.67)));
}

// Colour of a parameter along a palette, in whole units of up to 16.
uvec3 palette(float t)
{
    return uvec3(round(palette_colour(t) * 15.0)) + 1u;
}

// Two atomics a point instead of three: a count, and the sum of the points' palette parameters
// (0 to 1 in 1/256 steps) from which the pixel's colour is the palette at their mean.
void splat_palette(vec3 q, float t)
{
    if (!on_screen(q))
        return;
    ivec2 pixel = ivec2(q.xy);
    imageAtomicAdd(splat_img, pixel, 1u);
    imageAtomicAdd(splat_img_b, pixel, uint(clamp(t, 0.0, 1.0) * 255.0));
}

vec3 tone_map_palette(ivec2 pixel, float gain)
{
    float count = float(imageLoad(splat_img, pixel).r);
    if (count == 0.0)
        return vec3(0.0);
    float mean = float(imageLoad(splat_img_b, pixel).r) / (255.0 * count);
    float area = res.x * res.y / (1280.0 * 720.0);
    return palette_colour(mean) * (1.0 - exp(-count * gain * area));
}

// Density of the three images as a colour, brightness kept alike over window sizes.
vec3 tone_map_density(ivec2 pixel, float gain)
{
    vec3 d = vec3(imageLoad(splat_img, pixel).r, imageLoad(splat_img_b, pixel).r, imageLoad(splat_img_c, pixel).r);
    float area = res.x * res.y / (1280.0 * 720.0);
    return 1.0 - exp(-d * gain * area);
}
