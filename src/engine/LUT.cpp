#include "engine/LUT.h"

#include "engine/Engine.h"
#include "engine/Logger.h"
#include "engine/WAlloc.h"
#include "gl/Texture.h"

#include <GL/glew.h>
#include <cstdio>
#include <filesystem>
#include <fstream>

namespace {

constexpr const char* size_keyword = "LUT_3D_SIZE";

// The edge length from a size line, 0 when it gives none or one out of range.
int32_t parse_size_line(const std::string& line)
{
    int32_t size = 0;
    if (std::sscanf(line.c_str(), "LUT_3D_SIZE %i", &size) == 1 && size > 0 && size <= max_lut_size)
        return size;
    std::printf("Error: Invalid LUT size\n");
    return 0;
}

// Fills `table` from the file's entries and returns the edge length (0 when no size line gave one).
// Entries missing at the end keep what the table held; entries beyond size³ are not read.
int32_t read_cube(std::ifstream& file, std::vector<float>& table)
{
    int32_t size = 0;
    size_t entries = 0;
    size_t wanted = 0;
    // Whole lines, so the tail of a long comment can never pass for an entry.
    std::string line;
    while (std::getline(file, line)) {
        if (size == 0) {
            if (line.starts_with(size_keyword)) {
                size = parse_size_line(line);
                wanted = static_cast<size_t>(size) * static_cast<size_t>(size) * static_cast<size_t>(size);
                // A size line that gives no size leaves the current table as it is.
                if (size > 0)
                    table.resize(4 * wanted);
            }
            continue;
        }
        float r = 0.0f, g = 0.0f, b = 0.0f;
        if (std::sscanf(line.c_str(), "%f %f %f", &r, &g, &b) == 3) {
            float* entry = table.data() + 4 * entries;
            entry[0] = r;
            entry[1] = g;
            entry[2] = b;
            entry[3] = 1.0f;
            entries += 1;
        }
        if (entries == wanted)
            break;
    }
    return size;
}

} // namespace

LutLibrary::LutLibrary(const char* file_name, std::string folder)
    : folder(std::move(folder))
{
    file_names.reserve(100);
    list_folder();
    if (!load(file_name))
        load_identity();
}

void LutLibrary::load_identity()
{
    LOG_ERROR("No colour table from \"{}\": grading with the identity table", folder);
    constexpr int32_t size = 2;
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
    std::filesystem::directory_iterator it(folder, error);
    if (error) {
        LOG_ERROR("LUT folder \"{}\" could not be listed: {}", folder, error.message());
        return;
    }
    for (const std::filesystem::directory_entry& entry : it) {
        const std::filesystem::path& path = entry.path();
        if (entry.is_regular_file(error) && path.extension() == ".cube")
            file_names.emplace_back(path.filename().string().c_str());
    }
}

bool LutLibrary::load(const char* file_name)
{
    const std::string path = folder + file_name;
    std::ifstream file(path);
    if (!file) {
        LOG_ERROR("Couldn't open LUT \"{}\"", path);
        return false;
    }
    const int32_t size = read_cube(file, table);
    if (size == 0) {
        LOG_ERROR("LUT \"{}\" gives no valid {} line; the current table stays", path, size_keyword);
        return false;
    }
    if (!make_texture(size)) {
        LOG_ERROR("LUT \"{}\" has no texture: no pool or handle-table slot was free", path);
        return false;
    }
    return true;
}

bool LutLibrary::make_texture(int32_t size)
{
    if (texture) {
        texture->destroy();
        g_engine->textures->free(texture);
    }
    TextureDesc desc;
    desc.width = size;
    desc.height = size;
    desc.depth = size;
    desc.internal_format = GL_RGBA32F;
    texture = g_engine->textures->create(desc).element;
    if (!texture || texture->id == 0)
        return false;
    texture->upload(table.data());
    return true;
}
