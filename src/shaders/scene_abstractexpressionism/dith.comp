// Ink dots at half the window's size from the strokes' brightness, in three steps:
//   iter 0, one thread a pixel of the window (those beyond the half size stop): ordered dithering
//           with an 8 x 8 Bayer matrix; "error_tex" keeps what each dot got wrong.
//   iter 1, one thread a tile of "dith_rep" x "dith_rep" texels: Floyd-Steinberg diffusion of
//           that error inside the tile (serpentine rows), flipping dots where the carried error
//           passes a half; what cannot leave the tile stays in "error_tex".
//   iter 2, the same over tiles shifted by half a tile, so error held at the first tiles' seams
//           is spread across them.
// Dot values: 1 paper, 0 ink.
layout(local_size_x = 8, local_size_y = 8) in;
#include scene_abstractexpressionism/common.glsl

uniform sampler2D input_tex;
uniform int iter;
uniform int dith_rep;
layout(r32f) uniform coherent image2D error_tex;
layout(r32f) uniform coherent image2D output_tex;

const float bayer[64] = float[](0, 32, 8, 40, 2, 34, 10, 42, 48, 16, 56, 24, 50, 18, 58, 26, 12, 44, 4, 36, 14, 46,
                                6, 38, 60, 28, 52, 20, 62, 30, 54, 22, 3, 35, 11, 43, 1, 33, 9, 41, 51, 19, 59, 27,
                                49, 17, 57, 25, 15, 47, 7, 39, 13, 45, 5, 37, 63, 31, 55, 23, 61, 29, 53, 21);

void add_error(ivec2 texel, ivec2 lo, ivec2 hi, float amount)
{
    if (all(greaterThanEqual(texel, lo)) && all(lessThan(texel, hi)))
        imageStore(error_tex, texel, vec4(imageLoad(error_tex, texel).r + amount));
}

void diffuse_tile(ivec2 lo, ivec2 hi)
{
    for (int y = lo.y; y < hi.y; ++y) {
        bool leftwards = ((y - lo.y) & 1) == 1;
        int dir = leftwards ? -1 : 1;
        for (int i = 0; i < hi.x - lo.x; ++i) {
            ivec2 t = ivec2(leftwards ? hi.x - 1 - i : lo.x + i, y);
            float e = imageLoad(error_tex, t).r;
            float dot_value = imageLoad(output_tex, t).r;
            if (e > 0.5 && dot_value < 0.5) {
                dot_value = 1.0;
                e -= 1.0;
            } else if (e < -0.5 && dot_value > 0.5) {
                dot_value = 0.0;
                e += 1.0;
            }
            imageStore(output_tex, t, vec4(dot_value));
            // Error that would leave the tile stays here.
            bool right_in = t.x + dir >= lo.x && t.x + dir < hi.x;
            bool below_in = y + 1 < hi.y;
            float kept = e;
            if (right_in) {
                add_error(t + ivec2(dir, 0), lo, hi, e * 7.0 / 16.0);
                kept -= e * 7.0 / 16.0;
            }
            if (below_in) {
                add_error(t + ivec2(-dir, 1), lo, hi, e * 3.0 / 16.0);
                add_error(t + ivec2(0, 1), lo, hi, e * 5.0 / 16.0);
                add_error(t + ivec2(dir, 1), lo, hi, e * 1.0 / 16.0);
                kept -= e * 9.0 / 16.0;
                bool back_in = t.x - dir >= lo.x && t.x - dir < hi.x;
                bool ahead_in = t.x + dir >= lo.x && t.x + dir < hi.x;
                kept += back_in ? 0.0 : e * 3.0 / 16.0;
                kept += ahead_in ? 0.0 : e * 1.0 / 16.0;
            }
            imageStore(error_tex, t, vec4(kept));
        }
    }
}

void main()
{
    ivec2 size = imageSize(output_tex);
    ivec2 id = ivec2(gl_GlobalInvocationID.xy);
    if (iter == 0) {
        if (id.x >= size.x || id.y >= size.y)
            return;
        vec2 uv = (vec2(id) + 0.5) / vec2(size);
        float value = clamp(luminance(texture(input_tex, uv).rgb) * 1.2, 0.0, 1.0);
        float threshold = (bayer[(id.y & 7) * 8 + (id.x & 7)] + 0.5) / 64.0;
        float dot_value = value > threshold ? 1.0 : 0.0;
        imageStore(output_tex, id, vec4(dot_value));
        imageStore(error_tex, id, vec4(value - dot_value));
        return;
    }
    ivec2 shift = iter == 2 ? ivec2(dith_rep / 2) : ivec2(0);
    ivec2 lo = id * dith_rep - shift;
    if (lo.x >= size.x || lo.y >= size.y)
        return;
    diffuse_tile(max(lo, ivec2(0)), min(lo + dith_rep, size));
}
