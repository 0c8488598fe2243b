#include "engine/model/GlbFile.h"

#include <cstring>
#include <filesystem>
#include <fstream>

namespace {

constexpr size_t header_bytes = 12;
constexpr size_t chunk_header_bytes = 8;

uint32_t little_endian(const uint8_t* p)
{
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

// Walks the container through `read(offset, out, count)`, which fills `out` or returns false; only
// the headers are read, so a file is checked without loading its chunks.
template <typename Read>
std::string container_error(uint64_t size, Read&& read)
{
    uint8_t header[header_bytes];
    if (size < 4 || !read(0, header, 4) || std::memcmp(header, "glTF", 4) != 0)
        return {};
    if (size < header_bytes || !read(0, header, header_bytes))
        return "binary glTF header cut short";
    const uint64_t total = little_endian(header + 8);
    if (total < header_bytes || total > size)
        return "binary glTF length past the end of the file";
    for (uint64_t at = header_bytes; at < total;) {
        uint8_t chunk[chunk_header_bytes];
        if (at + chunk_header_bytes > total || !read(at, chunk, chunk_header_bytes))
            return "binary glTF chunk header cut short";
        const uint64_t length = little_endian(chunk);
        if (at + chunk_header_bytes + length > total)
            return "binary glTF chunk past the end of the file";
        at += chunk_header_bytes + length;
    }
    return {};
}

} // namespace

std::string glb_container_error(std::span<const uint8_t> bytes)
{
    return container_error(bytes.size(), [&](uint64_t offset, uint8_t* out, size_t count) {
        std::memcpy(out, bytes.data() + offset, count);
        return true;
    });
}

std::string glb_file_error(const std::string& path)
{
    std::error_code error;
    const uint64_t size = std::filesystem::file_size(path, error);
    std::ifstream file(path, std::ios::binary);
    if (error || !file)
        return {};
    return container_error(size, [&](uint64_t offset, uint8_t* out, size_t count) {
        file.seekg(static_cast<std::streamoff>(offset));
        return static_cast<bool>(file.read(reinterpret_cast<char*>(out), static_cast<std::streamsize>(count)));
    });
}
