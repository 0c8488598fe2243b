#pragma once
// Pictures embedded in a model file (PNG or JPEG bytes inside the ".glb"): plain PNGs decoded by our
// own fast path, everything else by stb_image.

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>

struct aiTexture;

struct DecodedImage {
    std::unique_ptr<uint8_t, void (*)(void*)> pixels{nullptr, &std::free};
    int width = 0;
    int height = 0;
    int file_channels = 0;
    // Three-channel pixels stored four bytes to the texel, the fourth 255: llvmpipe converts such
    // texels into a three-channel texture faster than it takes three bytes to the texel.
    bool padded = false;
};

// The size a picture's header declares, or zero when stb_image would not decode it (or a PNG chunk
// runs past the bytes). Nothing is decoded.
struct ImageSize {
    int width = 0;
    int height = 0;
    int channels = 0;
};
ImageSize embedded_image_size(std::span<const uint8_t> bytes);

// Pads the pixels of a three-channel image to four bytes a texel; others are left as they are.
void pad_to_four_channels(DecodedImage& image);

// Keeps the file's channel count, except that one- and two-channel images are expanded to four:
// their texture is GL_RGBA8 and its upload reads four bytes per texel. No pixels when the bytes do
// not decode or give a size beyond `image_max_texels`. Never flipped.
DecodedImage decode_embedded_image(const aiTexture& texture);

// The bytes `decode_embedded_image` decodes.
std::span<const uint8_t> embedded_image_bytes(const aiTexture& texture);

// Only the plain-PNG path of `decode_embedded_image`: no pixels for anything else. Safe on any
// thread, unlike `decode_embedded_image`, whose stb_image path keeps a global setting.
DecodedImage decode_plain_embedded_image(std::span<const uint8_t> bytes);
