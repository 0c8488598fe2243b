// Splats a Pickover attractor: every invocation starts from its own point of a 1200 x 1200 grid,
// follows the map a few steps to settle onto the attractor, then adds the colour of the next
// points (the sky map seen in the point's direction) into the three channel images.
layout(local_size_x = 16, local_size_y = 16) in;

layout(r32ui) uniform uimage2D img_r;
layout(r32ui) uniform uimage2D img_g;
layout(r32ui) uniform uimage2D img_b;
uniform sampler2D blue_noise_tex;
uniform sampler2D hdri_tex;

// In front of where the scene places the camera.
const vec3 CENTRE = vec3(-3.35, 0.0, 1.95);
const float SCALE = 0.8;
const int SETTLE = 12;
const int SPLATS = 3;
const float PI = 3.14159265;
// Fixed-point scale of one splat's colour in the integer images.
const float UNIT = 64.0;

vec3 pickover(vec3 p, vec4 k)
{
    return vec3(sin(k.x * p.y) - p.z * cos(k.y * p.x), p.z * sin(k.z * p.x) - cos(k.w * p.y), sin(p.x));
}

void splat(vec3 world, vec3 colour)
{
    vec4 clip = globals.projection * globals.view * vec4(world, 1.0);
    if (clip.w <= 0.0)
        return;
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
    uvec2 id = gl_GlobalInvocationID.xy;
    if (any(greaterThanEqual(id, uvec2(1200))))
        return;
    // The grid point, nudged by blue noise so neighbouring starts do not march in lockstep.
    vec4 noise = texelFetch(blue_noise_tex, ivec2(id) & 63, 0);
    vec2 start = (vec2(id) + noise.xy) / 1200.0 * 4.0 - 2.0;
    vec3 p = vec3(start, noise.z * 2.0 - 1.0);
    float t = globals.time;
    vec4 k = vec4(2.24 + 0.1 * sin(t * 0.3), 0.43, -0.65 + 0.08 * cos(t * 0.2), -2.43);
    for (int i = 0; i < SETTLE; ++i)
        p = pickover(p, k);
    for (int i = 0; i < SPLATS; ++i) {
        p = pickover(p, k);
        vec3 dir = normalize(p + vec3(0.0, 0.4, 0.0));
        vec2 uv = vec2(atan(dir.x, -dir.z) / (2.0 * PI) + 0.5, acos(clamp(dir.y, -1.0, 1.0)) / PI);
        vec3 colour = min(textureLod(hdri_tex, uv, 3.0).rgb, vec3(3.0)) * 0.6 + vec3(0.05);
        splat(CENTRE + p * SCALE, colour);
    }
}
