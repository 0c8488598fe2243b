/*
 * Tests the text path from font files to pixels: parsing atlas descriptions into glyph records and
 * metrics, bounds checks on font files before the kerning lookups see them, and choosing, dating
 * and running the atlas tool. It also covers the MsdfFont constructor's fall-backs when files are
 * missing, too large or unreadable, TextDrawer layout into six-vertex quads, and the final draw.
 * Parsing tests call free functions on temporary files. The TextTest fixture loads the committed
 * atlas and swaps in simple metrics so positions can be worked out by hand. AtlasGeneration runs
 * in a copied data folder.
 */
#include "engine/Engine.h"
#include "game/MsdfFont.h"
#include "game/TextDrawer.h"
#include "gl/GpuBuffer.h"
#include "gl/ShaderProgram.h"
#include "gl/Texture.h"
#include "support/AddressSpaceLimit.h"
#include "support/GlQueries.h"
#include "support/HeadlessEngine.h"
#include "support/TempDir.h"

#include <GL/glew.h>
#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <memory>
#include <optional>
#include <stb/stb_truetype.h>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

// This is looked up under src/assets/msdf relative to the working folder, so these tests expect to
// run from the folder that holds src.
const char* const font_file = "DejaVuSans.ttf";

// A missing or unreadable file gives an empty vector, not an error.
std::vector<unsigned char> read_bytes(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Describes a 200 by 100 atlas. Its glyph list mixes one full entry with entries to be skipped or
// replaced: a fractional code, a plane box without an atlas box, codes 300 and -1, entries lacking
// a code or an advance, a bare string, and a second entry for 86 that replaces the first.
constexpr const char* description_json = R"({
  "atlas": {"type": "msdf", "distanceRange": 4, "size": 32, "width": 200, "height": 100, "yOrigin": "bottom"},
  "metrics": {"emSize": 1, "lineHeight": 1.25, "ascender": 0.75, "descender": -0.25},
  "glyphs": [
    {"unicode": 65, "advance": 0.5,
     "planeBounds": {"left": 0.1, "bottom": -0.2, "right": 0.4, "top": 0.7},
     "atlasBounds": {"left": 20, "bottom": 10, "right": 60, "top": 90}},
    {"unicode": 86.9, "advance": 0.25},
    {"unicode": 66, "advance": 0.125, "planeBounds": {"left": 1, "bottom": 1, "right": 1, "top": 1}},
    {"unicode": 300, "advance": 1},
    {"unicode": -1, "advance": 1},
    {"advance": 1},
    {"unicode": 67},
    "not a glyph",
    {"unicode": 86, "advance": 0.75}
  ]
})";

} // namespace

TEST(AtlasDescription, FillsMetricsAndGlyphRecords)
{
    TempDir dir;
    const std::string path = dir.write("font.json", description_json).string();
    GlyphTable glyphs{};
    FontMetrics metrics;
    // Atlas boxes arrive in pixels with the origin at the bottom and are divided by the width and
    // height passed here. For A that gives left 20 / 200 = 0.1, bottom 10 / 100 = 0.1, right 60 /
    // 200 = 0.3 and top 90 / 100 = 0.9.
    ASSERT_TRUE(read_atlas_description(path, 200.0f, 100.0f, nullptr, glyphs, metrics));
    EXPECT_EQ(metrics.ascender, 0.75f);
    EXPECT_EQ(metrics.descender, -0.25f);
    EXPECT_EQ(metrics.em_size, 1.0f);
    EXPECT_EQ(metrics.line_height, 1.25f);
    EXPECT_EQ(metrics.distance_range, 4.0f);
    EXPECT_EQ(metrics.atlas_size, 32.0f);

    const GlyphInfo& a = glyphs['A'];
    EXPECT_EQ(a.code, 65);
    EXPECT_EQ(a.advance, 0.5f);
    EXPECT_EQ((std::array{a.plane_left, a.plane_bottom, a.plane_right, a.plane_top}),
              (std::array{0.1f, -0.2f, 0.4f, 0.7f}));
    EXPECT_EQ((std::array{a.atlas_left, a.atlas_bottom, a.atlas_right, a.atlas_top}),
              (std::array{0.1f, 0.1f, 0.3f, 0.9f}));
    // Without both boxes a glyph has none; a later entry for a code replaces an earlier one (86.9 is 86).
    const GlyphInfo& b = glyphs['B'];
    EXPECT_EQ(b.advance, 0.125f);
    EXPECT_EQ((std::array{b.plane_left, b.plane_top, b.atlas_left, b.atlas_top}), (std::array{0.0f, 0.0f, 0.0f, 0.0f}));
    EXPECT_EQ(glyphs['V'].code, 86);
    EXPECT_EQ(glyphs['V'].advance, 0.75f);
    // Incomplete entries and codes outside the table leave it as it was.
    EXPECT_EQ(glyphs['C'].advance, 0.0f);
    // Codes -1 and 300 carry advance 1, yet entries 0 and 254 stay at 0, so neither code was
    // clamped onto the ends of the table.
    EXPECT_EQ(glyphs[0].advance, 0.0f);
    EXPECT_EQ(glyphs[254].advance, 0.0f);
    EXPECT_EQ(a.kerning['V'], 0.0f); // no font file given: no kerning
}

TEST(AtlasDescription, KerningComesFromTheFontFileInUnitsOf2048)
{
    TempDir dir;
    const std::string path = dir.write("font.json", description_json).string();
    const std::vector<unsigned char> bytes = read_bytes(std::string("src/assets/msdf/") + font_file);
    stbtt_fontinfo font{};
    ASSERT_TRUE(stbtt_InitFont(&font, bytes.data(), 0));
    // The real font must kern A against V for this test to prove anything, since the description
    // itself carries no kerning.
    const int pair = stbtt_GetCodepointKernAdvance(&font, 'A', 'V');
    ASSERT_NE(pair, 0);
    GlyphTable glyphs{};
    FontMetrics metrics;
    ASSERT_TRUE(read_atlas_description(path, 200.0f, 100.0f, &font, glyphs, metrics));
    // Each kerning value is the font's pair value over 2048, so a pair of -100 would give about
    // -0.0488. A's row is filled for every code up to 254, not only for the codes the description
    // lists.
    EXPECT_EQ(glyphs['A'].kerning['V'], static_cast<float>(pair) / 2048.0f);
    EXPECT_EQ(glyphs['A'].kerning[254], static_cast<float>(stbtt_GetCodepointKernAdvance(&font, 'A', 254)) / 2048.0f);
}

TEST(FontFile, OnlyFontsWhoseTablesLieInsideTheFileReachTheParser)
{
    const std::vector<unsigned char> font = read_bytes(std::string("src/assets/msdf/") + font_file);
    EXPECT_TRUE(font_tables_in_bounds(font.data(), font.size()));
    // The sfnt header alone is 12 bytes, so 11 bytes cannot hold even the table count. A file cut
    // in half loses the tables that lay past its new end.
    EXPECT_FALSE(font_tables_in_bounds(font.data(), font.size() / 2)); // cut short
    EXPECT_FALSE(font_tables_in_bounds(font.data(), 11));
    const std::string text = "not a font at all";
    EXPECT_FALSE(font_tables_in_bounds(reinterpret_cast<const unsigned char*>(text.data()), text.size()));
    // Only the 12-byte header is kept. Byte 4 is the high byte of the big-endian table count, so
    // 0xFF there asks for at least 65280 table records of 16 bytes each.
    std::vector<unsigned char> many_tables(font.begin(), font.begin() + 12);
    many_tables[4] = 0xFF; // a table count whose directory runs past the end
    EXPECT_FALSE(font_tables_in_bounds(many_tables.data(), many_tables.size()));
}

// Small kerned fonts (made by tools/make_fuzz_corpus.py), one with a kerning table and one with glyph
// positioning lookups, with one field at a time pointing past its table: every table lies in the
// file, yet stb_truetype would read outside it when looking up kerning.
TEST(FontFile, InnerRecordsPastTheirTablesAreRefused)
{
    const std::vector<unsigned char> kerned = read_bytes("fuzz/corpus/font/kerned.ttf");
    const std::vector<unsigned char> positioned = read_bytes("fuzz/corpus/font/gpos_kerned.ttf");
    // Both unpatched fonts must pass the bounds check and kern A against V, so each refusal below
    // comes from its one patched field alone.
    for (const std::vector<unsigned char>* font : {&kerned, &positioned}) {
        ASSERT_TRUE(font_tables_in_bounds(font->data(), font->size()));
        stbtt_fontinfo info{};
        ASSERT_TRUE(stbtt_InitFont(&info, font->data(), 0));
        EXPECT_LT(stbtt_GetCodepointKernAdvance(&info, 'A', 'V'), 0);
    }
    stbtt_fontinfo info{};
    ASSERT_TRUE(stbtt_InitFont(&info, positioned.data(), 0));
    EXPECT_EQ(stbtt_GetCodepointKernAdvance(&info, 'A', 'V'), -200); // by glyph pair
    EXPECT_EQ(stbtt_GetCodepointKernAdvance(&info, 'V', 'A'), -120); // by glyph classes
    // This corpus file fails unpatched: its lookup already lies past its table.
    const std::vector<unsigned char> lookup_past_table = read_bytes("fuzz/corpus/font/gpos_lookup_past_table.ttf");
    EXPECT_FALSE(font_tables_in_bounds(lookup_past_table.data(), lookup_past_table.size()));

    // The 12-byte header plus 8 table records of 16 bytes make 140; the gpos rows below are
    // offsets from there.
    const size_t gpos = 12 + 16 * 8; // the first table's data
    struct Case {
        const char* name;
        const std::vector<unsigned char>* font;
        size_t at;
        std::vector<unsigned char> bytes;
    };
    // Each row patches a fresh copy, so exactly one field differs from a font that passed above.
    // Two rows write the same offset, gpos + 46: one value runs past the table, the other exceeds
    // the number of pair sets.
    const Case cases[] = {
        {"head table shorter than its fields", &kerned, 0x38, {0x00, 0x00, 0x00, 0x20}},
        {"character map records past the table", &kerned, 0x8e, {0xFF, 0xF7}},
        {"character map subtable past the table", &kerned, 0x94, {0x00, 0x00, 0x10, 0x00}},
        {"segment arrays past the subtable", &kerned, 0x9e, {0x00, 0x40}},
        {"kerning pairs past the table", &kerned, 0x132, {0x01, 0x00}},
        {"lookup list past the table", &positioned, gpos + 8, {0x01, 0x00}},
        {"lookup offsets past the table", &positioned, gpos + 10, {0x00, 0x40}},
        {"lookup past the table", &positioned, gpos + 14, {0x01, 0x00}},
        {"subtable offsets past the table", &positioned, gpos + 20, {0x00, 0x40}},
        {"subtable past the table", &positioned, gpos + 22, {0x01, 0x00}},
        {"coverage past the table", &positioned, gpos + 34, {0x01, 0x00}},
        {"covered glyphs past the table", &positioned, gpos + 46, {0x00, 0x40}},
        {"more covered glyphs than pair sets", &positioned, gpos + 46, {0x00, 0x02}},
        {"pair set past the table", &positioned, gpos + 42, {0x01, 0x00}},
        {"pair values past the table", &positioned, gpos + 50, {0x00, 0x40}},
        {"coverage ranges past the table", &positioned, gpos + 82, {0x00, 0x40}},
        {"class definition past the table", &positioned, gpos + 64, {0x01, 0x00}},
        {"class ranges past the table", &positioned, gpos + 100, {0x00, 0x40}},
        {"class matrix past the table", &positioned, gpos + 70, {0x00, 0x40}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<unsigned char> bad = *c.font;
        // std::copy writes without a check, so `at` plus the patch length must stay inside the
        // font.
        std::copy(c.bytes.begin(), c.bytes.end(), bad.begin() + static_cast<ptrdiff_t>(c.at));
        EXPECT_FALSE(font_tables_in_bounds(bad.data(), bad.size()));
    }
}

TEST(AtlasDescription, UnreadableOrMalformedFilesAreReportedAndChangeNothing)
{
    TempDir dir;
    // These are broken JSON, a top-level array, a description without metrics, glyphs given as an
    // object, and an em size given as a string.
    const std::vector<std::string> bad_files = {
        "{ not json",
        "[1, 2, 3]",
        R"({"atlas": {"distanceRange": 2, "size": 32}, "glyphs": []})",
        R"({"metrics": {"emSize": 1, "lineHeight": 1, "ascender": 1, "descender": 0},
            "atlas": {"distanceRange": 2, "size": 32}, "glyphs": {}})",
        R"({"metrics": {"emSize": "1", "lineHeight": 1, "ascender": 1, "descender": 0},
            "atlas": {"distanceRange": 2, "size": 32}, "glyphs": []})",
    };
    for (size_t i = 0; i < bad_files.size(); ++i) {
        const std::string path = dir.write("bad" + std::to_string(i) + ".json", bad_files[i]).string();
        GlyphTable glyphs{};
        // These values are set beforehand. If they survive a failed read, the reader wrote nothing
        // into the caller's table or metrics.
        glyphs['A'].advance = 7.0f;
        FontMetrics metrics;
        metrics.ascender = 3.0f;
        EXPECT_FALSE(read_atlas_description(path, 64.0f, 64.0f, nullptr, glyphs, metrics)) << bad_files[i];
        EXPECT_EQ(glyphs['A'].advance, 7.0f);
        EXPECT_EQ(metrics.ascender, 3.0f);
    }
    GlyphTable glyphs{};
    FontMetrics metrics;
    // A missing file fails the same way as a malformed one.
    EXPECT_FALSE(read_atlas_description((dir.path / "missing.json").string(), 64.0f, 64.0f, nullptr, glyphs, metrics));
}

TEST(AtlasPaths, PictureAndDescriptionSitBesideTheFont)
{
    struct Case {
        const char* name;
        const char* picture;
        const char* description;
    };
    // The font name keeps its extension, while the picture and description replace only the last
    // one (a.b.ttf gives a.b.png). A name without an extension simply gains one, and the tool path
    // passes through unchanged.
    for (const Case& c : {Case{"Vintage_Stylist.otf", "src/assets/msdf/Vintage_Stylist.png",
                                "src/assets/msdf/Vintage_Stylist.json"},
                           Case{"a.b.ttf", "src/assets/msdf/a.b.png", "src/assets/msdf/a.b.json"},
                           Case{"plain", "src/assets/msdf/plain.png", "src/assets/msdf/plain.json"}}) {
        const MsdfAtlasPaths paths = msdf_atlas_paths(c.name, "/build/tools/msdf-atlas-gen");
        EXPECT_EQ(paths.font, std::string("src/assets/msdf/") + c.name);
        EXPECT_EQ(paths.picture, c.picture);
        EXPECT_EQ(paths.description, c.description);
        EXPECT_EQ(paths.tool, "/build/tools/msdf-atlas-gen");
    }
    const MsdfAtlasPaths paths = msdf_atlas_paths("My Font.otf", "/d/msdf-atlas-gen");
    // Each argument is a separate string, so the space in the font name stays within one argument
    // without quoting. The atlas is asked for at 1024 by 1024.
    EXPECT_EQ(msdf_atlas_tool_arguments(paths),
              (std::vector<std::string>{"/d/msdf-atlas-gen", "-font", "src/assets/msdf/My Font.otf", "-imageout",
                                        "src/assets/msdf/My Font.png", "-dimensions", "1024", "1024", "-json",
                                        "src/assets/msdf/My Font.json", "-type", "msdf"}));
}

TEST(AtlasPaths, ToolBesideTheFontsComesBeforeTheBuiltOne)
{
    TempDir dir;
    const std::string current = dir.path.string();
    // With no file at src/assets/msdf/msdf-atlas-gen under the given folder, the built tool is
    // chosen.
    EXPECT_EQ(msdf_atlas_tool(current, "/build/tools/msdf-atlas-gen"), "/build/tools/msdf-atlas-gen");
    // An empty file without the execute bit is enough: its presence beside the fonts decides, not
    // its contents.
    dir.write("src/assets/msdf/msdf-atlas-gen", "");
    EXPECT_EQ(msdf_atlas_tool(current, "/build/tools/msdf-atlas-gen"), current + "/src/assets/msdf/msdf-atlas-gen");
}

TEST(AtlasPaths, OnlyAMissingAtlasOrOneOlderThanItsFontIsMadeAgain)
{
    using namespace std::chrono_literals;
    struct Case {
        const char* name;
        // Write times after the font's; an absent file has none.
        std::optional<std::chrono::milliseconds> font, picture, description;
        bool outdated;
    };
    // Write times a few hundred milliseconds apart, in either order, count as written together,
    // but an hour's difference does not. An atlas is outdated when either of its files is missing
    // or older than the font. With no font, there is nothing to make it from, so the answer is
    // false.
    const Case cases[] = {
        {"written together", 0ms, 0ms, 0ms, false},
        {"a clone wrote the font last", 400ms, 0ms, 0ms, false},
        {"a clone wrote the font first", 0ms, 300ms, 600ms, false},
        {"atlas made after the font", 0ms, 1h, 1h, false},
        {"font changed after the atlas", 1h, 0ms, 0ms, true},
        {"font changed after the picture only", 1h, 0ms, 2h, true},
        {"font changed after the description only", 1h, 2h, 0ms, true},
        {"no picture", 0ms, std::nullopt, 0ms, true},
        {"no description", 0ms, 0ms, std::nullopt, true},
        {"no atlas at all", 0ms, std::nullopt, std::nullopt, true},
        {"no font to make it from", std::nullopt, std::nullopt, std::nullopt, false},
    };
    // Starting a day back keeps every offset, up to two hours, in the past.
    const auto base = std::filesystem::file_time_type::clock::now() - 24h;
    for (const Case& c : cases) {
        TempDir dir;
        MsdfAtlasPaths paths = msdf_atlas_paths("F.ttf", "tool");
        for (auto [path, offset] : {std::pair{&paths.font, c.font}, std::pair{&paths.picture, c.picture},
                                    std::pair{&paths.description, c.description}}) {
            // Each relative path from msdf_atlas_paths is moved into the temporary folder, and a
            // file with no offset is left absent.
            const std::string name = *path;
            *path = (dir.path / name).string();
            if (offset) {
                dir.write(name, "x");
                std::filesystem::last_write_time(*path, base + *offset);
            }
        }
        EXPECT_EQ(msdf_atlas_outdated(paths), c.outdated) << c.name;
    }
}

namespace {

// An atlas tool that only notes each run in `runs`.
std::filesystem::path counting_tool(const TempDir& folder)
{
    // Each run appends a line to `runs` beside the script, so that file exists only once the tool
    // has run.
    const std::filesystem::path tool =
        folder.write("count-runs", "#!/bin/sh\necho run >> '" + (folder.path / "runs").string() + "'\n");
    // Without the owner execute bit, the script could not be started as a program.
    std::filesystem::permissions(tool, std::filesystem::perms::owner_exec, std::filesystem::perm_options::add);
    return tool;
}

// The committed DejaVu Sans atlas, up to date with its font, so construction loads it as it is.
class TextTest : public EngineTest {
protected:
    MsdfFont* font = nullptr;
    TempDir tool_folder;
    bool tool_ran = false;
    std::string construction_output; // standard output and error while the font was made

    void SetUp() override
    {
        EngineTest::SetUp();
        const std::filesystem::path tool = counting_tool(tool_folder);
        // Both streams are captured only around construction, so a test can require that loading
        // the committed atlas printed nothing.
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        font = new MsdfFont(font_file, tool.string());
        construction_output = testing::internal::GetCapturedStderr();
        construction_output += testing::internal::GetCapturedStdout();
        // `runs` appears only if construction judged the atlas outdated and started the tool.
        tool_ran = std::filesystem::exists(tool_folder.path / "runs");
    }
    void TearDown() override
    {
        delete font;
        EngineTest::TearDown();
    }

    // Simple numbers in place of the font's: an ascender-to-descender height of 1, A and B with
    // known advances, bounds and one kerning pair, and a space of 0.25.
    void use_simple_metrics()
    {
        // Ascender 0.75 and descender -0.25 give a height of 1. Line height 1.5 at the default
        // size 0.5 gives a line step of 0.75. B copies A's bounds and kerning row, then clears its
        // own pairs, so only A followed by B kerns, by -0.125.
        font->ascender = 0.75f;
        font->descender = -0.25f;
        font->line_height = 1.5f;
        font->glyphs[' '].advance = 0.25f;
        GlyphInfo& a = font->glyphs['A'];
        a.advance = 0.5f;
        a.plane_left = 0.0f;
        a.plane_bottom = 0.0f;
        a.plane_right = 0.5f;
        a.plane_top = 1.0f;
        a.kerning['B'] = -0.125f;
        GlyphInfo& b = font->glyphs['B'];
        b = a;
        b.advance = 1.0f;
        b.kerning['B'] = 0.0f;
        b.kerning['A'] = 0.0f;
    }

    // x offsets are scaled by size / aspect, so at size 0.5 one unit of advance is 0.5 × 180 / 320
    // = 0.28125.
    static constexpr float aspect = 320.0f / 180.0f;
};

struct Quad {
    float left, bottom, right, top;
};

// Each glyph has six vertices. Vertex 0 holds the left-bottom corner and vertex 2 the right-top,
// as the UV order in the vertex test shows, so those two give the box.
Quad quad_at(const TextDrawer& drawer, int32_t glyph)
{
    TextVertex v[6];
    // This reads the CPU copy, which still holds glyphs after a flush until the drawer is reset.
    std::memcpy(v, drawer.buffer->cpu_copy + static_cast<size_t>(glyph) * TextDrawer::glyph_bytes, sizeof v);
    return {v[0].x, v[0].y, v[2].x, v[2].y};
}

// The size defaults to 0.5, which the hand-worked layout numbers assume.
TextDrawParams params_for(const char* text, float size = 0.5f)
{
    TextDrawParams params;
    params.size = size;
    params.text.assign(text);
    return params;
}

} // namespace

TEST_F(TextTest, FontLoadsTheCommittedAtlasWithoutRunningTheTool)
{
    EXPECT_FALSE(tool_ran);
    // No output at all: the committed atlas is up to date, so neither the tool nor any error
    // message ran.
    EXPECT_EQ(construction_output, "");
    ASSERT_NE(font->atlas, nullptr);
    EXPECT_EQ(font->atlas->width, 1024);
    EXPECT_EQ(font->atlas->height, 1024);
    // The committed values are the font's units over 2048, and the line height equals ascender
    // minus descender.
    EXPECT_FLOAT_EQ(font->ascender, 1901.0f / 2048.0f);
    EXPECT_FLOAT_EQ(font->descender, -483.0f / 2048.0f);
    EXPECT_EQ(font->em_size, 1.0f);
    EXPECT_FLOAT_EQ(font->line_height, (1901.0f + 483.0f) / 2048.0f); // no line gap
    EXPECT_EQ(font->distance_range, 4.0f);
    EXPECT_GT(font->atlas_size, 0.0f);
    EXPECT_EQ(font->glyphs['A'].code, 'A');
    EXPECT_GT(font->glyphs['A'].atlas_right, font->glyphs['A'].atlas_left);
    EXPECT_LE(font->glyphs['A'].atlas_right, 1.0f);
    EXPECT_LT(font->glyphs['A'].kerning['V'], 0.0f);
    EXPECT_EQ(font->glyphs['A'].kerning[0], 0.0f);
    EXPECT_TRUE(font->program->linked);

    ASSERT_NE(font->metadata_buffer, nullptr);
    // 270300 bytes is 255 × 265 × 4, that is, 255 records of 265 four-byte floats. A's record
    // starts at float 265 × 65 and must match the CPU GlyphInfo byte for byte.
    EXPECT_EQ(font->metadata_buffer->size, 270300u);
    EXPECT_EQ(object_label(GL_BUFFER, font->metadata_buffer->id), "Buff text metadata");
    const std::vector<float> record = read_buffer<float>(*font->metadata_buffer, 265 * 'A', 265);
    EXPECT_EQ(std::memcmp(record.data(), &font->glyphs['A'], sizeof(GlyphInfo)), 0);
}

// A data folder whose font has no atlas, as after deleting it to have it made again.
// The text and its parsed form are held at once: a description past the size or value limits, or
// past the memory there is, is refused in one line and changes nothing.
TEST(AtlasDescription, DescriptionsPastTheLimitsOrTheMemoryAreRefused)
{
    // These cases need running out of address space to surface as a thrown allocation failure, so
    // they can be refused instead of ending the program.
    if (!failed_new_throws)
        GTEST_SKIP() << "this build's allocator ends the program on a failed new";
    const std::string head = R"({"metrics": {"emSize": 1, "lineHeight": 1, "ascender": 1, "descender": 0},
        "atlas": {"distanceRange": 2, "size": 32}, "glyphs": [)";
    // A valid description whose 1.1 million entries are all skipped.
    std::string many_values = head;
    // 1.1 million zeros, each skipped as not a glyph object, pass the 1048576-value limit while
    // the file stays near 2.2 MB, far under the byte limit.
    for (int i = 0; i < 1'100'000; ++i)
        many_values += "0,";
    many_values += "0]}";
    struct Case {
        const char* what;
        std::string text;
        uint64_t headroom; // of address space while reading
        std::string reason;
    };
    // 16 MiB of trailing spaces after a complete description puts the file past 16777216 bytes, so
    // only its size is wrong.
    const std::string past_size = head + "]}" + std::string(16u << 20, ' ');
    // The third text, 15 MiB, is under the size limit but has only 4 MiB of address space to
    // spare, so it can only fail for want of memory.
    const Case cases[] = {
        {"too many values", std::move(many_values), 256u << 20, " has more than 1048576 JSON values"},
        {"too many bytes", past_size, 256u << 20,
         " has " + std::to_string(past_size.size()) + " bytes, more than the limit of 16777216"},
        {"no memory for the text", head + "]}" + std::string(15u << 20, ' '), 4u << 20,
         " does not fit in the memory there is"},
    };
    TempDir dir;
    for (const Case& c : cases) {
        const std::string path = dir.write("atlas.json", c.text).string();
        GlyphTable glyphs{};
        glyphs['A'].advance = 7.0f;
        FontMetrics metrics;
        metrics.ascender = 3.0f;
        bool read = true;
        std::string reported;
        {
            // The limit lasts for this block only, so the checks after it can allocate freely
            // again.
            AddressSpaceLimit limit(c.headroom);
            testing::internal::CaptureStderr();
            read = read_atlas_description(path, 64.0f, 64.0f, nullptr, glyphs, metrics);
            reported = testing::internal::GetCapturedStderr();
        }
        EXPECT_FALSE(read) << c.what;
        EXPECT_NE(reported.find("Font atlas description " + path + c.reason), std::string::npos) << reported;
        EXPECT_EQ(std::count(reported.begin(), reported.end(), '\n'), 1) << reported;
        EXPECT_EQ(glyphs['A'].advance, 7.0f) << c.what;
        EXPECT_EQ(metrics.ascender, 3.0f) << c.what;
    }
}

// A name that stands for no regular file (a FIFO nobody writes, a link to a device without end) is
// refused at once in one line and changes nothing.
TEST(AtlasDescription, NamesOfNoRegularFileAreRefusedAtOnce)
{
    TempDir dir;
    // A FIFO without a writer would block an open for reading, and /dev/zero never ends. The file
    // type must therefore be checked before any read.
    ASSERT_EQ(mkfifo((dir.path / "fifo.json").c_str(), 0600), 0);
    std::filesystem::create_symlink("/dev/zero", dir.path / "zero.json");
    for (const char* name : {"fifo.json", "zero.json"}) {
        SCOPED_TRACE(name);
        const std::string path = (dir.path / name).string();
        GlyphTable glyphs{};
        glyphs['A'].advance = 7.0f;
        FontMetrics metrics;
        metrics.ascender = 3.0f;
        testing::internal::CaptureStderr();
        EXPECT_FALSE(read_atlas_description(path, 64.0f, 64.0f, nullptr, glyphs, metrics));
        const std::string reported = testing::internal::GetCapturedStderr();
        EXPECT_NE(reported.find("Font atlas description could not be opened: " + path + " (not a regular file)"),
                  std::string::npos)
            << reported;
        EXPECT_EQ(std::count(reported.begin(), reported.end(), '\n'), 1) << reported;
        EXPECT_EQ(glyphs['A'].advance, 7.0f);
        EXPECT_EQ(metrics.ascender, 3.0f);
    }
}

class AtlasGeneration : public EngineTest {
protected:
    TempDir data;
    // This is declared after `data`, so `data` is constructed first and its path is ready here.
    std::filesystem::path fonts = data.path / "src" / "assets" / "msdf";
    std::string out;
    std::string err;

    void SetUp() override
    {
        EngineTest::SetUp();
        std::filesystem::create_directories(fonts);
        // Only the font is copied, so its atlas is missing and construction must make it. The
        // shader folder is linked in so the relative src/shaders path also resolves from the data
        // folder.
        std::filesystem::copy_file(std::string("src/assets/msdf/") + font_file, fonts / font_file);
        std::filesystem::create_directory_symlink(std::filesystem::absolute("src/shaders"),
                                                  data.path / "src" / "shaders");
    }

    // The font made in the data folder with `tool` in place of the build's tool (none: the build's),
    // with what it printed kept in `out` and `err`.
    std::unique_ptr<MsdfFont> make_font(const char* tool)
    {
        // The font's paths are relative, so the working folder is switched to the data folder and
        // restored afterwards. Capture starts before construction, so all tool and error output
        // lands in `out` and `err`.
        const std::filesystem::path saved = std::filesystem::current_path();
        std::filesystem::current_path(data.path);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        auto font = tool ? std::make_unique<MsdfFont>(font_file, tool) : std::make_unique<MsdfFont>(font_file);
        err = testing::internal::GetCapturedStderr();
        out = testing::internal::GetCapturedStdout();
        std::filesystem::current_path(saved);
        return font;
    }
};

// The tool the build made writes the atlas, its output is relayed, and the font loads what it wrote.
TEST_F(AtlasGeneration, AMissingAtlasIsMadeWithTheBuiltTool)
{
    // No tool is named, so the built one runs. Its messages reach standard output and nothing
    // reaches standard error.
    const std::unique_ptr<MsdfFont> font = make_font(nullptr);
    EXPECT_EQ(err, "");
    EXPECT_NE(out.find("Atlas image file saved."), std::string::npos) << out;
    EXPECT_TRUE(std::filesystem::is_regular_file(fonts / "DejaVuSans.png"));
    EXPECT_TRUE(std::filesystem::is_regular_file(fonts / "DejaVuSans.json"));
    ASSERT_NE(font->atlas, nullptr);
    EXPECT_EQ(font->atlas->width, 1024);
    EXPECT_EQ(font->glyphs['A'].code, 'A');
    EXPECT_GT(font->glyphs['A'].atlas_right, font->glyphs['A'].atlas_left);
}

// A tool that cannot be started is named with the font whose atlas it was to make.
TEST_F(AtlasGeneration, AToolThatCannotStartIsNamedWithItsFont)
{
    make_font("/nonexistent/msdf-atlas-gen");
    // Only the first line is compared. The font path in it is absolute, so the expected path is
    // built with canonical, which also resolves any links in the temporary path.
    const std::string first_line = err.substr(0, err.find('\n') + 1);
    EXPECT_EQ(first_line, "Error creating process. Could not start /nonexistent/msdf-atlas-gen (No such file or "
                          "directory) for the atlas of " +
                              (std::filesystem::canonical(fonts) / font_file).string() + ".\n");
    EXPECT_EQ(out, "");
}

// A font file past its limit, or past the memory there is, is refused in one line; the committed
// atlas still loads.
TEST_F(AtlasGeneration, FontFilesPastTheLimitOrTheMemoryAreRefusedInOneLine)
{
    if (!failed_new_throws)
        GTEST_SKIP() << "this build's allocator ends the program on a failed new";
    // Copying the committed atlas in lets the font still load an atlas after its font file is
    // refused.
    for (const char* made : {"DejaVuSans.png", "DejaVuSans.json"})
        std::filesystem::copy_file(std::string("src/assets/msdf/") + made, fonts / made);
    const std::filesystem::path font_path = fonts / font_file;
    struct Case {
        size_t bytes;
        uint64_t headroom; // of address space while the font is made
        std::string line;
    };
    // 64 MiB + 1 = 67108865 bytes is one past the 67108864 limit. 63 MiB is under the limit but
    // has only 24 MiB of headroom to be held in.
    const Case cases[] = {
        {(64u << 20) + 1, 512u << 20,
         "Error reading font file. (src/assets/msdf/DejaVuSans.ttf: 67108865 bytes, more than the limit of 67108864)"},
        {63u << 20, 24u << 20, "Error reading font file. (src/assets/msdf/DejaVuSans.ttf: not enough memory to hold it)"},
    };
    for (const Case& c : cases) {
        std::filesystem::resize_file(font_path, c.bytes);
        // Older than its atlas, so the tool is not run.
        std::filesystem::last_write_time(font_path, std::filesystem::last_write_time(fonts / "DejaVuSans.png") -
                                                        std::chrono::hours(1));
        std::unique_ptr<MsdfFont> font;
        {
            AddressSpaceLimit limit(c.headroom);
            // The tool cannot start, so any attempt to run it would print an error and break the
            // one-line count.
            font = make_font("/nonexistent/msdf-atlas-gen");
        }
        EXPECT_NE(err.find(c.line), std::string::npos) << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        ASSERT_NE(font->atlas, nullptr);
        EXPECT_EQ(font->atlas->width, 1024);
    }
}

// A working folder deleted under the program leaves the font's files unreadable, each said so, and
// nothing else fails.
TEST_F(AtlasGeneration, AWorkingFolderThatIsGoneLeavesAnEmptyFont)
{
    const std::filesystem::path saved = std::filesystem::current_path();
    TempDir gone;
    const std::filesystem::path folder = gone.path / "gone";
    std::filesystem::create_directory(folder);
    // The folder is removed while it is still current. Every relative path the font opens then
    // fails, while the process keeps running in it.
    std::filesystem::current_path(folder);
    std::filesystem::remove(folder);
    testing::internal::CaptureStderr();
    std::unique_ptr<MsdfFont> font;
    EXPECT_NO_THROW(font = std::make_unique<MsdfFont>(font_file, "/nonexistent/msdf-atlas-gen"));
    err = testing::internal::GetCapturedStderr();
    // The working folder is restored before any check.
    std::filesystem::current_path(saved);
    EXPECT_NE(err.find("Error opening font file. (src/assets/msdf/DejaVuSans.ttf)"), std::string::npos) << err;
    EXPECT_NE(err.find("Font atlas description could not be opened: src/assets/msdf/DejaVuSans.json"),
              std::string::npos)
        << err;
    ASSERT_NE(font, nullptr);
    // Code 0 for A shows that no description reached the table.
    EXPECT_EQ(font->glyphs['A'].code, 0);
}

TEST_F(TextTest, LayoutOfOneLetterFollowsTheAnchor)
{
    use_simple_metrics();
    TextDrawer drawer(font);
    // One letter: width 0.1 x the raw advance, height -0.5 x the line step (0.75 at size 0.5).
    const float width = 0.1f * 0.5f;
    const float height = -0.5f * 0.75f;
    struct Case {
        int32_t anchor;
        float x0;
        float y0;
    };
    const float x = 0.25f, y = -0.125f;
    // For anchor 2, x0 = 0.25 - 0.05 = 0.2 and y0 = y = -0.125, and the right edge lies 0.5 ×
    // 0.28125 = 0.140625 further on. Anchors 0, 9 and -1 all give the centred box, so values
    // outside 1 to 8 fall back to the centre.
    for (const Case& c : {Case{0, x - 0.5f * width, y + 0.5f * height}, Case{9, x - 0.5f * width, y + 0.5f * height},
                          Case{-1, x - 0.5f * width, y + 0.5f * height}, Case{1, x - 0.5f * width, y},
                          Case{2, x - width, y}, Case{3, x, y}, Case{4, x - 0.5f * width, y + height},
                          Case{5, x - width, y + height}, Case{6, x, y + height}, Case{7, x - width, y + 0.5f * height},
                          Case{8, x, y + 0.5f * height}}) {
        // reset empties the batch, so each anchor's quad is glyph 0.
        drawer.reset();
        TextDrawParams params = params_for("A");
        params.x = x;
        params.y = y;
        params.anchor = c.anchor;
        drawer.draw(params);
        ASSERT_EQ(drawer.batch_count, 1) << c.anchor;
        const Quad q = quad_at(drawer, 0);
        EXPECT_FLOAT_EQ(q.left, c.x0) << c.anchor;
        EXPECT_FLOAT_EQ(q.bottom, c.y0) << c.anchor;
        EXPECT_FLOAT_EQ(q.right, c.x0 + 0.5f * 0.5f / aspect) << c.anchor; // sx x plane right
        EXPECT_FLOAT_EQ(q.top, c.y0 + 0.5f) << c.anchor;                    // sy x plane top
    }
}

TEST_F(TextTest, KerningAndAdvanceScaleMoveThePen)
{
    use_simple_metrics();
    TextDrawer drawer(font);
    for (bool kerning : {true, false}) {
        for (float advance_scale : {1.0f, 2.0f}) {
            drawer.reset();
            TextDrawParams params = params_for("AB");
            params.anchor = 3;
            params.use_kerning = kerning;
            params.advance_scale = advance_scale;
            drawer.draw(params);
            // At scale 1, A's step is 0.5 × 0.28125 = 0.140625, or 0.375 × 0.28125 ≈ 0.105 with
            // the -0.125 kerning. Scale 2 doubles both.
            const float a = 0.5f * advance_scale / aspect;
            const float expected = (0.5f + (kerning ? -0.125f : 0.0f)) * a;
            EXPECT_FLOAT_EQ(quad_at(drawer, 1).left - quad_at(drawer, 0).left, expected) << kerning << advance_scale;
        }
    }
    // Spaces advance by the space glyph's advance times the space factor, and append nothing.
    drawer.reset();
    TextDrawParams params = params_for("A  B");
    params.anchor = 3;
    params.space_factor = 3.0f;
    drawer.draw(params);
    ASSERT_EQ(drawer.batch_count, 2);
    // B lands after A's 0.5 advance and two spaces of 0.25 × 3 each: (0.5 + 1.5) × 0.28125 =
    // 0.5625.
    EXPECT_FLOAT_EQ(quad_at(drawer, 1).left, 0.5f * 0.5f / aspect + 2.0f * 0.25f * 3.0f * 0.5f / aspect);
}

TEST_F(TextTest, LineBreaksCarriageReturnsAndCentredLines)
{
    use_simple_metrics();
    TextDrawer drawer(font);
    const float a = 0.5f / aspect;
    // Line height 1.5 times size 0.5.
    const float line_step = 0.75f;

    // Line widths: a letter followed by another byte counts its full step (kerning only between A
    // and B), the last letter of the text 0.1 x its raw advance; carriage returns count nothing.
    struct Case {
        const char* text;
        float first;  // width of the first line
        float second; // width of the second line
    };
    // For A, B, line feed, A: the first line is (0.5 - 0.125) × 0.28125 + 0.28125 ≈ 0.387 and the
    // second 0.1 × 0.5 = 0.05, so centring moves the second line by half the difference, about
    // 0.168. In the third row, carriage returns sit between the letters, so A and B do not kern,
    // and each A counts its full step.
    for (const Case& c : {Case{"AB\nA", (0.5f - 0.125f) * a + 1.0f * a, 0.1f * 0.5f},
                          Case{"AB\r\nA", (0.5f - 0.125f) * a + 1.0f * a, 0.1f * 0.5f},
                          Case{"\rA\rB\n\rA\r", 0.5f * a + 1.0f * a, 0.5f * a}}) {
        for (bool centre : {false, true}) {
            drawer.reset();
            TextDrawParams params = params_for(c.text);
            params.anchor = 3;
            params.centre_lines = centre;
            drawer.draw(params);
            ASSERT_EQ(drawer.batch_count, 3) << c.text;
            const Quad q0 = quad_at(drawer, 0);
            const Quad q2 = quad_at(drawer, 2);
            EXPECT_FLOAT_EQ(q0.left, 0.0f) << c.text;
            EXPECT_FLOAT_EQ(q0.bottom, 0.0f) << c.text;
            // The second line starts one line step below the first.
            EXPECT_FLOAT_EQ(q2.bottom, -line_step) << c.text;
            EXPECT_FLOAT_EQ(q2.left, centre ? 0.5f * (c.first - c.second) : 0.0f) << c.text << centre;
        }
    }

    // A text ending with a line feed ends with an empty line: the block is a full line step high
    // minus half a step, so anchor 4 (bottom at y) raises it by that much.
    drawer.reset();
    TextDrawParams params = params_for("A\n");
    params.anchor = 4;
    drawer.draw(params);
    ASSERT_EQ(drawer.batch_count, 1);
    EXPECT_FLOAT_EQ(quad_at(drawer, 0).bottom, 0.5f * line_step);
    // A's step here includes the loaded font's kerning of A against the line feed, which
    // use_simple_metrics leaves untouched.
    EXPECT_FLOAT_EQ(quad_at(drawer, 0).left, -0.5f * (0.5f + font->glyphs['A'].kerning['\n']) * a);
}

TEST_F(TextTest, VerticesCarryColoursAndAtlasCoordinates)
{
    TextDrawer drawer(font);
    TextDrawParams params = params_for("W");
    params.colour = {0.25f, 0.5f, 0.75f, 1.0f};
    params.second_colour = {1.0f, 0.0f, 0.5f, 0.25f};
    params.vertex_value = 7;
    drawer.draw(params);
    TextVertex v[6];
    std::memcpy(v, drawer.buffer->cpu_copy, sizeof v);
    const GlyphInfo& g = font->glyphs['W'];
    // The corners come in drawing order as two triangles: left-bottom, right-bottom, right-top,
    // then left-bottom, right-top, left-top.
    const std::array<std::array<float, 2>, 6> uvs = {{{g.atlas_left, g.atlas_bottom},
                                                       {g.atlas_right, g.atlas_bottom},
                                                       {g.atlas_right, g.atlas_top},
                                                       {g.atlas_left, g.atlas_bottom},
                                                       {g.atlas_right, g.atlas_top},
                                                       {g.atlas_left, g.atlas_top}}};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ((std::array{v[i].u, v[i].v}), uvs[static_cast<size_t>(i)]) << i;
        // The single vertex_value fills all four value slots of each vertex.
        EXPECT_EQ((std::array{v[i].value[0], v[i].value[1], v[i].value[2], v[i].value[3]}),
                  (std::array{7.0f, 7.0f, 7.0f, 7.0f}));
        EXPECT_EQ((std::array{v[i].colour[0], v[i].colour[1], v[i].colour[2], v[i].colour[3]}),
                  (std::array{0.25f, 0.5f, 0.75f, 1.0f}));
        EXPECT_EQ((std::array{v[i].second_colour[0], v[i].second_colour[1], v[i].second_colour[2],
                              v[i].second_colour[3]}),
                  (std::array{1.0f, 0.0f, 0.5f, 0.25f}));
    }
    // The drawer keeps its own copy of a literal text.
    EXPECT_NE(params.text.capacity, 0u);
    EXPECT_STREQ(params.text.data(), "W");
}

TEST_F(TextTest, EmptyTextsUnknownBytesAndAFullBufferAppendNothing)
{
    TextDrawer drawer(font);
    TextDrawParams empty = params_for("");
    drawer.draw(empty);
    EXPECT_EQ(drawer.batch_count, 0);
    EXPECT_EQ(drawer.cursor, drawer.buffer->cpu_copy);

    // The two bytes after A are above 127 and draw nothing, so only A and B give quads.
    TextDrawParams high = params_for("A\xC3\xA9" "B");
    drawer.draw(high);
    EXPECT_EQ(drawer.batch_count, 2);

    // 200 glyphs are more than the buffer takes. Drawing stops at glyph_capacity, and the cursor
    // ends exactly that many glyph_bytes in, with no partial glyph.
    const std::string many(200, 'x');
    TextDrawParams full;
    full.text.assign(many.c_str());
    drawer.draw(full);
    EXPECT_EQ(drawer.batch_count, TextDrawer::glyph_capacity);
    EXPECT_EQ(drawer.cursor - drawer.buffer->cpu_copy, TextDrawer::glyph_capacity * TextDrawer::glyph_bytes);
    EXPECT_LE(TextDrawer::glyph_capacity * TextDrawer::glyph_bytes, TextDrawer::buffer_bytes);
}

namespace {

// Reads the window framebuffer (320 x 180), row 0 at the bottom.
std::vector<uint8_t> read_screen()
{
    // 320 × 180 pixels of four bytes each, read from the default framebuffer.
    std::vector<uint8_t> pixels(320 * 180 * 4);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glReadPixels(0, 0, 320, 180, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
}

// Pixels of the screen whose red channel is lit, inside the NDC box [x0, x1] x [y0, y1].
int32_t lit_pixels(const std::vector<uint8_t>& pixels, float x0, float y0, float x1, float y1)
{
    int32_t lit = 0;
    for (int y = 0; y < 180; ++y) {
        for (int x = 0; x < 320; ++x) {
            // Pixel centres map to NDC: x = 0 gives 0.5 / 160 - 1 = -0.996875 and x = 319 gives
            // 0.996875, and rows map likewise over 90.
            const float nx = (x + 0.5f) / 160.0f - 1.0f;
            const float ny = (y + 0.5f) / 90.0f - 1.0f;
            // A red value above 128 counts as lit, and the box edges are inclusive.
            if (nx >= x0 && nx <= x1 && ny >= y0 && ny <= y1 && pixels[(static_cast<size_t>(y) * 320 + x) * 4] > 128)
                ++lit;
        }
    }
    return lit;
}

void clear_screen()
{
    // The default framebuffer and its full viewport are bound, so the draws and the later read
    // cover the same 320 × 180 area.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(0, 0, 320, 180);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
}

} // namespace

TEST_F(TextTest, DrawnTextInksItsGlyphsAndNothingElse)
{
    TextDrawer drawer(font);
    clear_screen();
    // "I" left of centre and "L" right of it, in two flushes of one frame.
    TextDrawParams first = params_for("I", 1.0f);
    // Size 1 makes the glyphs large enough for the pixel counts below, and red ink on black lets
    // the red channel alone show coverage.
    first.x = -0.5f;
    first.colour = {1.0f, 0.0f, 0.0f, 1.0f};
    drawer.draw(first);
    drawer.flush();
    EXPECT_EQ(drawer.drawn_count, 1);
    TextDrawParams second = params_for("L", 1.0f);
    second.x = 0.5f;
    second.colour = {1.0f, 0.0f, 0.0f, 1.0f};
    drawer.draw(second);
    drawer.flush();
    // drawn_count adds up glyphs over every flush of the frame, while each flush empties the
    // batch.
    EXPECT_EQ(drawer.drawn_count, 2);
    EXPECT_EQ(drawer.batch_count, 0);

    const std::vector<uint8_t> pixels = read_screen();
    // The CPU copy still holds both quads, as glyphs 0 and 1, so their boxes can be compared with
    // the pixels.
    const Quad i = quad_at(drawer, 0);
    const Quad l = quad_at(drawer, 1);
    EXPECT_GT(lit_pixels(pixels, i.left, i.bottom, i.right, i.top), 100);
    EXPECT_GT(lit_pixels(pixels, l.left, l.bottom, l.right, l.top), 100);
    // Nothing outside the two glyph boxes; the box corners around each outline stay clear too.
    EXPECT_EQ(lit_pixels(pixels, -1.0f, -1.0f, 1.0f, 1.0f),
              lit_pixels(pixels, i.left, i.bottom, i.right, i.top) + lit_pixels(pixels, l.left, l.bottom, l.right, l.top));
    EXPECT_EQ(lit_pixels(pixels, l.left + 0.6f * (l.right - l.left), l.bottom + 0.4f * (l.top - l.bottom), l.right,
                         l.top),
              0); // the empty space above the foot of the L
    // Each side of the I's stem ramps from clear to inked over about one pixel: the shader scales
    // distances by the range the atlas was made with.
    int32_t rows = 0;
    int32_t partial = 0;
    for (int y = 0; y < 180; ++y) {
        const float ny = (y + 0.5f) / 90.0f - 1.0f;
        if (ny < i.bottom + 0.4f * (i.top - i.bottom) || ny > i.bottom + 0.6f * (i.top - i.bottom))
            continue;
        ++rows;
        for (int x = 0; x < 320; ++x) {
            const float nx = (x + 0.5f) / 160.0f - 1.0f;
            const uint8_t red = pixels[(static_cast<size_t>(y) * 320 + static_cast<size_t>(x)) * 4];
            partial += nx >= i.left && nx <= i.right && red > 12 && red < 243;
        }
    }
    ASSERT_GT(rows, 5);
    EXPECT_LE(static_cast<float>(partial) / static_cast<float>(rows), 2.5f);

    // The buffer on the GPU holds what the two flushes uploaded.
    const std::vector<float> uploaded = read_buffer<float>(*drawer.buffer, 0, 2 * 6 * 16);
    EXPECT_EQ(std::memcmp(uploaded.data(), drawer.buffer->cpu_copy, uploaded.size() * sizeof(float)), 0);
}

TEST_F(TextTest, TwoDrawsShareOneFlushAndTheEndOfFrameResets)
{
    auto drawer = std::make_unique<TextDrawer>(font);
    // end_frame resets the drawer the engine holds. The pointer is cleared at the end so the
    // engine keeps none to the drawer the unique_ptr destroys.
    engine->text_drawer = drawer.get();
    TextDrawParams params = params_for("ab");
    drawer->draw(params);
    drawer->draw(params);
    // Two draws of two letters share one batch: 4 quads before any flush.
    EXPECT_EQ(drawer->batch_count, 4);
    drawer->flush();
    EXPECT_EQ(drawer->drawn_count, 4);
    // This draw follows the flush and is never flushed, so end_frame must discard it along with
    // both counts.
    drawer->draw(params);
    engine->end_frame();
    EXPECT_EQ(drawer->batch_count, 0);
    EXPECT_EQ(drawer->drawn_count, 0);
    EXPECT_EQ(drawer->cursor, drawer->buffer->cpu_copy);
    EXPECT_EQ(object_label(GL_BUFFER, drawer->buffer->id), "Buff TextDrawer");
    // The drawer's buffer is a fixed 40000 bytes.
    EXPECT_EQ(drawer->buffer->size, 40000u);
    engine->text_drawer = nullptr;
}
