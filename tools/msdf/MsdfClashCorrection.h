// Finds and mends the places where a multi-channel distance field draws the wrong shape. The median
// of three channels keeps corners sharp, but where neighbouring texels disagree about which channels
// lie inside, the median of their interpolated channels can cross the outline far from any edge and
// leave specks or holes. Each texel also carries its true signed distance, so such places are found
// by sampling the drawn field between texels and comparing its side of the outline with the truth.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// One glyph box of a field. Values are encoded as the atlas stores them: 0.5 on the outline, rising
// by 1 over the distance range towards the inside, clamped to 0..1 and rounded to 8-bit steps.
struct MsdfField {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<float> channels;      // red, green, blue per texel, rows from the bottom
    std::vector<float> true_distance; // one per texel

    float& channel(int32_t x, int32_t y, int32_t c) { return channels[static_cast<size_t>(3 * (y * width + x) + c)]; }
    float channel(int32_t x, int32_t y, int32_t c) const
    {
        return channels[static_cast<size_t>(3 * (y * width + x) + c)];
    }
    float truth(int32_t x, int32_t y) const { return true_distance[static_cast<size_t>(y * width + x)]; }
};

// An encoded value as the 8-bit atlas holds it.
float quantize_distance(double encoded);

// The median of the bilinearly interpolated channels at (x, y), in texel units with texel (i, j)'s
// centre at (i, j): what the text shader reconstructs there.
float reconstructed_median(const MsdfField& field, double x, double y);

// Sets every channel of the texels behind a wrong reconstruction to the true distance, repeating
// until the field draws the right side everywhere more than a texel from the outline. Returns how
// many texels were changed. `range_texels` is the distance range in texels.
int32_t correct_msdf_clashes(MsdfField& field, double range_texels);
