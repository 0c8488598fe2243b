#include "game/MsdfFont.h"

#include "AtlasTool.h"
#include "engine/Engine.h"
#include "engine/JsonValueCount.h"
#include "engine/Logger.h"
#include "engine/WAlloc.h"
#include "gl/GpuBuffer.h"
#include "gl/Shader.h"
#include "gl/ShaderProgram.h"
#include "gl/Texture.h"
#include "platform/ChildProcess.h"
#include "platform/FileRead.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <new>
#include <nlohmann/json.hpp>
#include <stb/stb_truetype.h>

namespace {

constexpr std::string_view msdf_folder = "src/assets/msdf/";

std::string without_extension(const std::string& path)
{
    const size_t dot = path.rfind('.');
    return dot == std::string::npos ? path : path.substr(0, dot);
}

// Well past the largest font families (a few tens of MiB); stb_truetype reads a font whole.
constexpr std::streamoff max_font_bytes = std::streamoff{64} << 20;

// An atlas description of every glyph the table holds with all their kerning pairs takes a few
// MiB and a few hundred thousand JSON values; these bounds keep its parsed form within tens of MiB.
constexpr uint64_t max_description_bytes = uint64_t{16} << 20;
constexpr size_t max_description_values = size_t{1} << 20;

bool read_whole_file(const std::string& path, std::vector<unsigned char>& bytes)
{
    std::ifstream file(path, std::ios::binary);
    if (!file.is_open()) {
        LOG_ERROR("Error opening font file. ({})", path);
        return false;
    }
    file.seekg(0, std::ios::end);
    const std::streamoff size = file.tellg();
    file.seekg(0, std::ios::beg);
    if (size > max_font_bytes) {
        LOG_ERROR("Error reading font file. ({}: {} bytes, more than the limit of {})", path, size, max_font_bytes);
        return false;
    }
    try {
        bytes.assign(size > 0 ? static_cast<size_t>(size) : 0, 0);
    } catch (const std::bad_alloc&) {
        LOG_ERROR("Error reading font file. ({}: not enough memory to hold it)", path);
        return false;
    }
    if (size <= 0 || !file.read(reinterpret_cast<char*>(bytes.data()), size)) {
        LOG_ERROR("Error reading font file. ({})", path);
        return false;
    }
    return true;
}

// A JSON value read as a float when it is a number.
bool number(const nlohmann::json& object, const char* key, float& out)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_number())
        return false;
    out = it->get<float>();
    return true;
}

bool read_bounds(const nlohmann::json& glyph, const char* key, float (&out)[4])
{
    const auto it = glyph.find(key);
    if (it == glyph.end() || !it->is_object())
        return false;
    return number(*it, "left", out[0]) && number(*it, "bottom", out[1]) && number(*it, "right", out[2]) &&
           number(*it, "top", out[3]);
}

bool read_glyph(const nlohmann::json& element, float atlas_width, float atlas_height,
                const stbtt_fontinfo* kerning_font, GlyphTable& glyphs)
{
    if (!element.is_object())
        return false;
    const auto unicode = element.find("unicode");
    GlyphInfo glyph;
    if (unicode == element.end() || !unicode->is_number() || !number(element, "advance", glyph.advance))
        return false;
    // A float code is truncated, as an integer read of the number would.
    const double code = unicode->get<double>();
    if (!(code >= 0.0 && code < glyph_table_size))
        return false;
    glyph.code = static_cast<int32_t>(code);
    float plane[4];
    float box[4];
    if (read_bounds(element, "planeBounds", plane) && read_bounds(element, "atlasBounds", box)) {
        glyph.plane_left = plane[0];
        glyph.plane_bottom = plane[1];
        glyph.plane_right = plane[2];
        glyph.plane_top = plane[3];
        glyph.atlas_left = box[0] / atlas_width;
        glyph.atlas_bottom = box[1] / atlas_height;
        glyph.atlas_right = box[2] / atlas_width;
        glyph.atlas_top = box[3] / atlas_height;
    }
    if (kerning_font)
        for (int32_t k = 0; k < glyph_table_size; ++k)
            glyph.kerning[k] = static_cast<float>(stbtt_GetCodepointKernAdvance(kerning_font, glyph.code, k)) *
                               (1.0f / 32.0f) * (1.0f / 64.0f);
    glyphs[static_cast<size_t>(glyph.code)] = glyph;
    return true;
}

uint32_t big_endian(const unsigned char* p, int bytes)
{
    uint32_t value = 0;
    for (int i = 0; i < bytes; ++i)
        value = value << 8 | p[i];
    return value;
}

// A table of a font file: its tag and its bytes, known to lie inside the file.
struct FontTable {
    uint32_t tag = 0;
    const unsigned char* data = nullptr;
    size_t length = 0;
};

constexpr uint32_t font_tag(const char (&name)[5])
{
    return uint32_t(uint8_t(name[0])) << 24 | uint32_t(uint8_t(name[1])) << 16 | uint32_t(uint8_t(name[2])) << 8 |
           uint32_t(uint8_t(name[3]));
}

const FontTable* find_font_table(const std::vector<FontTable>& tables, uint32_t tag)
{
    for (const FontTable& table : tables)
        if (table.tag == tag)
            return &table;
    return nullptr;
}

// True when the character map subtable at `offset` in `cmap` holds the arrays its header announces,
// for the formats whose arrays stb_truetype indexes.
bool cmap_subtable_readable(const FontTable& cmap, size_t offset)
{
    if (offset + 8 > cmap.length)
        return false;
    const unsigned char* sub = cmap.data + offset;
    const size_t room = cmap.length - offset;
    switch (big_endian(sub, 2)) {
    case 0:
        return room >= 6 + 256;
    case 6:
        return room >= 10 + 2 * size_t{big_endian(sub + 8, 2)};
    case 4: {
        const size_t segments = big_endian(sub + 6, 2) / 2;
        const size_t arrays = 16 + 8 * segments;
        if (room < arrays)
            return false;
        // Segments that map through the glyph index array must stay inside the subtable.
        for (size_t i = 0; i < segments; ++i) {
            const size_t end_code = big_endian(sub + 14 + 2 * i, 2);
            const size_t start_code = big_endian(sub + 16 + 2 * segments + 2 * i, 2);
            const size_t range_at = 16 + 6 * segments + 2 * i;
            const size_t range_offset = big_endian(sub + range_at, 2);
            if (range_offset != 0 && end_code >= start_code &&
                range_at + range_offset + 2 * (end_code - start_code) + 2 > room)
                return false;
        }
        return true;
    }
    case 12:
    case 13:
        return room >= 16 && (room - 16) / 12 >= big_endian(sub + 12, 4);
    default:
        return true; // formats stb_truetype does not index
    }
}

// How many coverage indices the coverage table at `at` yields, or -1 when the arrays that a look-up
// searches do not fit in `table`.
int64_t coverage_indices(const FontTable& table, size_t at)
{
    if (at + 4 > table.length)
        return -1;
    const unsigned char* coverage = table.data + at;
    const size_t count = big_endian(coverage + 2, 2);
    switch (big_endian(coverage, 2)) {
    case 1:
        return at + 4 + 2 * count <= table.length ? static_cast<int64_t>(count) : -1;
    case 2: {
        if (at + 4 + 6 * count > table.length)
            return -1;
        int64_t indices = 0;
        for (size_t i = 0; i < count; ++i) {
            const unsigned char* range = coverage + 4 + 6 * i;
            const int64_t first = big_endian(range, 2);
            const int64_t last = big_endian(range + 2, 2);
            if (last >= first)
                indices = std::max(indices, int64_t{big_endian(range + 4, 2)} + last - first + 1);
        }
        return indices;
    }
    default:
        return 0; // a format the look-up does not read
    }
}

bool class_definition_readable(const FontTable& table, size_t at)
{
    if (at + 2 > table.length)
        return false;
    const unsigned char* classes = table.data + at;
    switch (big_endian(classes, 2)) {
    case 1:
        return at + 6 <= table.length && at + 6 + 2 * size_t{big_endian(classes + 4, 2)} <= table.length;
    case 2:
        return at + 4 <= table.length && at + 4 + 6 * size_t{big_endian(classes + 2, 2)} <= table.length;
    default:
        return true;
    }
}

// A pair adjustment subtable at `at`: its coverage, and for the one value layout stb_truetype reads
// (x advance of the first glyph only), the pair sets of every covered glyph or the class definitions
// and the class matrix.
bool pair_adjustment_readable(const FontTable& gpos, size_t at)
{
    if (at + 4 > gpos.length)
        return false;
    const unsigned char* sub = gpos.data + at;
    const int64_t covered = coverage_indices(gpos, at + big_endian(sub + 2, 2));
    if (covered < 0)
        return false;
    const uint32_t format = big_endian(sub, 2);
    if (format != 1 && format != 2)
        return true;
    if (at + 8 > gpos.length)
        return false;
    if (big_endian(sub + 4, 2) != 4 || big_endian(sub + 6, 2) != 0)
        return true;
    if (format == 2) {
        if (at + 16 > gpos.length)
            return false;
        const size_t matrix = size_t{big_endian(sub + 12, 2)} * big_endian(sub + 14, 2);
        return class_definition_readable(gpos, at + big_endian(sub + 8, 2)) &&
               class_definition_readable(gpos, at + big_endian(sub + 10, 2)) && at + 16 + 2 * matrix <= gpos.length;
    }
    // The look-up reads the pair set of a covered glyph before comparing its index with the count.
    if (at + 10 > gpos.length)
        return false;
    const size_t sets = big_endian(sub + 8, 2);
    if (static_cast<size_t>(covered) > sets || at + 10 + 2 * sets > gpos.length)
        return false;
    for (size_t i = 0; i < sets; ++i) {
        const size_t set = at + big_endian(sub + 10 + 2 * i, 2);
        if (set + 2 > gpos.length || set + 2 + 4 * size_t{big_endian(gpos.data + set, 2)} > gpos.length)
            return false;
    }
    return true;
}

// The lookup list of a glyph positioning table and every pair adjustment lookup in it, as far as
// stb_truetype follows them for kerning.
bool gpos_kerning_readable(const FontTable& gpos)
{
    if (gpos.length < 4)
        return false;
    if (big_endian(gpos.data, 2) != 1 || big_endian(gpos.data + 2, 2) != 0)
        return true; // other versions are not read
    if (gpos.length < 10)
        return false;
    const size_t list = big_endian(gpos.data + 8, 2);
    if (list + 2 > gpos.length)
        return false;
    const size_t lookups = big_endian(gpos.data + list, 2);
    if (list + 2 + 2 * lookups > gpos.length)
        return false;
    for (size_t i = 0; i < lookups; ++i) {
        const size_t lookup = list + big_endian(gpos.data + list + 2 + 2 * i, 2);
        if (lookup + 6 > gpos.length)
            return false;
        if (big_endian(gpos.data + lookup, 2) != 2)
            continue;
        const size_t subtables = big_endian(gpos.data + lookup + 4, 2);
        if (lookup + 6 + 2 * subtables > gpos.length)
            return false;
        for (size_t s = 0; s < subtables; ++s)
            if (!pair_adjustment_readable(gpos, lookup + big_endian(gpos.data + lookup + 6 + 2 * s, 2)))
                return false;
    }
    return true;
}

// The fields stb_truetype reads without checking: the fixed headers, every character map record and
// subtable, and the kerning pairs of either kerning table.
bool font_tables_readable(const std::vector<FontTable>& tables)
{
    const FontTable* head = find_font_table(tables, font_tag("head"));
    const FontTable* cmap = find_font_table(tables, font_tag("cmap"));
    if (!head || head->length < 54 || !cmap || cmap->length < 4)
        return false;
    const FontTable* maxp = find_font_table(tables, font_tag("maxp"));
    const FontTable* hhea = find_font_table(tables, font_tag("hhea"));
    if ((maxp && maxp->length < 6) || (hhea && hhea->length < 36))
        return false;
    const size_t records = big_endian(cmap->data + 2, 2);
    if (4 + 8 * records > cmap->length)
        return false;
    for (size_t i = 0; i < records; ++i)
        if (!cmap_subtable_readable(*cmap, big_endian(cmap->data + 4 + 8 * i + 4, 4)))
            return false;
    if (const FontTable* kern = find_font_table(tables, font_tag("kern"))) {
        if (kern->length < 4)
            return false;
        if (big_endian(kern->data + 2, 2) >= 1 &&
            (kern->length < 18 || (kern->length - 18) / 6 < big_endian(kern->data + 10, 2)))
            return false;
    }
    if (const FontTable* gpos = find_font_table(tables, font_tag("GPOS")); gpos && !gpos_kerning_readable(*gpos))
        return false;
    return true;
}

// The metrics and glyph records of a description held as text.
bool read_description_text(const std::string& path, const std::string& text, float atlas_width, float atlas_height,
                           const stbtt_fontinfo* kerning_font, GlyphTable& glyphs, FontMetrics& metrics)
{
    const nlohmann::json root = nlohmann::json::parse(text, nullptr, false);
    if (root.is_discarded() || !root.is_object()) {
        LOG_ERROR("Font atlas description is not valid JSON: {}", path);
        return false;
    }
    const auto font_metrics = root.find("metrics");
    const auto atlas = root.find("atlas");
    const auto glyph_list = root.find("glyphs");
    FontMetrics read;
    if (font_metrics == root.end() || atlas == root.end() || glyph_list == root.end() ||
        !font_metrics->is_object() || !atlas->is_object() || !glyph_list->is_array() ||
        !number(*font_metrics, "ascender", read.ascender) || !number(*font_metrics, "descender", read.descender) ||
        !number(*font_metrics, "emSize", read.em_size) || !number(*font_metrics, "lineHeight", read.line_height) ||
        !number(*atlas, "distanceRange", read.distance_range) || !number(*atlas, "size", read.atlas_size)) {
        LOG_ERROR("Font atlas description lacks its metrics, atlas or glyphs: {}", path);
        return false;
    }
    metrics = read;
    int32_t skipped = 0;
    for (const nlohmann::json& element : *glyph_list)
        if (!read_glyph(element, atlas_width, atlas_height, kerning_font, glyphs))
            ++skipped;
    if (skipped > 0)
        LOG_WARN("Font atlas description {}: {} glyph entries skipped", path, skipped);
    return true;
}

} // namespace

bool font_tables_in_bounds(const unsigned char* bytes, size_t size)
{
    constexpr size_t header_bytes = 12;
    constexpr size_t record_bytes = 16;
    if (size < header_bytes)
        return false;
    const uint32_t tag = big_endian(bytes, 4);
    if (tag != 0x00010000u && tag != 0x74727565u /* true */ && tag != 0x4F54544Fu /* OTTO */)
        return false;
    const size_t tables = big_endian(bytes + 4, 2);
    if (header_bytes + tables * record_bytes > size)
        return false;
    std::vector<FontTable> found;
    for (size_t i = 0; i < tables; ++i) {
        const unsigned char* record = bytes + header_bytes + i * record_bytes;
        const uint64_t offset = big_endian(record + 8, 4);
        const uint64_t length = big_endian(record + 12, 4);
        if (offset + length > size)
            return false;
        found.push_back({big_endian(record, 4), bytes + offset, static_cast<size_t>(length)});
    }
    return font_tables_readable(found);
}

MsdfAtlasPaths msdf_atlas_paths(std::string_view font_file_name, std::string_view tool)
{
    MsdfAtlasPaths paths;
    paths.font = std::string(msdf_folder) + std::string(font_file_name);
    const std::string stem = without_extension(paths.font);
    paths.picture = stem + ".png";
    paths.description = stem + ".json";
    paths.tool = tool;
    return paths;
}

std::string msdf_atlas_tool(std::string_view current_directory, std::string_view built_tool)
{
    const std::string beside_fonts = std::string(current_directory) + "/" + std::string(msdf_folder) + "msdf-atlas-gen";
    std::error_code error;
    return std::filesystem::is_regular_file(beside_fonts, error) ? beside_fonts : std::string(built_tool);
}

bool msdf_atlas_outdated(const MsdfAtlasPaths& paths)
{
    // Longer than a checkout or copy takes between neighbouring files of one folder, shorter than
    // any edit of a font after its atlas was made.
    constexpr std::chrono::seconds checkout_spread(10);
    std::error_code error;
    const auto font = std::filesystem::last_write_time(paths.font, error);
    if (error)
        return false; // nothing to make an atlas from; reading the font reports it
    for (const std::string& made : {paths.picture, paths.description}) {
        const auto time = std::filesystem::last_write_time(made, error);
        if (error || font > time + checkout_spread)
            return true;
    }
    return false;
}

std::vector<std::string> msdf_atlas_tool_arguments(const MsdfAtlasPaths& paths)
{
    return {paths.tool, "-font",    paths.font,        "-imageout", paths.picture, "-dimensions", "1024",
            "1024",     "-json",    paths.description, "-type",     "msdf"};
}

bool read_atlas_description(const std::string& path, float atlas_width, float atlas_height,
                            const stbtt_fontinfo* kerning_font, GlyphTable& glyphs, FontMetrics& metrics)
{
    // The text and its parsed form are held at once, which may not fit in the memory there is.
    try {
        const platform::FileStart read = platform::read_file_start(path, max_description_bytes);
        if (!read.error.empty()) {
            LOG_ERROR("Font atlas description could not be opened: {} ({})", path, read.error);
            return false;
        }
        if (read.size > max_description_bytes) {
            LOG_ERROR("Font atlas description {} has {} bytes, more than the limit of {}", path, read.size,
                      max_description_bytes);
            return false;
        }
        const std::string text(read.bytes.begin(), read.bytes.end());
        // Counted before anything is kept, so the parsed form stays bounded (freeing a large one
        // also takes memory, which a failed allocation would not leave).
        if (!json_values_within(text, max_description_values)) {
            LOG_ERROR("Font atlas description {} has more than {} JSON values", path, max_description_values);
            return false;
        }
        return read_description_text(path, text, atlas_width, atlas_height, kerning_font, glyphs, metrics);
    } catch (const std::bad_alloc&) {
        LOG_ERROR("Font atlas description {} does not fit in the memory there is", path);
        return false;
    }
}

MsdfFont::MsdfFont(std::string_view font_file_name) : MsdfFont(font_file_name, QUORRELSTANE_ATLAS_TOOL)
{
}

MsdfFont::MsdfFont(std::string_view font_file_name, std::string_view built_tool)
{
    generate(font_file_name, built_tool);
    program = new ShaderProgram({new Shader("text.vert", ShaderDefines()), new Shader("text.frag", ShaderDefines()),
                                 nullptr, nullptr},
                                false);
    program->set_texture("font_tex", atlas);
}

MsdfFont::~MsdfFont()
{
    release_program(program);
    release_gpu_buffer(metadata_buffer);
    if (atlas) {
        atlas->destroy();
        g_engine->textures->free(atlas);
    }
}

void MsdfFont::generate(std::string_view font_file_name, std::string_view built_tool)
{
    // A working folder that is gone (deleted or unmounted under the program) leaves the paths
    // relative: reading through them then fails with a line naming the file.
    std::error_code error;
    const std::filesystem::path current = std::filesystem::current_path(error);
    const MsdfAtlasPaths paths = msdf_atlas_paths(font_file_name, msdf_atlas_tool(current.string(), built_tool));
    if (msdf_atlas_outdated(paths)) {
        const std::filesystem::path font = std::filesystem::absolute(paths.font, error);
        platform::run_and_echo(msdf_atlas_tool_arguments(paths), "the atlas of " + (error ? paths.font : font.string()));
    }

    std::vector<unsigned char> font_bytes;
    stbtt_fontinfo font_info{};
    bool have_font = read_whole_file(paths.font, font_bytes);
    if (have_font && (!font_tables_in_bounds(font_bytes.data(), font_bytes.size()) ||
                      !stbtt_InitFont(&font_info, font_bytes.data(), 0))) {
        LOG_ERROR("Failed to initialize font. ({})", paths.font);
        have_font = false;
    }

    atlas = g_engine->textures->create(paths.picture).element;
    const float width = atlas ? static_cast<float>(atlas->width) : 1.0f;
    const float height = atlas ? static_cast<float>(atlas->height) : 1.0f;
    FontMetrics metrics;
    if (read_atlas_description(paths.description, width, height, have_font ? &font_info : nullptr, glyphs, metrics)) {
        ascender = metrics.ascender;
        descender = metrics.descender;
        em_size = metrics.em_size;
        line_height = metrics.line_height;
        distance_range = metrics.distance_range;
        atlas_size = metrics.atlas_size;
    }

    // Made after the table is filled, so the buffer holds the glyphs rather than an empty table.
    GpuBufferDesc desc;
    desc.size = metadata_bytes;
    desc.data = glyphs.data();
    desc.has_data = true;
    desc.gpu_read = true;
    desc.name = "Buff text metadata";
    metadata_buffer = new GpuBuffer(desc);
}
