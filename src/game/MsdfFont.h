// A font drawn from a multi-channel signed distance field atlas. Construction does all the work:
// it runs the atlas tool on the font file when the atlas is missing or outdated (echoing the tool's
// output), reads kerning pairs from the font itself, loads the atlas picture and its JSON
// description into a glyph table indexed by character code, and builds the text program. Made with
// new by scenes, which keep it for the program's life; main thread only.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct GpuBuffer;
struct ShaderProgram;
struct Texture;
struct stbtt_fontinfo;

inline constexpr int32_t glyph_table_size = 255;

// One record of the glyph table, laid out as the GPU reads it (265 words).
struct GlyphInfo {
    int32_t code = 0;
    float advance = 0.0f;
    float plane_left = 0.0f, plane_bottom = 0.0f, plane_right = 0.0f, plane_top = 0.0f; // em units
    float atlas_left = 0.0f, atlas_bottom = 0.0f, atlas_right = 0.0f, atlas_top = 0.0f; // 0 to 1
    float kerning[glyph_table_size] = {}; // pen adjustment towards the glyph of each code
};
static_assert(sizeof(GlyphInfo) == 1060);

using GlyphTable = std::array<GlyphInfo, glyph_table_size>;

struct FontMetrics {
    float ascender = 0.0f;
    float descender = 0.0f;
    float em_size = 0.0f;
    float line_height = 0.0f;
    float distance_range = 0.0f;
    float atlas_size = 0.0f;
};

// Where the atlas of a font file lives and how the tool is asked to make it. The font, picture and
// description paths are relative to the current directory, where the tool runs.
struct MsdfAtlasPaths {
    std::string font;
    std::string picture;     // the font path up to its last '.', then ".png"
    std::string description; // the font path up to its last '.', then ".json"
    std::string tool;
};
MsdfAtlasPaths msdf_atlas_paths(std::string_view font_file_name, std::string_view tool);
std::vector<std::string> msdf_atlas_tool_arguments(const MsdfAtlasPaths& paths);

// The atlas tool to run: the one in the font folder under `current_directory` when someone put it
// there, else `built_tool`, the one the build made.
std::string msdf_atlas_tool(std::string_view current_directory, std::string_view built_tool);

// True when the atlas has to be made: its picture or description is missing, or the font was
// written more than a few seconds after either. A fresh clone writes all three within moments of
// each other in any order, and its committed atlas must not be remade at every start.
bool msdf_atlas_outdated(const MsdfAtlasPaths& paths);

// Fills `metrics` and the records of the glyphs the JSON description at `path` lists (atlas bounds
// divided by the atlas size in pixels, kerning from `kerning_font` scaled by 1/2048, zero without it).
// Glyph elements without a number "unicode" and "advance", or with a code outside the table, are
// skipped. False, with an error log naming the file, when the file cannot be read or is not a
// description; the table and metrics are then left as they were.
bool read_atlas_description(const std::string& path, float atlas_width, float atlas_height,
                            const stbtt_fontinfo* kerning_font, GlyphTable& glyphs, FontMetrics& metrics);

// True when `bytes` start like a TrueType or OpenType font whose table directory and tables all lie
// inside `size` bytes, and whose fixed headers, character map records and subtables, kerning pairs
// and glyph positioning lookups lie inside their tables. stb_truetype trusts those offsets, so
// anything else must not reach it.
bool font_tables_in_bounds(const unsigned char* bytes, size_t size);

struct MsdfFont {
    static constexpr uint32_t metadata_bytes = sizeof(GlyphTable);

    GlyphTable glyphs{};
    Texture* atlas = nullptr;
    GpuBuffer* metadata_buffer = nullptr;
    ShaderProgram* program = nullptr;
    float ascender = 0.0f;
    float descender = 0.0f;
    float em_size = 0.0f;
    float line_height = 0.0f;
    float distance_range = 0.0f;
    float atlas_size = 0.0f;

    // `font_file_name` is relative to "src/assets/msdf/". Returns after the atlas tool, when it runs,
    // has ended.
    explicit MsdfFont(std::string_view font_file_name);
    // As above, with `built_tool` standing in for the atlas tool the build made.
    MsdfFont(std::string_view font_file_name, std::string_view built_tool);
    // Frees the atlas texture, the glyph buffer, and the text program with its two shaders.
    ~MsdfFont();
    MsdfFont(const MsdfFont&) = delete;
    MsdfFont& operator=(const MsdfFont&) = delete;

    void generate(std::string_view font_file_name, std::string_view built_tool);
};
