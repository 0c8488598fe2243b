// A 3 x 5 bitmap font for the letters and digits the demo writes. A glyph is 15 bits, row by row
// from the top, the leftmost pixel of a row in the highest bit.
#define G_SPACE 0
#define G_A 1
#define G_B 2
#define G_D 3
#define G_E 4
#define G_H 5
#define G_K 6
#define G_M 7
#define G_N 8
#define G_O 9
#define G_P 10
#define G_R 11
#define G_S 12
#define G_U 13
#define G_1 14
#define G_5 15
#define G_7 16
#define G_T 17
#define G_L 18
#define G_4 19
#define G_2 20

const int font_glyphs[21] = int[](0, 11245, 27566, 27502, 31143, 23533, 23469, 24557, 27501, 31599, 27556,
                                  27565, 14478, 23407, 11415, 31118, 29330, 29842, 18727, 23497, 25255);

// 1 when pixel (x, y) of the glyph is set; y counts from the top row. Outside the 3 x 5 box: 0.
int glyph_bit(int glyph, ivec2 pixel)
{
    if (pixel.x < 0 || pixel.x > 2 || pixel.y < 0 || pixel.y > 4)
        return 0;
    return (font_glyphs[glyph] >> (14 - (pixel.y * 3 + pixel.x))) & 1;
}
