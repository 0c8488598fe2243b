// Outro: bubbles rising through the dark in two layers. Each bubble is a ring with a glint;
// on every beat a different handful of them swells and fills with the highlight colour.
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 colour;

#include scene_tellmarke24/common.glsl

// One layer of bubbles: returns (ring coverage, fill coverage, glint). A bubble stays inside its
// cell, so only the cell under the point is looked at.
vec3 bubbles(vec2 p, float scale, float speed, float beat, float pulse, float pixel, float seed)
{
    vec2 g = p * scale;
    // Each column rises at its own speed from its own start, so the grid does not show.
    float column = hash12(vec2(floor(g.x), seed));
    g.y -= beat * speed * (0.7 + 0.6 * column) + column * 10.0;
    vec2 id = floor(g);
    vec2 h = hash22(id + seed);
    vec2 centre = id + vec2(0.45 + 0.1 * h.x, 0.5);
    centre.x += 0.04 * sin(beat * 0.5 + h.y * 6.2831);
    float swell = step(0.82, fract(h.y * 7.0 + floor(beat) * 0.618034)) * pulse;
    float radius = 0.1 + 0.2 * h.y + 0.06 * swell;
    float d = length(g - centre) - radius;
    float px = pixel * scale;
    float glint_d = length(g - centre - vec2(-0.4, 0.4) * radius) - 0.18 * radius;
    return vec3(fill(abs(d) - 0.025, px), fill(d, px) * swell, fill(glint_d, px));
}

void main()
{
    vec2 size = target_size(uv);
    vec2 p = centred(uv, size);
    float beat = beat_now();
    float pixel = 1.0 / size.y;
    float pulse = beat_pulse(beat, 3.0);

    vec3 c = mix(main_col, mix(main_col, silent_col, 0.3), uv.y);

    vec3 far = bubbles(p, 9.0, 0.35, beat, pulse, pixel, 17.0);
    c = mix(c, mix(main_col, silent_col, 0.45), far.x);
    c = mix(c, mix(main_col, hl_col, 0.5), far.y);

    vec3 near = bubbles(p + vec2(0.05, 0.0), 4.5, 0.6, beat, pulse, pixel, 3.0);
    c = mix(c, hl_col, near.y * 0.85);
    c = mix(c, silent_col, near.x);
    c = mix(c, bg_col, near.z);
    colour = vec4(c, 1.0);
}
