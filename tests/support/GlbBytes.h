// Binary glTF files made and taken apart byte for byte, for tests of the model loader.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

std::vector<uint8_t> file_bytes(const std::filesystem::path& path);

// A binary glTF file holding `json` and, unless it is empty, `binary` as its binary chunk, both
// padded to four bytes.
std::vector<uint8_t> glb_of(std::string json, std::vector<uint8_t> binary);

// The scene JSON and the binary chunk of a binary glTF file whose chunks are four-byte aligned.
struct GlbChunks {
    std::string json;
    std::vector<uint8_t> binary;
};
GlbChunks chunks_of(const std::vector<uint8_t>& bytes);

std::string base64_of(const std::vector<uint8_t>& bytes);

// The bytes of `values` as they lie in memory (little-endian here).
template <typename T>
std::vector<uint8_t> bytes_of(const std::vector<T>& values)
{
    const auto* first = reinterpret_cast<const uint8_t*>(values.data());
    return {first, first + values.size() * sizeof(T)};
}
