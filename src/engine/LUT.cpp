/*
 * Lists a folder's ".cube" files and reads one into `table` through read_cube, then uploads that
 * table as a size³ RGBA32F 3D texture from the engine pool. When construction loads nothing, it
 * falls back to a 2-point identity table. `table` is the one buffer both paths fill and
 * make_texture uploads from.
 */
#include "engine/LUT.h"

#include "engine/Engine.h"
#include "engine/Logger.h"
#include "engine/WAlloc.h"
#include "gl/Texture.h"

#include <GL/glew.h>
#include <cstdio>
#include <filesystem>
#include <fstream>

LutLibrary::LutLibrary(const char* file_name, std::string folder)
    : folder(std::move(folder))
{
    file_names.reserve(100);
    list_folder();
    if (!load(file_name))
        load_identity();
}

LutLibrary::~LutLibrary()
{
    free_texture();
}

void LutLibrary::free_texture()
{
    if (!texture)
        return;
    texture->destroy();
    g_engine->textures->free(texture);
    texture = nullptr;
}

void LutLibrary::load_identity()
{
    constexpr int32_t size = 2;
    // Alpha is 1 everywhere. Entry i takes red from bit 0, green from bit 1 and blue from bit 2,
    // which is red-fastest order: entry 5 (binary 101) is (1, 0, 1).
    table.assign(4 * size * size * size, 1.0f);
    for (int32_t i = 0; i < size * size * size; ++i) {
        table[4 * i + 0] = static_cast<float>(i & 1);
        table[4 * i + 1] = static_cast<float>((i >> 1) & 1);
        table[4 * i + 2] = static_cast<float>((i >> 2) & 1);
    }
    make_texture(size);
}

void LutLibrary::list_folder()
{
    std::error_code error;
    // The error_code overload reports a missing or unreadable folder instead of throwing, and the
    // name list then stays empty.
    std::filesystem::directory_iterator it(folder, error);
    if (error) {
        LOG_ERROR("LUT folder \"{}\" could not be listed: {}", folder, error.message());
        return;
    }
    for (const std::filesystem::directory_entry& entry : it) {
        const std::filesystem::path& path = entry.path();
        // An entry whose type cannot be read sets `error` and counts as not regular, so it is
        // skipped.
        if (entry.is_regular_file(error) && path.extension() == ".cube")
            file_names.emplace_back(path.filename().string().c_str());
    }
}

bool LutLibrary::load(const char* file_name)
{
    // Plain concatenation, so `folder` must end with '/'.
    const std::string path = folder + file_name;
    // The one line of a refused file says what grading goes on with.
    const char* then = texture ? "the current table stays" : "grading with the identity table";
    // Only a regular file: a FIFO or a device in its place would block the program or never end.
    std::error_code error;
    std::ifstream file;
    // Anything else leaves the stream closed, and the check below reports it as a file that did
    // not open.
    if (std::filesystem::is_regular_file(path, error))
        file.open(path, std::ios::binary);
    if (!file.is_open()) {
        LOG_ERROR("Couldn't open LUT \"{}\"; {}", path, then);
        return false;
    }
    const CubeRead read = read_cube(file, table);
    // read_cube signals a refused file with size 0 and gives the reason in `error`.
    if (read.size == 0) {
        LOG_ERROR("LUT \"{}\" not loaded: {}; {}", path, read.error, then);
        return false;
    }
    if (!make_texture(read.size)) {
        LOG_ERROR("LUT \"{}\" has no texture: no pool or handle-table slot was free", path);
        return false;
    }
    return true;
}

bool LutLibrary::make_texture(int32_t size)
{
    // Since freeing comes before creation, a failed create leaves the library with no texture.
    free_texture();
    TextureDesc desc;
    desc.width = size;
    desc.height = size;
    desc.depth = size;
    desc.internal_format = GL_RGBA32F;
    texture = g_engine->textures->create(desc).element;
    if (!texture || texture->id == 0)
        return false;
    // upload reads size³ entries of four floats from `table`, so the table must hold 4 × size³
    // floats.
    texture->upload(table.data());
    return true;
}
