// Every phase of the cloud scenes, chosen by fi.y (fi.x is the frame number modulo 10000):
//   3: the density inputs (vox_texc: billows, detail, coverage),
//   0: the cloud volume (vox_tex: cover, transmittance toward the sun, toward the sky),
//   1: the clouds marched from the camera through the cloud volume into render_tex,
//   2: the picture: tone curve and a short temporal blend into out_tex, which the window shows.
// The volume phases refresh one slab of z-slices per frame in turn (the engine's first frame builds
// them whole, so the clouds are there from the start); the picture moves every frame because the
// march scrolls, folds and swells the clouds with time and the music's beat.
//
// A CPU rasteriser runs every statement of a program for every invocation of a dispatch, whichever
// way its branches go (a branch only masks the results), and every loop at least once. Both volume
// phases launch 256^3 invocations of this one program, so its cost is how much it holds outside
// loops: each phase reads its volume in a single place, inside a loop whose count the compiler
// cannot know (so it is not unrolled), and repeated work runs in those loops, which idle
// invocations leave after one pass. Slabs and wraps are masks and products, not divisions, which
// have no vector instruction there: the volumes are 256 voxels a side.
#include scene_vaskoren_2024_b/common.glsl
#include common/filmic.glsl
layout(local_size_x = 16, local_size_y = 16, local_size_z = 1) in;

// The scene binds these images to units 1 to 5 itself, the volumes layered.
layout(binding = 1, r11f_g11f_b10f) uniform image3D vox_tex;
layout(binding = 3, r11f_g11f_b10f) uniform image3D vox_texc;
layout(binding = 4, r11f_g11f_b10f) uniform image2D render_tex;
layout(binding = 5, r11f_g11f_b10f) uniform image2D out_tex;
uniform sampler3D vox_smp;
uniform sampler3D vox_smpc;
uniform vec2 sun_dir;
uniform float sun_intensity;
uniform float ti;
uniform ivec2 fi;

const int STEPS = 32;
const int SUN_STEPS = 4;
const float FAR = 140.0;
const float SUN_STRENGTH = 12.0;
// The cloud volume keeps cover above this floor: below it no coverage makes a cloud, and the
// small float format is finest near zero.
const float COVER_FLOOR = 0.6;

float beat_now() { return ti * BPM / 60.0; }

// Clouds swell on every beat and breathe over four bars.
float coverage_offset()
{
    float beat = beat_now();
    float kick = exp(-fract(beat) * 5.0);
    return 0.05 * kick + 0.06 * sin(beat * PI / 8.0);
}

// The part of the density that does not change with time, from the density inputs at height h of
// the layer: billows with rounded bases and tapering tops, raised by coverage, worn by detail.
float cover(vec3 c, float h)
{
    float profile = smoothstep(0.0, 0.15, h) * smoothstep(1.0, 0.5, h);
    return c.r * profile + 0.5 * c.b - 0.12 * c.g * (1.0 - h);
}

float density(float cover_value, float offset)
{
    return clamp((cover_value - 0.78 + offset) * 6.0, 0.0, 1.0);
}

bool refreshed(int z)
{
    int slab = fi.x & (SLABS - 1);
    int depth = imageSize(vox_tex).z;
    return fi.x == 1 || (z * SLABS >= slab * depth && z * SLABS < (slab + 1) * depth);
}

void density_phase(ivec3 cell, bool refresh)
{
    vec3 q = (vec3(cell) + 0.5) / vec3(imageSize(vox_texc));
    float billows = fbm(q, 4, refresh ? 3 : 0);
    float detail = value_noise(vec3(q.x * 32.0, q.y * 12.0, q.z * 32.0), 32);
    float coverage = value_noise(vec3(q.x * 2.0, 11.0, q.z * 2.0), 2);
    if (refresh)
        imageStore(vox_texc, cell, vec4(billows, detail, coverage, 0.0));
}

// The voxel's cover, and its transmittance toward the sun and straight up out of the layer, read
// voxel by voxel from the density inputs (unfiltered: the cloud volume is itself sampled smoothly).
// Read 0 is the voxel itself, reads 1 to SUN_STEPS step toward the sun to where its ray leaves the
// top, the last read is halfway to the top.
void light_phase(ivec3 cell, bool refresh)
{
    ivec3 size = imageSize(vox_texc);
    // Voxels per world unit differ across and up the layer.
    vec3 sun_cells = sun_direction(sun_dir) * vec3(size) / vec3(TILE, CLOUD_TOP - CLOUD_BOTTOM, TILE);
    float rise = float(size.y) - 0.5 - float(cell.y);
    float sun_dt = rise / max(sun_cells.y, 1e-3) / float(SUN_STEPS);
    float sky_dt = rise / (float(size.y) / (CLOUD_TOP - CLOUD_BOTTOM));
    float own = 0.0;
    float sun_depth = 0.0;
    float sky_density = 0.0;
    int reads = refresh ? SUN_STEPS + 2 : 0;
    for (int i = 0; i < reads; ++i) {
        vec3 s = vec3(cell);
        if (i > SUN_STEPS)
            s.y += 0.5 * rise;
        else
            s += sun_cells * (sun_dt * float(i));
        ivec3 c = ivec3(s);
        c.xz &= size.xz - 1;
        c.y = min(c.y, size.y - 1);
        float v = cover(texelFetch(vox_smpc, c, 0).rgb, (float(c.y) + 0.5) / float(size.y));
        if (i == 0)
            own = v;
        else if (i <= SUN_STEPS)
            sun_depth += density(v, 0.0);
        else
            sky_density = density(v, 0.0);
    }
    if (refresh)
        imageStore(vox_tex, cell, vec4(max(own - COVER_FLOOR, 0.0), exp(-sun_depth * sun_dt), exp(-sky_density * sky_dt), 0.0));
}

vec3 sky(vec3 dir, vec3 l)
{
    float up = clamp(dir.y, 0.0, 1.0);
    vec3 zenith = vec3(0.10, 0.24, 0.62);
    vec3 horizon = vec3(0.85, 0.72, 0.6);
    vec3 c = mix(horizon, zenith, sqrt(up));
    float cos_sun = max(dot(dir, l), 0.0);
    float glow = cos_sun * cos_sun;
    glow *= glow;
    glow *= glow * glow; // the twelfth power, without the logarithm and exponential of pow
    c += vec3(1.0, 0.75, 0.5) * (0.6 * glow + 30.0 * smoothstep(0.9993, 0.9998, cos_sun));
    if (dir.y < 0.0)
        c = mix(horizon, vec3(0.12, 0.13, 0.12), clamp(-dir.y * 6.0, 0.0, 1.0));
    return c;
}

float henyey_greenstein(float cos_theta, float g)
{
    float d = 1.0 + g * g - 2.0 * g * cos_theta;
    return (1.0 - g * g) / (4.0 * PI * d * sqrt(d));
}

void render_phase(ivec2 pixel)
{
    ivec2 size = imageSize(render_tex);
    vec2 ndc = (vec2(pixel) + 0.5) / vec2(size) * 2.0 - 1.0;
    vec4 view_point = globals.inv_projection * vec4(ndc, 1.0, 1.0);
    vec3 dir = normalize((globals.inv_view * vec4(view_point.xyz / view_point.w, 0.0)).xyz);
    vec3 origin = globals.camera_position;
    vec3 l = sun_direction(sun_dir);
    vec3 background = sky(dir, l);

    // Rays that never reach the layer take no steps.
    float up = max(dir.y, 1e-3);
    float t0 = (CLOUD_BOTTOM - origin.y) / up;
    float t1 = min((CLOUD_TOP - origin.y) / up, FAR);
    int steps = dir.y > 1e-3 && t1 > t0 ? STEPS : 0;

    float beat = beat_now();
    // The wind carries the clouds; on each bar the layer folds a little further around where the
    // ray enters it.
    vec2 wind = vec2(ti * 0.9, ti * 0.25);
    vec3 entry = origin + dir * t0;
    float warp = 0.04 + 0.03 * (1.0 - fract(beat / 4.0));
    vec3 fold = warp * vec3(sin(entry.z * 0.39 + beat * 0.2), 0.0, cos(entry.x * 0.43 - beat * 0.15));
    float offset = coverage_offset();
    float cos_theta = dot(dir, l);
    float ph = mix(henyey_greenstein(cos_theta, -0.2), henyey_greenstein(cos_theta, 0.6), 0.7);
    vec3 sun = vec3(1.0, 0.9, 0.8) * sun_intensity * SUN_STRENGTH;
    vec3 ambient = vec3(0.35, 0.45, 0.65);

    // Interleaved gradient noise per pixel and frame staggers the samples.
    float jitter = fract(52.9829189 * fract(dot(vec2(pixel) + float(fi.x & 63) * 5.588238, vec2(0.06711056, 0.00583715))));
    float dt = (t1 - t0) / float(STEPS);
    float transmittance = 1.0;
    vec3 light = vec3(0.0);
    for (int i = 0; i < steps && transmittance > 0.02; ++i) {
        vec3 p = origin + dir * (t0 + (float(i) + jitter) * dt);
        float h = (p.y - CLOUD_BOTTOM) / (CLOUD_TOP - CLOUD_BOTTOM);
        vec3 q = vec3((p.x - wind.x) / TILE, h, (p.z - wind.y) / TILE) + fold;
        vec3 v = textureLod(vox_smp, q, 0.0).rgb;
        float step_t = exp(-density(v.r + COVER_FLOOR, offset) * dt * 0.8);
        vec3 scattered = sun * v.g * ph + ambient * mix(0.3, 1.0, v.b);
        light += transmittance * (1.0 - step_t) * scattered;
        transmittance *= step_t;
    }
    float haze = exp(-max(t0, 0.0) * 0.01);
    vec3 c = background * transmittance + mix(background, light, haze) * (1.0 - transmittance);
    imageStore(render_tex, pixel, vec4(c, 0.0));
}

void post_phase(ivec2 pixel)
{
    ivec2 size = imageSize(out_tex);
    vec3 c = imageLoad(render_tex, pixel).rgb;
    // A square root in place of the 1/2.2 power: close, and far cheaper here.
    c = sqrt(filmic(c * 0.6));
    vec2 d = (vec2(pixel) + 0.5) / vec2(size) - 0.5;
    c *= 1.0 - 0.4 * dot(d, d);
    // Half of last frame's picture evens out the staggered samples.
    vec3 previous = imageLoad(out_tex, pixel).rgb;
    if (fi.x > 1)
        c = mix(previous, c, 0.5);
    imageStore(out_tex, pixel, vec4(c, 0.0));
}

void main()
{
    ivec3 cell = ivec3(gl_GlobalInvocationID);
    switch (fi.y) {
    case 3:
        if (all(lessThan(cell, imageSize(vox_texc))))
            density_phase(cell, refreshed(cell.z));
        break;
    case 0:
        if (all(lessThan(cell, imageSize(vox_tex))))
            light_phase(cell, refreshed(cell.z));
        break;
    case 1:
        if (all(lessThan(cell.xy, imageSize(render_tex))))
            render_phase(cell.xy);
        break;
    case 2:
        if (all(lessThan(cell.xy, imageSize(out_tex))))
            post_phase(cell.xy);
        break;
    }
}
