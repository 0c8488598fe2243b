#pragma once
// Radiance HDR (.hdr) decoding with a reader that checks every count against the bytes it holds, so
// a truncated or hostile file ends in an error instead of a hang or an overrun.
// decode_hdr returns RGB floats, bottom row first (the order GL uploads expect), or an empty image
// with the reason set. A picture larger than `image_max_texels` is refused before anything is
// allocated.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

struct HdrImage {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<float> texels; // width * height * 3
    std::string error;         // empty on success
};

HdrImage decode_hdr(std::span<const uint8_t> bytes);
// Also refuses, with the reason set, a file that cannot be read or decoded in the memory there is.
HdrImage load_hdr_file(const std::string& path);
