/*
 * Checks that each PNG chunk up to IEND lies inside the bytes there are, with one walker over
 * chunk headers shared by an in-memory span and a file read by seeking; anything that is not a
 * PNG, or a file that cannot be opened, passes so the decoder reports it.
 */
#include "gl/PngChunks.h"

#include <cstring>
#include <filesystem>
#include <fstream>

namespace {

constexpr uint64_t chunk_overhead = 12; // length, type, CRC

// Walks the chunk headers through `read(offset, out, count)`, which fills `out` or returns false.
template <typename Read>
bool chunks_fit(uint64_t size, Read&& read)
{
    uint8_t header[8];
    // Shorter than a signature or with a different one: not a PNG, so there is nothing to refuse.
    if (size < sizeof header || !read(0, header, sizeof header) || std::memcmp(header, png_signature, 8) != 0)
        return true;
    for (uint64_t at = sizeof header; at < size;) {
        if (size - at < chunk_overhead || !read(at, header, sizeof header))
            return false;
        const uint64_t length = uint64_t{header[0]} << 24 | uint64_t{header[1]} << 16 | uint64_t{header[2]} << 8 | header[3];
        // Example: size 100 and a chunk at 8 of length 80 fit exactly (100 - 8 - 12 = 80); the
        // walk then ends at 100 without IEND, which is accepted.
        if (length > size - at - chunk_overhead)
            return false;
        if (std::memcmp(header + 4, "IEND", 4) == 0)
            return true;
        at += chunk_overhead + length;
    }
    return true;
}

} // namespace

bool png_chunks_fit(std::span<const uint8_t> bytes)
{
    return chunks_fit(bytes.size(), [&](uint64_t offset, uint8_t* out, size_t count) {
        std::memcpy(out, bytes.data() + offset, count);
        return true;
    });
}

bool png_file_chunks_fit(const std::string& path)
{
    std::error_code error;
    const uint64_t size = std::filesystem::file_size(path, error);
    std::ifstream file(path, std::ios::binary);
    if (error || !file)
        return true;
    return chunks_fit(size, [&](uint64_t offset, uint8_t* out, size_t count) {
        file.seekg(static_cast<std::streamoff>(offset));
        return static_cast<bool>(file.read(reinterpret_cast<char*>(out), static_cast<std::streamsize>(count)));
    });
}
