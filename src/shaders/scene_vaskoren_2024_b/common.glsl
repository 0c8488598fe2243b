// Shared by the cloud scenes' programs: the music's tempo, the layer of clouds in the world, the
// sun, and the tileable noise the volumes are made of.
#include common/value_noise.glsl

// The track's tempo: the clouds move on its beats.
const float BPM = 96.0;
const float CLOUD_BOTTOM = 4.0;
const float CLOUD_TOP = 14.0;
const float TILE = 64.0; // world units the volumes span across x and z before they repeat
const float PI = 3.14159265;
// The volumes are brought up to date one slab of z-slices per frame, in turn.
const int SLABS = 32;

vec3 sun_direction(vec2 sun_dir)
{
    // "sun dir" moves the sun away from where it rests, low in the south-east.
    return normalize(vec3(0.55 + sun_dir.x, 0.35, -0.6 + sun_dir.y));
}

// Octaves of value noise over a unit cube that tiles across x and z.
float fbm(vec3 q, int first_period, int octaves)
{
    float sum = 0.0;
    float amplitude = 0.5;
    float total = 0.0;
    int period = first_period;
    for (int o = 0; o < octaves; ++o) {
        sum += amplitude * value_noise(vec3(q.x * float(period), q.y * 4.0 + float(o) * 5.3, q.z * float(period)), period);
        total += amplitude;
        amplitude *= 0.5;
        period *= 2;
    }
    return sum / max(total, 1e-6);
}
