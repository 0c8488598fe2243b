#include "gl/PlainPng.h"

#include "gl/PngChunks.h"

#include <libdeflate.h>

#include <cstring>
#include <vector>

namespace {

// stb_image's own limit on either side.
constexpr uint32_t max_side = uint32_t{1} << 24;

uint32_t big_endian(const uint8_t* p)
{
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | uint32_t{p[3]};
}

bool chunk_is(const uint8_t* type, const char* name)
{
    return std::memcmp(type, name, 4) == 0;
}

uint8_t paeth(int a, int b, int c)
{
    const int p = a + b - c;
    const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    if (pa <= pb && pa <= pc)
        return static_cast<uint8_t>(a);
    return static_cast<uint8_t>(pb <= pc ? b : c);
}

// Reverses one row's filter into `out`; `prior` is the row above, all zeros for the first row.
bool unfilter_row(uint8_t filter, const uint8_t* in, const uint8_t* prior, uint8_t* out, size_t row_bytes,
                  size_t pixel_bytes)
{
    switch (filter) {
    case 0:
        std::memcpy(out, in, row_bytes);
        return true;
    case 1:
        std::memcpy(out, in, pixel_bytes);
        for (size_t i = pixel_bytes; i < row_bytes; ++i)
            out[i] = static_cast<uint8_t>(in[i] + out[i - pixel_bytes]);
        return true;
    case 2:
        for (size_t i = 0; i < row_bytes; ++i)
            out[i] = static_cast<uint8_t>(in[i] + prior[i]);
        return true;
    case 3:
        for (size_t i = 0; i < pixel_bytes; ++i)
            out[i] = static_cast<uint8_t>(in[i] + (prior[i] >> 1));
        for (size_t i = pixel_bytes; i < row_bytes; ++i)
            out[i] = static_cast<uint8_t>(in[i] + ((out[i - pixel_bytes] + prior[i]) >> 1));
        return true;
    case 4:
        for (size_t i = 0; i < pixel_bytes; ++i)
            out[i] = static_cast<uint8_t>(in[i] + prior[i]);
        for (size_t i = pixel_bytes; i < row_bytes; ++i)
            out[i] = static_cast<uint8_t>(in[i] + paeth(out[i - pixel_bytes], prior[i], prior[i - pixel_bytes]));
        return true;
    default:
        return false;
    }
}

libdeflate_decompressor* thread_decompressor()
{
    thread_local const std::unique_ptr<libdeflate_decompressor, decltype(&libdeflate_free_decompressor)>
        decompressor(libdeflate_alloc_decompressor(), &libdeflate_free_decompressor);
    return decompressor.get();
}

// Room for the filtered rows and a row of zeros after them, kept per thread: a model decodes picture
// after picture, and fresh buffers of this size cost more than the unfiltering. Kept only up to a
// bound, so one huge picture does not hold its memory for the life of the thread.
uint8_t* scratch(size_t bytes)
{
    constexpr size_t kept_bytes = size_t{4} << 20;
    thread_local std::unique_ptr<uint8_t[]> kept;
    thread_local size_t kept_size = 0;
    thread_local std::unique_ptr<uint8_t[]> oversized;
    if (bytes > kept_bytes) {
        oversized = std::make_unique_for_overwrite<uint8_t[]>(bytes);
        return oversized.get();
    }
    oversized.reset();
    if (kept_size < bytes) {
        kept = std::make_unique_for_overwrite<uint8_t[]>(bytes);
        kept_size = bytes;
    }
    return kept.get();
}

} // namespace

PlainPngHeader read_plain_png_header(std::span<const uint8_t> bytes)
{
    const uint8_t* data = bytes.data();
    // Signature, then IHDR: length 13, type, 13 bytes, CRC.
    if (bytes.size() < 8 + 8 + 13 + 4 || std::memcmp(data, png_signature, 8) != 0 || big_endian(data + 8) != 13 ||
        !chunk_is(data + 12, "IHDR"))
        return {};
    const uint8_t* header = data + 16;
    const uint32_t width = big_endian(header);
    const uint32_t height = big_endian(header + 4);
    const uint8_t bit_depth = header[8], colour_type = header[9];
    if (width == 0 || height == 0 || width > max_side || height > max_side || bit_depth != 8 ||
        (colour_type != 2 && colour_type != 6) || header[10] != 0 || header[11] != 0 || header[12] != 0)
        return {};
    return {static_cast<int32_t>(width), static_cast<int32_t>(height), colour_type == 6 ? 4 : 3};
}

PlainPng decode_plain_png(std::span<const uint8_t> bytes, int64_t max_texels)
{
    const PlainPngHeader header = read_plain_png_header(bytes);
    if (header.channels == 0 || int64_t{header.width} * int64_t{header.height} > max_texels)
        return {};
    const uint8_t* data = bytes.data();
    const size_t size = bytes.size();
    const auto width = static_cast<uint32_t>(header.width);
    const auto height = static_cast<uint32_t>(header.height);

    // The compressed stream, joined only when it spans several IDAT chunks.
    std::span<const uint8_t> stream;
    std::vector<uint8_t> joined;
    int idat_chunks = 0;
    bool ended = false;
    for (size_t at = 8 + 12 + 13; !ended;) {
        if (size - at < 12)
            return {};
        const uint32_t length = big_endian(data + at);
        const uint8_t* type = data + at + 4;
        if (length > size - at - 12)
            return {};
        const std::span<const uint8_t> content(data + at + 8, length);
        if (chunk_is(type, "IDAT")) {
            if (++idat_chunks == 2)
                joined.assign(stream.begin(), stream.end());
            if (idat_chunks >= 2)
                joined.insert(joined.end(), content.begin(), content.end());
            else
                stream = content;
        } else if (chunk_is(type, "IEND")) {
            ended = true;
        } else if ((type[0] & 0x20) == 0 || chunk_is(type, "tRNS") || chunk_is(type, "CgBI")) {
            // A critical chunk other than these (a palette, another header) or one that changes
            // the texels: not a plain picture.
            return {};
        }
        at += 12 + size_t{length};
    }
    if (idat_chunks == 0)
        return {};
    if (idat_chunks >= 2)
        stream = joined;

    const auto pixel_bytes = static_cast<size_t>(header.channels);
    const size_t row_bytes = size_t{width} * pixel_bytes;
    const size_t filtered_bytes = (row_bytes + 1) * height;
    uint8_t* const filtered = scratch(filtered_bytes + row_bytes);
    // Exactly the filtered rows or nothing: a short or overlong stream goes to stb_image.
    if (libdeflate_zlib_decompress(thread_decompressor(), stream.data(), stream.size(), filtered, filtered_bytes,
                                   nullptr) != LIBDEFLATE_SUCCESS)
        return {};
    uint8_t* const zero_row = filtered + filtered_bytes;
    std::memset(zero_row, 0, row_bytes);

    PlainPng png;
    png.pixels.reset(static_cast<uint8_t*>(std::malloc(row_bytes * height)));
    if (!png.pixels)
        return {};
    const uint8_t* prior = zero_row;
    for (size_t y = 0; y < height; ++y) {
        const uint8_t* in = filtered + y * (row_bytes + 1);
        uint8_t* out = png.pixels.get() + y * row_bytes;
        if (!unfilter_row(in[0], in + 1, prior, out, row_bytes, pixel_bytes))
            return {};
        prior = out;
    }
    png.width = static_cast<int32_t>(width);
    png.height = static_cast<int32_t>(height);
    png.channels = static_cast<int32_t>(pixel_bytes);
    return png;
}
