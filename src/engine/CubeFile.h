#pragma once
// The text of a ".cube" colour table: a "LUT_3D_SIZE n" line, then n³ lines of red, green and blue.

#include <cstdint>
#include <istream>
#include <string>
#include <vector>

// The edge lengths the format allows; others are refused before any memory is sized from them.
inline constexpr int32_t min_lut_size = 2;
inline constexpr int32_t max_lut_size = 256;
inline constexpr const char* cube_size_keyword = "LUT_3D_SIZE";
// Longer lines are neither a size line nor an entry: only comments run that long.
inline constexpr size_t max_cube_line = 1024;

// What a ".cube" text gave: its edge length, or 0 and why it gives no table.
struct CubeRead {
    int32_t size = 0;
    std::string error;
};

// Reads the ".cube" text in `file`. Lines end in LF, CRLF or CR, after a leading byte-order mark. The
// first line that begins with the keyword and gives a decimal size from min_lut_size to max_lut_size
// sets the size (one that gives none prints "Error: Invalid LUT size" on standard output); after it,
// every line that begins with three numbers is an entry. When there are exactly size³ entries, all
// finite, `table` becomes them (r, g, b, 1 each, red fastest); otherwise `table` is left as it was.
// The entries are gathered aside and only as the file gives them, so a size line that promises more
// than the file holds costs no memory.
CubeRead read_cube(std::istream& file, std::vector<float>& table);
