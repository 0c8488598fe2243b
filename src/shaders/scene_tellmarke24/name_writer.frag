// Writes the names bitmap once: 18 x 10 integer texels, the track's title in two lines of the
// 3 x 5 font. 1 marks the first line's pixels, 2 the second line's, 0 is empty.
layout(location = 0) out int name_value;

#include scene_tellmarke24/font.glsl

const int line_top[4] = int[](G_P, G_E, G_A, G_K);
const int line_bottom[4] = int[](G_H, G_O, G_U, G_R);

void main()
{
    ivec2 texel = ivec2(gl_FragCoord.xy);
    int row_from_top = 9 - texel.y;
    int line = row_from_top / 5;
    int x = texel.x - 1;
    int letter = x / 4;
    name_value = 0;
    if (x < 0 || letter > 3)
        return;
    int glyph = line == 0 ? line_top[letter] : line_bottom[letter];
    if (glyph_bit(glyph, ivec2(x - letter * 4, row_from_top - line * 5)) == 1)
        name_value = line + 1;
}
