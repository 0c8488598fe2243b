// First drop, second half: lines of big pixel letters that jump a letter per beat, each line its
// own way, combined by exclusive or with circles that grow out of the centre on the beat.
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 colour;

#include scene_tellmarke24/common.glsl
#include scene_tellmarke24/font.glsl

const int text_length = 16;
const int text[text_length] = int[](G_D, G_R, G_U, G_M, G_SPACE, G_A, G_N, G_D, G_SPACE, G_B, G_A, G_S, G_S, G_SPACE,
                                    G_SPACE, G_SPACE);
const int tempo_text[4] = int[](G_1, G_7, G_5, G_SPACE);

void main()
{
    vec2 size = target_size(uv);
    vec2 p = centred(uv, size);
    float beat = beat_now();
    float pulse = beat_pulse(beat, 3.0);

    // Letter cells: 4 x 6 font pixels each (a pixel of spacing right and below).
    float font_pixel = 1.0 / 42.0;
    vec2 f = p / font_pixel;
    float line = floor(f.y / 6.0);
    float direction = mod(line, 2.0) < 1.0 ? 1.0 : -1.0;
    float shift = floor(beat) * 4.0 * direction + line * 7.0;
    float fx = floor(f.x + shift);
    int letter = int(mod(floor(fx / 4.0), float(text_length)));
    ivec2 glyph_pixel = ivec2(int(mod(fx, 4.0)), 4 - int(mod(floor(f.y), 6.0)));
    bool tempo_line = mod(line, 3.0) < 0.5;
    int glyph = tempo_line ? tempo_text[letter & 3] : text[letter];
    float ink = float(glyph_bit(glyph, glyph_pixel));

    float rings = step(0.5, fract(length(p) * 3.0 - beat));
    float x = abs(ink - rings);

    vec3 c = mix(bg_col, main_col, x);
    // Letters of the tempo lines flash in the highlight colour on the beat.
    if (tempo_line && ink > 0.5)
        c = mix(c, hl_col, 0.4 + 0.6 * pulse);
    // A scan bar in the quiet colour sweeps down once per bar.
    float scan = fract(-beat / 4.0);
    float bar_d = abs(uv.y - scan) - 0.02;
    c = mix(c, silent_col, step(bar_d, 0.0) * 0.85);
    colour = vec4(c, 1.0);
}
