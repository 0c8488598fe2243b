// The fast PNG path must give exactly stb_image's texels, and must leave every picture it does not
// fully understand, or that is damaged, to stb_image.
#include "gl/PlainPng.h"

#include <gtest/gtest.h>
#include <libdeflate.h>
#include <stb/stb_image.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

void put32(Bytes& out, uint32_t v)
{
    // Writes most significant byte first, the order PNG uses for lengths and sizes. For example,
    // 13 becomes 00 00 00 0D.
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<uint8_t>(v >> shift));
}

// The CRC is left zero: neither decoder checks it.
void put_chunk(Bytes& out, const char* type, const Bytes& content)
{
    // A chunk is length, four-letter type, content, then a four-byte CRC. The length counts the
    // content only.
    put32(out, static_cast<uint32_t>(content.size()));
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), content.begin(), content.end());
    put32(out, 0);
}

Bytes zlib(const Bytes& raw)
{
    // Level 6 compression. The output buffer is sized to the library's bound, then shrunk to the
    // bytes actually written.
    libdeflate_compressor* compressor = libdeflate_alloc_compressor(6);
    Bytes out(libdeflate_zlib_compress_bound(compressor, raw.size()));
    out.resize(libdeflate_zlib_compress(compressor, raw.data(), raw.size(), out.data(), out.size()));
    libdeflate_free_compressor(compressor);
    return out;
}

struct PngSpec {
    uint32_t width = 7;
    uint32_t height = 6;
    // Colour type 2 is RGB, 6 is RGBA and 0 is grey. Other types are refused by the fast path.
    uint8_t colour_type = 2; // 2 RGB, 6 RGBA, 0 grey
    uint8_t bit_depth = 8;
    uint8_t interlace = 0;
    int idat_chunks = 1;
    const char* extra_chunk = nullptr; // an empty chunk of this type before the first IDAT
};

uint8_t paeth(int a, int b, int c)
{
    const int p = a + b - c;
    const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    // Picks whichever of left (a), above (b) and above-left (c) is closest to a + b - c,
    // preferring a, then b on ties. For example, a = 10, b = 20, c = 15 gives p = 15, so c wins
    // with distance 0.
    return static_cast<uint8_t>(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

// Random texels; row y uses filter y % 5, so every filter meets a first row and a later one.
Bytes filtered_rows(const PngSpec& spec, std::mt19937& random)
{
    const size_t pixel_bytes = spec.colour_type == 6 ? 4 : spec.colour_type == 2 ? 3 : 1;
    // For example, 7 RGB texels at 8 bits give 21 bytes per row, and at 16 bits 42.
    const size_t row_bytes = spec.width * pixel_bytes * spec.bit_depth / 8;
    std::vector<Bytes> rows(spec.height, Bytes(row_bytes));
    for (Bytes& row : rows)
        for (uint8_t& b : row)
            b = static_cast<uint8_t>(random());
    Bytes raw;
    const Bytes zeros(row_bytes);
    for (uint32_t y = 0; y < spec.height; ++y) {
        const Bytes& row = rows[y];
        // Prediction uses the unfiltered previous row, and the first row predicts from zeros, as a
        // decoder will see it.
        const Bytes& prior = y == 0 ? zeros : rows[y - 1];
        const uint8_t filter = static_cast<uint8_t>(y % 5);
        raw.push_back(filter);
        for (size_t i = 0; i < row_bytes; ++i) {
            // Bytes of the first texel have no left neighbour and predict from 0.
            const int left = i >= pixel_bytes ? row[i - pixel_bytes] : 0;
            const int up_left = i >= pixel_bytes ? prior[i - pixel_bytes] : 0;
            const int predicted = filter == 1   ? left
                                  : filter == 2 ? prior[i]
                                  : filter == 3 ? (left + prior[i]) / 2
                                  : filter == 4 ? paeth(left, prior[i], up_left)
                                                : 0;
            // The uint8_t cast wraps the difference modulo 256, which a decoder undoes by adding.
            raw.push_back(static_cast<uint8_t>(row[i] - predicted));
        }
    }
    return raw;
}

Bytes make_png(const PngSpec& spec, const Bytes& stream)
{
    Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    Bytes header;
    put32(header, spec.width);
    put32(header, spec.height);
    // IHDR is width, height, bit depth, colour type, then compression and filter method 0 and the
    // interlace flag.
    header.insert(header.end(), {spec.bit_depth, spec.colour_type, 0, 0, spec.interlace});
    put_chunk(png, "IHDR", header);
    if (spec.extra_chunk)
        put_chunk(png, spec.extra_chunk, spec.colour_type == 2 ? Bytes(6) : Bytes(1));
    // The +1 keeps pieces to at most idat_chunks. For example, 100 bytes over 3 chunks gives parts
    // of 34, 34 and 32.
    const size_t part = stream.size() / static_cast<size_t>(spec.idat_chunks) + 1;
    for (size_t at = 0; at < stream.size(); at += part)
        put_chunk(png, "IDAT", Bytes(stream.begin() + static_cast<ptrdiff_t>(at),
                                     stream.begin() + static_cast<ptrdiff_t>(std::min(stream.size(), at + part))));
    put_chunk(png, "IEND", {});
    return png;
}

struct StbImage {
    int width = 0, height = 0, channels = 0;
    Bytes pixels;
};

StbImage stb_decode(const Bytes& png)
{
    StbImage image;
    stbi_set_flip_vertically_on_load(0);
    uint8_t* pixels = stbi_load_from_memory(png.data(), static_cast<int>(png.size()), &image.width, &image.height,
                                            &image.channels, 0);
    if (pixels)
        image.pixels.assign(pixels, pixels + size_t(image.width) * size_t(image.height) * size_t(image.channels));
    stbi_image_free(pixels);
    return image;
}

} // namespace

TEST(PlainPngTest, DecodesEveryFilterExactlyAsStbImage)
{
    struct Case {
        const char* what;
        PngSpec spec;
    };
    const Case cases[] = {
        {"RGB", {.colour_type = 2}},
        {"RGBA", {.colour_type = 6}},
        {"one texel", {.width = 1, .height = 1, .colour_type = 6}},
        {"a wide picture", {.width = 129, .height = 11, .colour_type = 2}},
        {"the stream over three IDAT chunks", {.colour_type = 2, .idat_chunks = 3}},
        {"an ancillary chunk before the data", {.colour_type = 6, .extra_chunk = "gAMA"}},
    };
    // A fixed seed makes every run build the same pictures.
    std::mt19937 random(7);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes png = make_png(c.spec, zlib(filtered_rows(c.spec, random)));
        const StbImage expected = stb_decode(png);
        ASSERT_FALSE(expected.pixels.empty());
        const PlainPng plain = decode_plain_png(png, int64_t{1} << 26);
        ASSERT_TRUE(plain.pixels);
        EXPECT_EQ(plain.width, expected.width);
        EXPECT_EQ(plain.height, expected.height);
        EXPECT_EQ(plain.channels, expected.channels);
        // Byte-for-byte over the whole image: any difference in any filter's result fails.
        EXPECT_EQ(std::memcmp(plain.pixels.get(), expected.pixels.data(), expected.pixels.size()), 0);
    }
}

TEST(PlainPngTest, LeavesOtherAndDamagedPicturesToStbImage)
{
    std::mt19937 random(11);
    const PngSpec rgb;
    const Bytes rows = filtered_rows(rgb, random);
    const Bytes stream = zlib(rows);

    Bytes bad_filter = rows;
    // The first row's filter byte becomes 5, one past the highest filter type 4.
    bad_filter[0] = 5;
    Bytes bad_checksum = stream;
    // The last byte of a zlib stream belongs to its Adler-32 checksum, so flipping its low bit
    // damages only the checksum.
    bad_checksum.back() ^= 1;
    Bytes overlong_rows = rows;
    // One row of the 7-wide RGB picture is 1 filter byte + 21 data bytes = 22, so this adds
    // exactly one extra row.
    overlong_rows.insert(overlong_rows.end(), 22, 0);
    const Bytes cut_stream(stream.begin(), stream.end() - 10);
    Bytes cut_file = make_png(rgb, stream);
    // IEND with no content is 4 length + 4 type + 4 CRC = 12 bytes, exactly what is cut.
    cut_file.resize(cut_file.size() - 12); // no IEND

    struct Case {
        const char* what;
        Bytes png;
    };
    const Case cases[] = {
        {"grey", make_png({.colour_type = 0}, zlib(filtered_rows({.colour_type = 0}, random)))},
        {"16 bits per channel", make_png({.bit_depth = 16}, zlib(filtered_rows({.bit_depth = 16}, random)))},
        {"interlaced", make_png({.interlace = 1}, stream)},
        {"a transparency chunk", make_png({.extra_chunk = "tRNS"}, stream)},
        {"an unknown critical chunk", make_png({.extra_chunk = "ZZZZ"}, stream)},
        {"an unknown filter", make_png(rgb, zlib(bad_filter))},
        {"a wrong stream checksum", make_png(rgb, bad_checksum)},
        {"a stream longer than the picture", make_png(rgb, zlib(overlong_rows))},
        {"a stream cut short", make_png(rgb, cut_stream)},
        {"a file without its end chunk", cut_file},
        {"not a PNG", Bytes(64, 'x')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(decode_plain_png(c.png, int64_t{1} << 26).pixels);
    }
    // Damage that stb_image rides over still decodes there, so the fallback keeps those files working.
    EXPECT_FALSE(stb_decode(make_png(rgb, bad_checksum)).pixels.empty());
    EXPECT_FALSE(stb_decode(make_png(rgb, zlib(overlong_rows))).pixels.empty());
}

TEST(PlainPngTest, RefusesPicturesBeyondTheLimitBeforeDecoding)
{
    std::mt19937 random(3);
    const PngSpec spec{.width = 40, .height = 30};
    const Bytes png = make_png(spec, zlib(filtered_rows(spec, random)));
    // 40 x 30 = 1200 texels, so the limit counts texels, not the 3600 bytes of RGB data: 1200
    // passes and 1199 is refused.
    EXPECT_TRUE(decode_plain_png(png, 1200).pixels);
    EXPECT_FALSE(decode_plain_png(png, 1199).pixels);
}
