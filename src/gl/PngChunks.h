#pragma once
// stb_image sizes its buffer for a PNG's compressed stream from each chunk's declared length before
// it reads the chunk, so a file of a few hundred bytes could make it ask for gigabytes. A PNG goes
// to it only when every chunk lies inside the bytes there are.

#include <cstdint>
#include <span>
#include <string>

// The eight bytes every PNG file begins with.
inline constexpr uint8_t png_signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

// False when `bytes` are a PNG with a chunk (up to IEND) running past their end; true otherwise,
// including for anything that is not a PNG.
bool png_chunks_fit(std::span<const uint8_t> bytes);

// The same for the file at `path`, reading only the chunk headers; true when it cannot be read (the
// decoder reports that).
bool png_file_chunks_fit(const std::string& path);
