#include "engine/model/GlbFile.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

constexpr size_t header_bytes = 12;
constexpr size_t chunk_header_bytes = 8;

uint32_t little_endian(const uint8_t* p)
{
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

} // namespace

std::string glb_container_error(std::span<const uint8_t> bytes)
{
    if (bytes.size() < 4 || std::memcmp(bytes.data(), "glTF", 4) != 0)
        return {};
    if (bytes.size() < header_bytes)
        return "binary glTF header cut short";
    const uint64_t total = little_endian(bytes.data() + 8);
    if (total < header_bytes || total > bytes.size())
        return "binary glTF length past the end of the file";
    for (uint64_t at = header_bytes; at < total;) {
        if (at + chunk_header_bytes > total)
            return "binary glTF chunk header cut short";
        const uint64_t length = little_endian(bytes.data() + at);
        if (at + chunk_header_bytes + length > total)
            return "binary glTF chunk past the end of the file";
        at += chunk_header_bytes + length;
    }
    return {};
}

std::string glb_file_error(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return {};
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    return glb_container_error(bytes);
}
