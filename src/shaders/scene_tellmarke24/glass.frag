// Second drop: the names bitmap as a wall of tiles seen through fluted glass. Each vertical flute
// mirrors and magnifies the strip behind it, a little differently for red, green and blue; the
// flutes slide half a flute per beat and bulge on the kick.
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 colour;

#include scene_tellmarke24/common.glsl

uniform isampler2D tex; // the names bitmap: 0 empty, 1 and 2 the two lines

const ivec2 names_size = ivec2(18, 10);

// The tiles of the wall behind the glass at centred position q: rgb their colour, a coverage.
vec4 tiles(vec2 q, float pixel)
{
    const float tile = 0.09;
    vec2 g = q / tile + vec2(names_size) * 0.5;
    ivec2 cell = ivec2(floor(g));
    if (any(lessThan(cell, ivec2(0))) || any(greaterThanEqual(cell, names_size)))
        return vec4(0.0);
    int value = texelFetch(tex, cell, 0).r;
    vec2 k = abs(fract(g) - 0.5) - 0.34;
    float d = (length(max(k, 0.0)) + min(max(k.x, k.y), 0.0) - 0.08) * tile;
    vec3 ink = value == 1 ? hl_col : value == 2 ? main_col : mix(bg_col, silent_col, 0.5);
    return vec4(ink, fill(d, pixel));
}

void main()
{
    vec2 size = target_size(uv);
    vec2 p = centred(uv, size);
    float beat = beat_now();
    float pixel = 1.0 / size.y;
    float pulse = beat_pulse(beat, 4.0);

    float flute = 1.0 / 15.0;
    float x = p.x / flute + beat_step(beat, 8.0) * 0.5;
    float f = fract(x) - 0.5; // -0.5 to 0.5 across one flute
    float strength = 0.8 + 0.5 * pulse;

    // The wall: stripes behind, tiles in front, seen through the flute with a colour fringe.
    vec2 q = p * (1.0 - 0.03 * pulse) - vec2(f * flute * strength, 0.0);
    float stripe = step(0.5, fract((q.x - q.y) * 18.0 + beat * 0.5));
    vec3 c = mix(bg_col, silent_col, 0.25 + 0.2 * stripe);
    vec4 red = tiles(q - vec2(f * flute * 0.12, 0.0), pixel);
    vec4 green = tiles(q, pixel);
    vec4 blue = tiles(q + vec2(f * flute * 0.12, 0.0), pixel);
    c = vec3(mix(c.r, red.r, red.a), mix(c.g, green.g, green.a), mix(c.b, blue.b, blue.a));

    // Shading across the flute and a bright rim where two flutes meet.
    c *= 0.86 + 0.18 * (1.0 - 4.0 * f * f);
    float rim = fill(0.5 - abs(f) - 0.04, 1.0 / (size.y * flute));
    c = mix(c, bg_col, (1.0 - rim) * 0.3);
    colour = vec4(c, 1.0);
}
