/*
 * Turns the picture bytes a model file embeds into pixels. A plain-PNG decoder is tried first;
 * only when it yields nothing is the header's size checked against image_max_texels before
 * stb_image decodes the whole picture. pad_to_four_channels may then widen three-channel results
 * and marks them padded, so calling it again does nothing.
 */
#include "engine/model/EmbeddedImage.h"

#include "gl/ImageFile.h"
#include "gl/PlainPng.h"
#include "gl/PngChunks.h"

#include <assimp/texture.h>
#include <cstring>
#include <stb/stb_image.h>

std::span<const uint8_t> embedded_image_bytes(const aiTexture& texture)
{
    const auto* bytes = reinterpret_cast<const uint8_t*>(texture.pcData);
    // With a zero height, the texture holds the file's compressed bytes and its width is their
    // count.
    const int byte_count = static_cast<int>(texture.mHeight != 0 ? texture.mWidth * texture.mHeight : texture.mWidth);
    return {bytes, static_cast<size_t>(byte_count)};
}

DecodedImage decode_plain_embedded_image(std::span<const uint8_t> bytes)
{
    PlainPng png = decode_plain_png(bytes, image_max_texels);
    DecodedImage image;
    if (!png.pixels)
        return image;
    image.width = png.width;
    image.height = png.height;
    image.file_channels = png.channels;
    image.pixels = {png.pixels.release(), &std::free};
    return image;
}

DecodedImage decode_embedded_image(const aiTexture& texture)
{
    const std::span<const uint8_t> bytes = embedded_image_bytes(texture);
    // Anything the plain-PNG path cannot take falls through to stb_image.
    if (DecodedImage image = decode_plain_embedded_image(bytes); image.pixels)
        return image;
    const ImageSize size = embedded_image_size(bytes);
    // Only the header has been read at this point, so a picture too large to keep is refused
    // before any pixels are allocated.
    if (size.width <= 0 || size.height <= 0 || int64_t{size.width} * int64_t{size.height} > image_max_texels)
        return {};
    const int byte_count = static_cast<int>(bytes.size());
    // The flag is global: an image-file load may have left it on.
    stbi_set_flip_vertically_on_load(0);
    DecodedImage image;
    // Zero keeps the file's channel count. One- and two-channel pictures come out as four
    // channels, while file_channels still holds the file's own count.
    const int wanted = size.channels < 3 ? 4 : 0;
    image.pixels = {stbi_load_from_memory(bytes.data(), byte_count, &image.width, &image.height, &image.file_channels,
                                          wanted),
                    &stbi_image_free};
    if (!image.pixels)
        return {};
    return image;
}

ImageSize embedded_image_size(std::span<const uint8_t> bytes)
{
    ImageSize size;
    // The size goes to stb_image as an int, hence the bound.
    if (bytes.size() > INT32_MAX || !png_chunks_fit(bytes) ||
        !stbi_info_from_memory(bytes.data(), static_cast<int>(bytes.size()), &size.width, &size.height, &size.channels))
        return {};
    return size;
}

void pad_to_four_channels(DecodedImage& image)
{
    if (!image.pixels || image.file_channels != 3 || image.padded)
        return;
    const size_t texels = size_t(image.width) * size_t(image.height);
    if (texels == 0)
        return;
    auto* padded = static_cast<uint8_t*>(std::malloc(texels * 4));
    // If the allocation fails, the image stays at three bytes a texel and is not marked padded.
    if (!padded)
        return;
    const uint8_t* from = image.pixels.get();
    // Four bytes copied a texel, the fourth (the next texel's red) then overwritten: a byte at a time
    // takes several times longer. The last texel has no byte after it.
    for (size_t t = 0; t + 1 < texels; ++t) {
        std::memcpy(padded + 4 * t, from + 3 * t, 4);
        padded[4 * t + 3] = 255;
    }
    // With 2 texels, the loop runs once and reads bytes 0 to 3 of the 6. A four-byte read at the
    // last texel's offset 3 would pass the end.
    const size_t last = texels - 1;
    padded[4 * last] = from[3 * last];
    padded[4 * last + 1] = from[3 * last + 1];
    padded[4 * last + 2] = from[3 * last + 2];
    padded[4 * last + 3] = 255;
    image.pixels = {padded, &std::free};
    image.padded = true;
}
