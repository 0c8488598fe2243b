// What every cloud-tracer pass agrees on: where the cloud layer lies in the world, how a world
// point maps into the 128^3 volumes, where the sun is, and the density of the clouds.

// The layer spans these heights; the volumes repeat (mirrored) every TILE units across x and z.
const float CLOUD_BOTTOM = 5.0;
const float CLOUD_TOP = 13.0;
const float TILE = 48.0;
const float PI = 3.14159265;

// "sun dir" tilts the sun away from the zenith: (0, 0) is straight overhead.
vec3 sun_direction(vec2 sun_dir)
{
    return normalize(vec3(sun_dir.x, 0.45, sun_dir.y));
}

// Height within the layer, 0 at its base and 1 at its top.
float layer_height(vec3 p)
{
    return (p.y - CLOUD_BOTTOM) / (CLOUD_TOP - CLOUD_BOTTOM);
}

vec3 volume_coord(vec3 p)
{
    return vec3(p.x / TILE, layer_height(p), p.z / TILE);
}

// The noise volume holds the shaped density in .r; "cloud density" scales it.
float density_at(sampler3D noise_tex, vec3 p, float cloud_density)
{
    float h = layer_height(p);
    if (h <= 0.0 || h >= 1.0)
        return 0.0;
    return textureLod(noise_tex, volume_coord(p), 0.0).r * cloud_density;
}

// Distances along the ray where it is inside the layer; empty when t.y <= t.x.
vec2 layer_span(vec3 origin, vec3 dir, float far_limit)
{
    if (abs(dir.y) < 1e-4)
        return (origin.y > CLOUD_BOTTOM && origin.y < CLOUD_TOP) ? vec2(0.0, far_limit) : vec2(0.0);
    float a = (CLOUD_BOTTOM - origin.y) / dir.y;
    float b = (CLOUD_TOP - origin.y) / dir.y;
    vec2 t = vec2(max(min(a, b), 0.0), min(max(a, b), far_limit));
    return t;
}

// Equirectangular look-up of the sky map: longitude 0 looks down -z, the top row is straight up.
vec2 sky_uv(vec3 dir)
{
    return vec2(atan(dir.x, -dir.z) / (2.0 * PI) + 0.5, acos(clamp(dir.y, -1.0, 1.0)) / PI);
}
