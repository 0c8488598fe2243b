// Intro: rows of chevrons that slide a step on every beat, neighbouring rows in opposite
// directions; a highlight runs diagonally through the field with the beat.
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 colour;

#include scene_tellmarke24/common.glsl

// Distance to a chevron pointing right, in a cell running -0.5 to 0.5.
float chevron(vec2 q, float thickness)
{
    q.y = abs(q.y);
    return segment_distance(q, vec2(-0.14, 0.28), vec2(0.16, 0.0)) - thickness;
}

void main()
{
    vec2 size = target_size(uv);
    vec2 p = centred(uv, size);
    float beat = beat_now();
    float pixel = 1.0 / size.y;

    // Denser rows as the intro builds; the rows keep their cell grid while sliding.
    float rows = beat < 32.0 ? 6.0 : 9.0;
    float cell = 1.0 / rows;
    float row = floor(p.y / cell);
    float direction = mod(row, 2.0) < 1.0 ? 1.0 : -1.0;
    float slide = beat_step(beat * (beat < 48.0 ? 0.5 : 1.0), 9.0) * 0.5 + row * 0.37;
    vec2 g = vec2(p.x / cell + direction * slide, p.y / cell);
    vec2 id = floor(g);
    vec2 q = fract(g) - 0.5;
    q.x *= direction;

    float pulse = beat_pulse(beat, 5.0);
    float d = chevron(q, 0.07 + 0.03 * pulse);
    float shadow = chevron(q - vec2(0.05, -0.05), 0.07);

    // The diagonal highlight: cells whose diagonal index matches the beat.
    float diagonal = mod(id.x * direction + row, 8.0);
    bool lit = abs(diagonal - mod(floor(beat), 8.0)) < 0.5;

    vec3 c = bg_col;
    float stripes = step(0.5, fract((p.x + p.y) * size.y / 12.0));
    c = mix(c, mix(bg_col, silent_col, 0.35), stripes * 0.5);
    c = mix(c, silent_col, fill(shadow, pixel / cell));
    vec3 arrow = lit ? mix(main_col, hl_col, 0.35 + 0.65 * pulse) : main_col;
    c = mix(c, arrow, fill(d, pixel / cell));
    colour = vec4(c, 1.0);
}
