// Breakdown: a calm, lopsided composition. A large disc of the quiet colour sits off centre,
// a diagonal cut splits the frame at the golden ratio, halftone dots grow towards one corner,
// unevenly spaced lines drift, and a small highlight moon circles once every two bars.
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 colour;

#include scene_tellmarke24/common.glsl

void main()
{
    vec2 size = target_size(uv);
    vec2 p = centred(uv, size);
    float beat = beat_now();
    float pixel = 1.0 / size.y;
    float breath = beat_pulse(beat / 4.0, 2.0); // once a bar, slow

    vec3 c = bg_col;

    // The diagonal cut: the far side is dark.
    float cut = dot(p - vec2(0.118, 0.0), normalize(vec2(1.0, 0.62)));
    float dark = fill(-cut, pixel);
    c = mix(c, main_col, dark);

    // Halftone dots on the dark side, larger towards the lower right.
    vec2 grid = p * 36.0;
    vec2 dot_centre = floor(grid) + 0.5;
    float grow = clamp(length(dot_centre / 36.0 - vec2(0.9, -0.5)) * 1.1, 0.0, 1.0);
    float radius = 0.42 * (1.0 - grow) * (0.85 + 0.15 * breath);
    float dot_d = (length(grid - dot_centre) - radius) / 36.0;
    c = mix(c, silent_col * 0.55 + main_col * 0.45, fill(dot_d, pixel) * dark);

    // Lines at uneven heights drifting up a little each beat, only on the light side.
    float y = p.y + 0.5 + beat * 0.01;
    float lines = 0.0;
    for (int i = 0; i < 5; ++i) {
        float h = fract(0.13 + float(i) * 0.618034);
        float d = abs(fract(y - h + 0.5) - 0.5) - 0.003 * (1.0 + float(i & 1));
        lines = max(lines, fill(d, pixel));
    }
    c = mix(c, main_col, lines * (1.0 - dark) * 0.8);

    // The big disc, breathing with the bar, with a ring drawn a little outside it.
    vec2 disc_centre = vec2(-0.3, 0.08);
    float disc_r = 0.27 + 0.015 * breath;
    float disc_d = length(p - disc_centre) - disc_r;
    c = mix(c, silent_col, fill(disc_d, pixel));
    float ring_d = abs(disc_d - 0.035) - 0.004;
    c = mix(c, main_col, fill(ring_d, pixel));

    // The moon in the highlight colour orbiting the disc.
    float a = beat * PI * 0.25;
    vec2 moon = disc_centre + vec2(cos(a), sin(a)) * 0.36;
    float moon_d = length(p - moon) - 0.045;
    c = mix(c, hl_col, fill(moon_d, pixel));
    colour = vec4(c, 1.0);
}
