#pragma once
// The text of a ".cube" colour table: a "LUT_3D_SIZE n" line, then n³ lines of red, green and blue.

#include <cstdint>
#include <istream>
#include <vector>

// The largest edge length a ".cube" file may give; larger sizes are refused before any memory is
// sized from them.
inline constexpr int32_t max_lut_size = 256;
inline constexpr const char* cube_size_keyword = "LUT_3D_SIZE";

// Fills `table` from the ".cube" text in `file` (r, g, b, 1 per entry) and returns the edge length, 0
// when no size line gave a valid one. Entries missing at the end keep what the table held; entries
// beyond size³ are not read.
int32_t read_cube(std::istream& file, std::vector<float>& table);
