// Every phase of the cloud scenes, chosen by fi.y (fi.x is the frame number modulo 10000):
//   3: the density volume (vox_texc: billows, detail, coverage) and the drift field (vox_texb),
//   0: the light volume (vox_tex: transmittance toward the sun and toward the sky),
//   1: the clouds marched from the camera into render_tex,
//   2: the picture: tone curve and a short temporal blend into out_tex, which the window shows.
// The volume phases refresh one slab of z-slices per frame in turn; the picture moves every frame
// because the march scrolls, warps and swells the clouds with time and the music's beat.
#include scene_vaskoren_2024_b/common.glsl
layout(local_size_x = 16, local_size_y = 16, local_size_z = 1) in;

// The scene binds these images to units 1 to 5 itself, the volumes layered.
layout(binding = 1, r11f_g11f_b10f) uniform image3D vox_tex;
layout(binding = 2, r11f_g11f_b10f) uniform image3D vox_texb;
layout(binding = 3, r11f_g11f_b10f) uniform image3D vox_texc;
layout(binding = 4, r11f_g11f_b10f) uniform image2D render_tex;
layout(binding = 5, r11f_g11f_b10f) uniform image2D out_tex;
uniform sampler3D vox_smp;
uniform sampler3D vox_smpb;
uniform sampler3D vox_smpc;
uniform vec2 sun_dir;
uniform float sun_intensity;
uniform float ti;
uniform ivec2 fi;

const int STEPS = 32;
const float FAR = 140.0;
const float SUN_STRENGTH = 12.0;

float beat_now() { return ti * BPM / 60.0; }

// Clouds swell on every beat and breathe over four bars.
float coverage_offset()
{
    float beat = beat_now();
    float kick = exp(-fract(beat) * 5.0);
    return 0.05 * kick + 0.06 * sin(beat * PI / 8.0);
}

// Density from the density volume's billows and coverage at height h of the layer.
float shape(vec3 c, float h)
{
    float profile = smoothstep(0.0, 0.15, h) * smoothstep(1.0, 0.5, h);
    float s = c.r * profile - (0.78 - 0.5 * c.b - coverage_offset()) - 0.12 * c.g * (1.0 - h);
    return clamp(s * 6.0, 0.0, 1.0);
}

bool in_slab(int z)
{
    return z / (imageSize(vox_tex).z / SLABS) == fi.x % SLABS;
}

void density_phase(ivec3 cell)
{
    vec3 q = (vec3(cell) + 0.5) / vec3(imageSize(vox_texc));
    float billows = fbm(q, 4, 3);
    float detail = value_noise(vec3(q.x * 32.0, q.y * 12.0, q.z * 32.0), 32);
    float coverage = value_noise(vec3(q.x * 2.0, 11.0, q.z * 2.0), 2);
    imageStore(vox_texc, cell, vec4(billows, detail, coverage, 0.0));
    vec3 drift = vec3(value_noise(vec3(q.x * 4.0, q.y * 2.0, q.z * 4.0), 4),
                      value_noise(vec3(q.x * 4.0, q.y * 2.0 + 9.0, q.z * 4.0), 4),
                      value_noise(vec3(q.x * 4.0, q.y * 2.0 + 17.0, q.z * 4.0), 4));
    imageStore(vox_texb, cell, vec4(drift, 0.0));
}

// Transmittance from a voxel out of the top of the layer, stepping voxel by voxel through the
// density volume (unfiltered loads: the light volume is itself sampled smoothly afterwards).
float march_volume(ivec3 cell, vec3 dir, int steps)
{
    ivec3 size = imageSize(vox_texc);
    // Voxels per world unit differ across and up the layer.
    vec3 step_cells = dir * vec3(size) / vec3(TILE, CLOUD_TOP - CLOUD_BOTTOM, TILE);
    float exit_t = (float(size.y) - 0.5 - float(cell.y)) / max(step_cells.y, 1e-3);
    float dt = exit_t / float(steps);
    float depth = 0.0;
    for (int i = 1; i <= steps; ++i) {
        vec3 s = vec3(cell) + step_cells * float(i) * dt;
        ivec3 c = ivec3(s);
        c.xz = (c.xz % size.xz + size.xz) % size.xz;
        c.y = min(c.y, size.y - 1);
        depth += shape(texelFetch(vox_smpc, c, 0).rgb, (float(c.y) + 0.5) / float(size.y));
    }
    return exp(-depth * dt);
}

void light_phase(ivec3 cell)
{
    float sun_t = march_volume(cell, sun_direction(sun_dir), 4);
    float sky_t = march_volume(cell, vec3(0.0, 1.0, 0.0), 1);
    imageStore(vox_tex, cell, vec4(sun_t, sky_t, 0.0, 0.0));
}

vec3 sky(vec3 dir, vec3 l)
{
    float up = clamp(dir.y, 0.0, 1.0);
    vec3 zenith = vec3(0.10, 0.24, 0.62);
    vec3 horizon = vec3(0.85, 0.72, 0.6);
    vec3 c = mix(horizon, zenith, pow(up, 0.5));
    float cos_sun = max(dot(dir, l), 0.0);
    c += vec3(1.0, 0.75, 0.5) * (0.6 * pow(cos_sun, 12.0) + 30.0 * smoothstep(0.9993, 0.9998, cos_sun));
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

    if (dir.y <= 1e-3) {
        imageStore(render_tex, pixel, vec4(background, 0.0));
        return;
    }
    float t0 = (CLOUD_BOTTOM - origin.y) / dir.y;
    float t1 = min((CLOUD_TOP - origin.y) / dir.y, FAR);
    if (t1 <= t0) {
        imageStore(render_tex, pixel, vec4(background, 0.0));
        return;
    }

    float beat = beat_now();
    // The wind carries the clouds; on each bar the drift field folds them a little further.
    vec2 wind = vec2(ti * 0.9, ti * 0.25);
    float warp = 0.02 + 0.015 * (1.0 - fract(beat / 4.0));
    float cos_theta = dot(dir, l);
    float ph = mix(henyey_greenstein(cos_theta, -0.2), henyey_greenstein(cos_theta, 0.6), 0.7);
    vec3 sun = vec3(1.0, 0.9, 0.8) * sun_intensity * SUN_STRENGTH;
    vec3 ambient = vec3(0.35, 0.45, 0.65);

    // Interleaved gradient noise per pixel and frame staggers the samples.
    float jitter = fract(52.9829189 * fract(dot(vec2(pixel) + float(fi.x % 64) * 5.588238, vec2(0.06711056, 0.00583715))));
    float dt = (t1 - t0) / float(STEPS);
    // One fold per ray from the drift field where the ray enters the layer: volume reads are the
    // march's cost.
    vec3 entry = origin + dir * t0;
    vec3 fold = (textureLod(vox_smpb, vec3((entry.x - wind.x) / TILE * 0.5, 0.5, (entry.z - wind.y) / TILE * 0.5), 0.0).rgb - 0.5) * warp * 4.0;
    float transmittance = 1.0;
    vec3 light = vec3(0.0);
    for (int i = 0; i < STEPS && transmittance > 0.02; ++i) {
        vec3 p = origin + dir * (t0 + (float(i) + jitter) * dt);
        float h = (p.y - CLOUD_BOTTOM) / (CLOUD_TOP - CLOUD_BOTTOM);
        vec3 q = vec3((p.x - wind.x) / TILE, h, (p.z - wind.y) / TILE);
        q += fold;
        float density = shape(textureLod(vox_smpc, q, 0.0).rgb, h);
        if (density <= 0.0)
            continue;
        vec2 lit = textureLod(vox_smp, q, 0.0).rg;
        vec3 scattered = sun * lit.r * ph + ambient * mix(0.3, 1.0, lit.g);
        float step_t = exp(-density * dt * 0.8);
        light += transmittance * (1.0 - step_t) * scattered;
        transmittance *= step_t;
    }
    float haze = exp(-t0 * 0.01);
    vec3 c = background * transmittance + mix(background, light, haze) * (1.0 - transmittance);
    imageStore(render_tex, pixel, vec4(c, 0.0));
}

vec3 filmic(vec3 x)
{
    return clamp((x * (2.51 * x + 0.03)) / (x * (2.43 * x + 0.59) + 0.14), 0.0, 1.0);
}

void post_phase(ivec2 pixel)
{
    ivec2 size = imageSize(out_tex);
    vec3 c = imageLoad(render_tex, pixel).rgb;
    c = pow(filmic(c * 0.6), vec3(1.0 / 2.2));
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
    // Work groups are one z-slice deep, so a whole group leaves together outside this frame's slab.
    if ((fi.y == 3 || fi.y == 0) && !in_slab(cell.z))
        return;
    switch (fi.y) {
    case 3:
        if (all(lessThan(cell, imageSize(vox_texc))))
            density_phase(cell);
        break;
    case 0:
        if (all(lessThan(cell, imageSize(vox_tex))))
            light_phase(cell);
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
