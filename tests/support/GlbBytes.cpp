/*
 * Builds and splits binary glTF files: a 12-byte header, then a JSON chunk and an optional binary
 * chunk, each chunk opened by its length and type as little-endian words. glb_of pads both chunks
 * to four bytes and sizes the header from them. chunks_of reads the JSON length at byte 12 and
 * expects the binary chunk straight after the JSON. base64_of encodes bytes as standard base64
 * text with '=' padding.
 */
#include "support/GlbBytes.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

namespace {

// Lowest byte first, so 0x01020304 appends 04 03 02 01.
void append_le32(std::vector<uint8_t>& bytes, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// Copies four bytes in the host's byte order; the caller must keep at + 4 within the vector.
uint32_t little_endian_at(const std::vector<uint8_t>& bytes, size_t at)
{
    uint32_t value = 0;
    std::memcpy(&value, bytes.data() + at, sizeof value);
    return value;
}

} // namespace

std::vector<uint8_t> file_bytes(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

std::vector<uint8_t> glb_of(std::string json, std::vector<uint8_t> binary)
{
    // JSON is padded with spaces and the binary with zeros to the next multiple of four: 13 bytes
    // become 16, and 16 stay 16.
    json.resize((json.size() + 3) / 4 * 4, ' ');
    binary.resize((binary.size() + 3) / 4 * 4, 0);
    std::vector<uint8_t> bytes = {'g', 'l', 'T', 'F'};
    append_le32(bytes, 2);
    // Total length is the 12-byte header, the 8-byte JSON chunk header and the JSON, plus 8 and
    // the binary when there is one; 16 bytes of JSON and no binary give 36.
    append_le32(bytes, static_cast<uint32_t>(12 + 8 + json.size() + (binary.empty() ? 0 : 8 + binary.size())));
    append_le32(bytes, static_cast<uint32_t>(json.size()));
    bytes.insert(bytes.end(), {'J', 'S', 'O', 'N'});
    bytes.insert(bytes.end(), json.begin(), json.end());
    // An empty binary gets no chunk at all, which matches the length written above.
    if (!binary.empty()) {
        append_le32(bytes, static_cast<uint32_t>(binary.size()));
        bytes.insert(bytes.end(), {'B', 'I', 'N', '\0'});
        bytes.insert(bytes.end(), binary.begin(), binary.end());
    }
    return bytes;
}

GlbChunks chunks_of(const std::vector<uint8_t>& bytes)
{
    // The JSON chunk's length is the first word after the 12-byte header, and its data starts at
    // byte 20.
    const size_t json_length = little_endian_at(bytes, 12);
    const size_t binary_at = 20 + json_length + 8;
    // A file without room for a binary chunk header yields an empty binary; the std::min clamps
    // below also cut a stated binary length that runs past the end of the file.
    const size_t binary_length = binary_at <= bytes.size() ? little_endian_at(bytes, binary_at - 8) : 0;
    return {std::string(bytes.begin() + 20, bytes.begin() + static_cast<ptrdiff_t>(20 + json_length)),
            std::vector<uint8_t>(bytes.begin() + static_cast<ptrdiff_t>(std::min(binary_at, bytes.size())),
                                 bytes.begin() + static_cast<ptrdiff_t>(std::min(binary_at + binary_length, bytes.size())))};
}

std::string base64_of(const std::vector<uint8_t>& bytes)
{
    const std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    // Each three bytes become four characters. A short last group is padded with zero bits and
    // '=': with two bytes left, three characters are written and then one '='.
    for (size_t i = 0; i < bytes.size(); i += 3) {
        const size_t left = std::min<size_t>(3, bytes.size() - i);
        uint32_t bits = 0;
        for (size_t k = 0; k < 3; ++k)
            bits = bits << 8 | (k < left ? bytes[i + k] : 0u);
        for (size_t k = 0; k < 4; ++k)
            text += k <= left ? alphabet[bits >> (18 - 6 * k) & 63] : '=';
    }
    return text;
}
