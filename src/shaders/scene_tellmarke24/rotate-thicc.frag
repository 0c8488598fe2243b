// First drop: thick stripes that turn an eighth on every beat and snap into place, crossed with
// square rings running outwards; the two patterns are combined by exclusive or. A fat beam in the
// highlight colour hits on the beat.
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 colour;

#include scene_tellmarke24/common.glsl

void main()
{
    vec2 size = target_size(uv);
    vec2 p = centred(uv, size);
    float beat = beat_now();
    float pixel = 1.0 / size.y;
    float pulse = beat_pulse(beat, 4.0);

    float turn = beat_step(beat, 10.0) * PI * 0.25;
    vec2 r = rotation(turn) * p * (1.0 - 0.08 * pulse);

    // Thick stripes, their distance to an edge in stripe units for smooth edges.
    float frequency = 4.0;
    float s = r.x * frequency;
    float stripe_d = (abs(fract(s) - 0.5) - 0.25) / frequency;
    float stripes = fill(stripe_d, pixel);

    // Square rings moving outwards, two per beat.
    float ring_coord = max(abs(r.x), abs(r.y)) * 5.0 - beat * 0.5;
    float ring_d = (abs(fract(ring_coord) - 0.5) - 0.25) / 5.0;
    float rings = fill(ring_d, pixel);

    float x = stripes + rings - 2.0 * stripes * rings;
    bool odd_bar = mod(floor(beat / 4.0), 2.0) > 0.5;
    vec3 a = odd_bar ? bg_col : main_col;
    vec3 b = odd_bar ? main_col : bg_col;
    vec3 c = mix(a, b, x);

    // The beam along the turned axis, thick on the beat.
    float beam_d = abs(r.y) - (0.03 + 0.09 * pulse);
    float beam = fill(beam_d, pixel);
    c = mix(c, mix(hl_col, silent_col, x * 0.4), beam);

    // A small ring of the quiet colour around the centre ties the layers together.
    float core_d = abs(length(p) - 0.07 - 0.03 * pulse) - 0.012;
    c = mix(c, silent_col, fill(core_d, pixel));
    colour = vec4(c, 1.0);
}
