#include "gl/HdrImage.h"

#include "gl/ImageFile.h"
#include "platform/FileRead.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>

namespace {

// Scanlines of this many pixels may use the per-channel run-length form; others are stored flat.
constexpr int32_t rle_min_width = 8;
constexpr int32_t rle_max_width = 0x7fff;

class Reader {
public:
    explicit Reader(std::span<const uint8_t> bytes) : bytes_(bytes) {}

    size_t left() const { return bytes_.size() - pos_; }

    bool line(std::string_view& out)
    {
        const size_t start = pos_;
        while (pos_ < bytes_.size() && bytes_[pos_] != '\n')
            ++pos_;
        if (pos_ == bytes_.size())
            return false;
        out = std::string_view(reinterpret_cast<const char*>(bytes_.data() + start), pos_ - start);
        ++pos_;
        return true;
    }

    bool take(size_t count, const uint8_t*& out)
    {
        if (left() < count)
            return false;
        out = bytes_.data() + pos_;
        pos_ += count;
        return true;
    }

private:
    std::span<const uint8_t> bytes_;
    size_t pos_ = 0;
};

HdrImage failure(std::string reason)
{
    HdrImage image;
    image.error = std::move(reason);
    return image;
}

// "-Y <height> +X <width>", the only orientation written in practice.
bool parse_resolution(std::string_view line, int32_t& width, int32_t& height)
{
    const std::string text(line);
    long h = 0, w = 0;
    int used = 0;
    if (std::sscanf(text.c_str(), "-Y %ld +X %ld%n", &h, &w, &used) != 2 ||
        static_cast<size_t>(used) != text.size())
        return false;
    if (h <= 0 || w <= 0 || h > rle_max_width || w > rle_max_width)
        return false;
    width = static_cast<int32_t>(w);
    height = static_cast<int32_t>(h);
    return true;
}

void rgbe_to_float(const uint8_t* rgbe, float* rgb)
{
    if (rgbe[3] == 0) {
        rgb[0] = rgb[1] = rgb[2] = 0.0f;
        return;
    }
    const float scale = std::ldexp(1.0f, rgbe[3] - (128 + 8));
    for (int c = 0; c < 3; ++c)
        rgb[c] = static_cast<float>(rgbe[c]) * scale;
}

// One scanline in the per-channel run-length form, after its 4-byte marker: each channel is a
// sequence of runs (count above 128: one byte repeated count - 128 times) and literals (count bytes).
bool read_rle_channels(Reader& in, int32_t width, std::vector<uint8_t>& rgbe)
{
    for (int channel = 0; channel < 4; ++channel) {
        int32_t x = 0;
        while (x < width) {
            const uint8_t* head = nullptr;
            if (!in.take(1, head))
                return false;
            int32_t count = head[0];
            const bool run = count > 128;
            if (run)
                count -= 128;
            if (count == 0 || count > width - x)
                return false;
            const uint8_t* data = nullptr;
            if (!in.take(run ? 1 : static_cast<size_t>(count), data))
                return false;
            for (int32_t i = 0; i < count; ++i, ++x)
                rgbe[static_cast<size_t>(x) * 4 + static_cast<size_t>(channel)] = run ? data[0] : data[i];
        }
    }
    return true;
}

} // namespace

HdrImage decode_hdr(std::span<const uint8_t> bytes)
{
    Reader in(bytes);
    std::string_view line;
    if (!in.line(line) || !(line == "#?RADIANCE" || line == "#?RGBE"))
        return failure("not a Radiance HDR file");
    for (;;) {
        if (!in.line(line))
            return failure("header has no end");
        if (line.empty())
            break;
        if (line.starts_with("FORMAT=") && line != "FORMAT=32-bit_rle_rgbe")
            return failure("unsupported pixel format");
    }
    HdrImage image;
    if (!in.line(line) || !parse_resolution(line, image.width, image.height))
        return failure("bad resolution line");

    const int64_t texels = int64_t{image.width} * image.height;
    if (texels > image_max_texels)
        return failure("picture too large");
    // Every scanline holds at least one byte per run of up to 127 pixels per channel plus its data
    // byte, so a file shorter than that cannot hold the picture it declares.
    const bool rle_possible = image.width >= rle_min_width;
    const size_t width = static_cast<size_t>(image.width);
    const size_t min_line_bytes = rle_possible ? 4 + 4 * 2 * ((width + 126) / 127) : width * 4;
    if (in.left() / min_line_bytes < static_cast<size_t>(image.height))
        return failure("file too short for its size");

    image.texels.resize(static_cast<size_t>(texels) * 3);
    std::vector<uint8_t> rgbe(static_cast<size_t>(image.width) * 4);
    for (int32_t row = 0; row < image.height; ++row) {
        const uint8_t* head = nullptr;
        if (!in.take(4, head))
            return failure("truncated pixel data");
        if (rle_possible && head[0] == 2 && head[1] == 2 && !(head[2] & 0x80)) {
            if (((head[2] << 8) | head[3]) != image.width)
                return failure("scanline width differs from the picture's");
            if (!read_rle_channels(in, image.width, rgbe))
                return failure("run-length data is truncated or broken");
        } else {
            std::memcpy(rgbe.data(), head, 4);
            const size_t rest = rgbe.size() - 4;
            if (!in.take(rest, head))
                return failure("truncated pixel data");
            std::memcpy(rgbe.data() + 4, head, rest);
        }
        // The file's first row is the top of the picture; GL's first row is the bottom.
        float* out = image.texels.data() + static_cast<size_t>(image.height - 1 - row) * width * 3;
        for (size_t x = 0; x < width; ++x)
            rgbe_to_float(rgbe.data() + x * 4, out + x * 3);
    }
    return image;
}

HdrImage load_hdr_file(const std::string& path)
{
    // The largest accepted picture stored flat, plus room for the header.
    constexpr uint64_t max_file_bytes = uint64_t{image_max_texels} * 4 + 65536;
    // A file and picture within the limits may still not fit in the memory there is.
    try {
        // Only a regular file, opened without waiting: a FIFO or a device in its place would hold
        // the program up or never end.
        const platform::FileStart read = platform::read_file_start(path, max_file_bytes);
        if (!read.error.empty())
            return failure("cannot open file: " + read.error);
        if (read.size > max_file_bytes)
            return failure("file too large");
        if (read.bytes.size() != read.size)
            return failure("cannot read file");
        return decode_hdr(read.bytes);
    } catch (const std::bad_alloc&) {
        return failure("not enough memory to decode it");
    }
}
