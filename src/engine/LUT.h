// Colour-grading tables: one ".cube" table at a time as an RGBA32F 3D texture a post pass samples,
// plus the names of the ".cube" files in the table folder. Scenes make a library with new and hand
// it to the debug state, which keeps the pointer. Each load replaces the texture (its pool slot is
// freed first, so the new one may take it); a library that goes frees its texture. Main thread only.
#pragma once

#include "engine/CubeFile.h"
#include "engine/InlineString.h"

#include <cstdint>
#include <string>
#include <vector>

struct Texture;

// The engine's table folder, relative to the working directory (the repository root).
inline constexpr const char* lut_folder = "src/assets/luts/";

struct LutLibrary {
    Texture* texture = nullptr;
    std::vector<float> table; // r, g, b, 1 per entry in file order (red fastest, then green, then blue)
    std::vector<InlineString<64>> file_names;
    std::string folder; // ends with '/'

    // Lists the ".cube" files of `folder`, then loads `file_name` from it. When that gives no table
    // (a missing file or folder, or a file refused), the library grades with a 2-point identity
    // table instead, so a post pass never samples a missing texture.
    explicit LutLibrary(const char* file_name, std::string folder = lut_folder);
    ~LutLibrary();
    LutLibrary(const LutLibrary&) = delete;
    LutLibrary& operator=(const LutLibrary&) = delete;

    // Reads the table `folder` + `file_name` and replaces the texture. False, with the texture and
    // table left as they were and one line on standard error naming the file and why, when it is no
    // regular file that opens or read_cube refuses it.
    bool load(const char* file_name);

private:
    void list_folder();
    void load_identity();
    // Replaces the texture with one of `size`^3 entries holding `table`. False when no pool or
    // handle-table slot was free.
    bool make_texture(int32_t size);
    void free_texture();
};
