#pragma once
// PNG pictures of the kind most tools write (8-bit RGB or RGBA, not interlaced, no palette and no
// transparency chunk), decoded with libdeflate: more than twice as fast as stb_image, whose inflate
// dominates the load of a model's embedded pictures. Anything else, and any damage, is left to
// stb_image, so a file decodes to the same texels or fails the same way whichever path takes it.

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>

struct PlainPng {
    int32_t width = 0;
    int32_t height = 0;
    int32_t channels = 0; // 3 or 4
    // Rows top to bottom, tightly packed; null when the picture is not plain or does not decode.
    std::unique_ptr<uint8_t, decltype(&std::free)> pixels{nullptr, &std::free};
};

// The size and channel count a plain picture's header declares; all zero when the bytes do not begin
// like a plain PNG. Nothing past the header is looked at.
struct PlainPngHeader {
    int32_t width = 0;
    int32_t height = 0;
    int32_t channels = 0; // 3 or 4
};
PlainPngHeader read_plain_png_header(std::span<const uint8_t> bytes);

// `max_texels` bounds the picture before anything is allocated for it.
PlainPng decode_plain_png(std::span<const uint8_t> bytes, int64_t max_texels);
