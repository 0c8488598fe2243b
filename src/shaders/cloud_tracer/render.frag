// The clouds under the sky map: a march through the layer from the camera with single scattering
// of sunlight (transmittance from the cloud shadow map, or from the radiance cache when the
// shadow map is off), an optional Henyey-Greenstein phase, and an indirect term of sky light and
// light bounced inside the clouds. The march starts at a blue-noise offset per pixel.
#include cloud_tracer/common.glsl
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 colour;

uniform sampler3D vox_tex;
uniform sampler3D noise_tex;
uniform sampler2D blue_noise_tex;
uniform sampler2D hdri_tex;
uniform sampler2D bsm_tex;
uniform vec2 sun_dir;
uniform float sun_intensity;
uniform float cloud_density;
uniform vec3 cloud_colour;
uniform vec3 sun_colour; // already scaled by the intensity
uniform bool enable_bsm;
uniform bool enable_indirect;
uniform bool enable_henyey;

const int STEPS = 28;
const float FAR = 120.0;
// Sunlight is far stronger than the light of any one patch of sky.
const float SUN_STRENGTH = 14.0;
const vec3 GROUND_ALBEDO = vec3(0.07, 0.075, 0.05);

float henyey_greenstein(float cos_theta, float g)
{
    float d = 1.0 + g * g - 2.0 * g * cos_theta;
    return (1.0 - g * g) / (4.0 * PI * d * sqrt(d));
}

float phase(float cos_theta)
{
    if (!enable_henyey)
        return 1.0 / (4.0 * PI);
    // A strong forward lobe for the silver lining and a weak back lobe.
    return mix(henyey_greenstein(cos_theta, -0.25), henyey_greenstein(cos_theta, 0.65), 0.7);
}

float shadow_map_transmittance(vec3 p)
{
    vec4 t = textureLod(bsm_tex, p.xz / TILE, 0.0);
    float k = clamp(layer_height(p) * 4.0 - 0.5, 0.0, 3.0);
    int i = int(floor(k));
    float f = k - float(i);
    return mix(t[i], t[min(i + 1, 3)], f);
}

vec3 sky(vec3 dir)
{
    return textureLod(hdri_tex, sky_uv(dir), 0.0).rgb;
}

// Sky light averaged over the upper hemisphere from blurred samples; each is capped so a sun
// painted into the map does not light the clouds a second time.
vec3 sky_ambient()
{
    const vec3 dirs[5] = vec3[](vec3(0.0, 1.0, 0.0), vec3(0.8, 0.6, 0.0), vec3(-0.8, 0.6, 0.0),
                                vec3(0.0, 0.6, 0.8), vec3(0.0, 0.6, -0.8));
    vec3 sum = vec3(0.0);
    for (int i = 0; i < 5; ++i)
        sum += min(textureLod(hdri_tex, sky_uv(dirs[i]), 5.0).rgb, vec3(2.0));
    return sum / 5.0;
}

// Sun transmittance through the layer above a point below the layer's base.
float ground_shadow(vec3 p, vec3 l)
{
    vec3 base = p + l * ((CLOUD_BOTTOM + 0.01 - p.y) / l.y);
    if (enable_bsm)
        return shadow_map_transmittance(base);
    vec4 cache = textureLod(vox_tex, volume_coord(base), 0.0);
    return cache.a > 0.0 ? cache.r : 1.0;
}

void main()
{
    vec2 ndc = uv * 2.0 - 1.0;
    vec4 view_point = globals.inv_projection * vec4(ndc, 1.0, 1.0);
    vec3 dir = normalize((globals.inv_view * vec4(view_point.xyz / view_point.w, 0.0)).xyz);
    vec3 origin = globals.camera_position;

    vec3 l = sun_direction(sun_dir);
    float cos_theta = dot(dir, l);
    // Light from the sky and the ground that reaches the inside of a cloud, averaged over directions.
    vec3 ambient = sky_ambient();
    vec3 background;
    if (dir.y < 0.0) {
        // Flat ground at height 0 with the clouds' shadows on it, fading into the horizon's haze.
        float t = -origin.y / dir.y;
        vec3 p = origin + dir * t;
        vec3 lit = GROUND_ALBEDO * (sun_colour * SUN_STRENGTH / PI * l.y * ground_shadow(p, l) + ambient);
        background = mix(sky(vec3(dir.x, 0.0, dir.z)), lit, exp(-t * 0.015));
    } else {
        background = sky(dir);
        // The sun's disc, so the forward lobe has something to glow around.
        background += sun_colour * 40.0 * smoothstep(0.9995, 0.9999, cos_theta);
    }

    vec2 span = layer_span(origin, dir, FAR);
    if (span.y <= span.x) {
        colour = vec4(background, 1.0);
        return;
    }

    float ph = phase(cos_theta);

    ivec2 pixel = ivec2(gl_FragCoord.xy);
    float jitter = fract(texelFetch(blue_noise_tex, pixel & 63, 0).r + 0.618034 * float(globals.frame & 63));
    float dt = (span.y - span.x) / float(STEPS);
    float transmittance = 1.0;
    vec3 light = vec3(0.0);
    for (int i = 0; i < STEPS && transmittance > 0.01; ++i) {
        vec3 p = origin + dir * (span.x + (float(i) + jitter) * dt);
        float density = density_at(noise_tex, p, cloud_density);
        if (density <= 0.0)
            continue;
        // The cache is read only when it is the light source: it costs a volume read per step.
        vec4 cache = enable_bsm ? vec4(0.0) : textureLod(vox_tex, volume_coord(p), 0.0);
        bool cached = cache.a > 0.0;
        float sun_t = enable_bsm ? shadow_map_transmittance(p) : cache.r;
        vec3 scattered = sun_colour * SUN_STRENGTH * sun_t * ph;
        if (enable_indirect) {
            // Without the cache, sky visibility grows toward the top and the bounce follows the sun.
            float sky_v = cached ? cache.g : mix(0.25, 1.0, layer_height(p));
            float bounce = cached ? cache.b : 0.5 * sun_t;
            scattered += ambient * sky_v + sun_colour * bounce * 0.6;
        }
        // Energy-conserving step of a medium with albedo one.
        float step_t = exp(-density * dt);
        light += transmittance * (1.0 - step_t) * scattered * cloud_colour;
        transmittance *= step_t;
    }
    // Far clouds fade into the haze of the sky.
    float haze = exp(-span.x * 0.012);
    vec3 result = background * transmittance + light * haze + background * (1.0 - transmittance) * (1.0 - haze);
    colour = vec4(result, 1.0);
}
