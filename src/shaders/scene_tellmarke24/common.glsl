// What every section of the demo shares: the uniforms the scene sets on each section program,
// the beat clock and small helpers. Sections include this after declaring `uv`.
uniform float u_t;   // seconds into the music; 0 while it is not playing
uniform float u_bpm; // beats per minute of the music
uniform vec3 bg_col;
uniform vec3 main_col;
uniform vec3 hl_col;
uniform vec3 silent_col;

const float PI = 3.14159265;

float beat_now()
{
    return u_t * u_bpm / 60.0;
}

// 1 on the beat, falling off within it; `sharpness` sets how fast.
float beat_pulse(float beat, float sharpness)
{
    return exp(-fract(beat) * sharpness);
}

// Whole beats plus an eased step, so motion snaps to the beat and settles.
float beat_step(float beat, float sharpness)
{
    float f = fract(beat);
    return floor(beat) + 1.0 - exp(-f * sharpness) * (1.0 - f);
}

// The render target's size in pixels, from how fast `uv` changes across one pixel.
vec2 target_size(vec2 coord)
{
    return abs(1.0 / vec2(dFdx(coord.x), dFdy(coord.y)));
}

// Centred coordinates: y runs -0.5 to 0.5, x keeps the aspect.
vec2 centred(vec2 coord, vec2 size)
{
    return (coord - 0.5) * vec2(size.x / size.y, 1.0);
}

// Coverage of a shape from its signed distance, smoothed over `pixel` (one pixel in the same units).
float fill(float distance, float pixel)
{
    return clamp(0.5 - distance / pixel, 0.0, 1.0);
}

mat2 rotation(float angle)
{
    float c = cos(angle), s = sin(angle);
    return mat2(c, s, -s, c);
}

float hash12(vec2 p)
{
    vec3 q = fract(vec3(p.xyx) * 0.1031);
    q += dot(q, q.yzx + 33.33);
    return fract((q.x + q.y) * q.z);
}

vec2 hash22(vec2 p)
{
    vec3 q = fract(vec3(p.xyx) * vec3(0.1031, 0.1030, 0.0973));
    q += dot(q, q.yzx + 33.33);
    return fract((q.xx + q.yz) * q.zy);
}

float segment_distance(vec2 p, vec2 a, vec2 b)
{
    vec2 pa = p - a, ba = b - a;
    float h = clamp(dot(pa, ba) / dot(ba, ba), 0.0, 1.0);
    return length(pa - ba * h);
}
