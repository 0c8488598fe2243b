#include "engine/LUT.h"
#include "engine/WAlloc.h"
#include "gl/Texture.h"
#include "support/HeadlessEngine.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

#include <GL/glew.h>
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

// The engine tests of this file, run together in one process.
using LutTest = EngineTest;

std::string folder_of(const TempDir& dir)
{
    return dir.path.string() + "/";
}

// Entry i of an N-point table whose every entry is (i, i + 0.25, i + 0.5).
std::string entries(int32_t count, float offset = 0.0f)
{
    std::string text;
    for (int32_t i = 0; i < count; ++i)
        text += std::to_string(i + offset) + " " + std::to_string(i + offset + 0.25f) + " " +
                std::to_string(i + offset + 0.5f) + "\n";
    return text;
}

std::string crlf(const std::string& text)
{
    std::string out;
    for (char ch : text)
        out += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
    return out;
}

std::vector<float> texels(const Texture& texture)
{
    std::vector<float> values(static_cast<size_t>(texture.width) * texture.height * texture.depth * 4);
    glGetTextureImage(texture.id, 0, GL_RGBA, GL_FLOAT, static_cast<GLsizei>(values.size() * sizeof(float)),
                      values.data());
    return values;
}

// A library that found no usable table grades with the 2-point identity: entry (r, g, b) holds
// (r, g, b) for r, g, b in {0, 1}.
void expect_identity_table(const LutLibrary& library)
{
    ASSERT_NE(library.texture, nullptr);
    ASSERT_EQ(library.texture->width, 2);
    EXPECT_EQ(library.texture->depth, 2);
    const std::vector<float> read = texels(*library.texture);
    ASSERT_EQ(read.size(), size_t{32});
    for (int32_t i = 0; i < 8; ++i) {
        EXPECT_EQ(read[4 * i + 0], static_cast<float>(i & 1)) << "entry " << i;
        EXPECT_EQ(read[4 * i + 1], static_cast<float>((i >> 1) & 1)) << "entry " << i;
        EXPECT_EQ(read[4 * i + 2], static_cast<float>((i >> 2) & 1)) << "entry " << i;
        EXPECT_EQ(read[4 * i + 3], 1.0f) << "entry " << i;
    }
}

struct CubeCase {
    const char* what;
    std::string text;
    int32_t size;         // 0: no table is made
    int32_t read_entries; // entries that come from the file; the rest stay zero
    bool invalid_size_printed;
};

} // namespace

TEST_F(LutTest, CubeFilesParseAsTheFormatSays)
{
    const std::string long_comment = "# " + std::string(140, 'x') + " 0.5 0.5 0.5";
    const std::vector<CubeCase> cases = {
        {"plain", "LUT_3D_SIZE 2\n" + entries(8), 2, 8, false},
        {"title, domain, comment and blank lines are no entries",
         "TITLE \"t\"\nLUT_3D_SIZE 2\nDOMAIN_MIN 0 0 0\n# 1 2 3\nDOMAIN_MAX 1 1 1\n\n" + entries(8), 2, 8, false},
        {"entries before the size line are skipped", entries(3, 100.0f) + "LUT_3D_SIZE 2\n" + entries(8), 2, 8, false},
        {"a long comment's tail is no entry", "LUT_3D_SIZE 2\n" + long_comment + "\n" + entries(8), 2, 8, false},
        {"windows line ends", crlf("LUT_3D_SIZE 2\n" + entries(8)), 2, 8, false},
        {"truncated", "LUT_3D_SIZE 2\n" + entries(5), 2, 5, false},
        {"extra entries are not read", "LUT_3D_SIZE 2\n" + entries(12), 2, 8, false},
        {"a later size line still counts", "LUT_3D_SIZE x\nLUT_3D_SIZE 2\n" + entries(8), 2, 8, true},
        {"indented size line", " LUT_3D_SIZE 2\n" + entries(8), 0, 0, false},
        {"no size line", entries(8), 0, 0, false},
        {"unreadable size", "LUT_3D_SIZE\n" + entries(8), 0, 0, true},
        {"zero size", "LUT_3D_SIZE 0\n" + entries(8), 0, 0, true},
        {"negative size", "LUT_3D_SIZE -3\n" + entries(8), 0, 0, true},
        {"size beyond the format's largest", "LUT_3D_SIZE 100000\n" + entries(8), 0, 0, true},
        {"empty file", "", 0, 0, false},
    };
    for (const CubeCase& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        dir.write("t.cube", c.text);
        std::fflush(stdout);
        testing::internal::CaptureStdout();
        auto library = std::make_unique<LutLibrary>("t.cube", folder_of(dir));
        std::fflush(stdout);
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_EQ(printed.find("Error: Invalid LUT size\n") != std::string::npos, c.invalid_size_printed) << printed;

        if (c.size == 0) {
            expect_identity_table(*library);
            continue;
        }
        ASSERT_NE(library->texture, nullptr);
        const size_t n = static_cast<size_t>(c.size) * c.size * c.size;
        ASSERT_EQ(library->table.size(), 4 * n);
        const std::vector<float> read = texels(*library->texture);
        EXPECT_EQ(read, library->table);
        for (size_t i = 0; i < n; ++i) {
            const bool from_file = i < static_cast<size_t>(c.read_entries);
            const auto base = static_cast<float>(i);
            EXPECT_FLOAT_EQ(read[4 * i + 0], from_file ? base : 0.0f) << "entry " << i;
            EXPECT_FLOAT_EQ(read[4 * i + 2], from_file ? base + 0.5f : 0.0f) << "entry " << i;
            EXPECT_EQ(read[4 * i + 3], from_file ? 1.0f : 0.0f) << "entry " << i;
        }
    }
}

TEST_F(LutTest, IdentityTableIsA33Cubed3dTextureIndexedByRedGreenBlue)
{
    auto library = std::make_unique<LutLibrary>("neutral_identity.cube");
    Texture* texture = library->texture;
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->width, 33);
    EXPECT_EQ(texture->height, 33);
    EXPECT_EQ(texture->depth, 33);
    EXPECT_EQ(texture->internal_format, GLenum{GL_RGBA32F});
    EXPECT_EQ(texture->desc.min_filter, GL_LINEAR_MIPMAP_LINEAR);
    GLint target = 0;
    glGetTextureParameteriv(texture->id, GL_TEXTURE_TARGET, &target);
    EXPECT_EQ(target, GL_TEXTURE_3D);

    const std::vector<float> read = texels(*texture);
    ASSERT_EQ(read.size(), size_t{33 * 33 * 33 * 4});
    for (int32_t b = 0; b < 33; ++b)
        for (int32_t g = 0; g < 33; ++g)
            for (int32_t r = 0; r < 33; ++r) {
                const float* t = &read[4 * static_cast<size_t>(r + 33 * (g + 33 * b))];
                ASSERT_NEAR(t[0], r / 32.0f, 1e-6f);
                ASSERT_NEAR(t[1], g / 32.0f, 1e-6f);
                ASSERT_NEAR(t[2], b / 32.0f, 1e-6f);
                ASSERT_EQ(t[3], 1.0f);
            }
}

TEST_F(LutTest, EveryCommittedTableLoadsWithAllItsEntries)
{
    auto library = std::make_unique<LutLibrary>("Canon_EE_709_CL1_WDR.cube");
    ASSERT_GE(library->file_names.size(), 5u);
    for (const auto& name : library->file_names) {
        SCOPED_TRACE(name.data());
        ASSERT_TRUE(library->load(name.data()));
        const std::vector<float> read = texels(*library->texture);
        for (size_t i = 0; i < read.size(); i += 4) {
            ASSERT_EQ(read[i + 3], 1.0f) << "entry " << i / 4 << " was not in the file";
            for (size_t c = 0; c < 3; ++c)
                ASSERT_TRUE(read[i + c] >= 0.0f && read[i + c] <= 1.0f);
        }
    }
}

TEST_F(LutTest, ReloadReusesThePoolSlotAndTheTableStorage)
{
    TempDir dir;
    dir.write("a.cube", "LUT_3D_SIZE 2\n" + entries(8));
    dir.write("b.cube", "LUT_3D_SIZE 2\n" + entries(6, 50.0f));
    auto library = std::make_unique<LutLibrary>("a.cube", folder_of(dir));
    ASSERT_NE(library->texture, nullptr);
    Texture* first = library->texture;
    const int32_t slot = first->slot;
    const float* storage = library->table.data();
    const int32_t live = engine->textures->count;

    ASSERT_TRUE(library->load("b.cube"));
    EXPECT_EQ(library->texture, first);
    EXPECT_EQ(library->texture->slot, slot);
    EXPECT_EQ(library->table.data(), storage);
    EXPECT_EQ(engine->textures->count, live);
    // The two entries b.cube lacks keep a.cube's values.
    const std::vector<float> read = texels(*library->texture);
    EXPECT_EQ(read[0], 50.0f);
    EXPECT_EQ(read[4 * 6], 6.0f);
    EXPECT_EQ(read[4 * 7 + 2], 7.5f);
}

TEST_F(LutTest, UnusableFilesLeaveTheCurrentTable)
{
    TempDir dir;
    dir.write("a.cube", "LUT_3D_SIZE 2\n" + entries(8));
    dir.write("nosize.cube", entries(8));
    dir.write("badsize.cube", "LUT_3D_SIZE many\n" + entries(8));
    auto library = std::make_unique<LutLibrary>("a.cube", folder_of(dir));
    Texture* texture = library->texture;
    const std::vector<float> before = texels(*texture);
    const std::vector<float> table_before = library->table;

    LogCapture log;
    EXPECT_FALSE(library->load("missing.cube"));
    EXPECT_FALSE(library->load("nosize.cube"));
    EXPECT_FALSE(library->load("badsize.cube"));
    const std::string text = log.text();
    EXPECT_NE(text.find("Couldn't open LUT"), std::string::npos);
    EXPECT_NE(text.find("missing.cube"), std::string::npos);
    EXPECT_NE(text.find("nosize.cube"), std::string::npos);
    EXPECT_NE(text.find("badsize.cube"), std::string::npos);
    EXPECT_EQ(library->texture, texture);
    EXPECT_EQ(texels(*texture), before);
    EXPECT_EQ(library->table, table_before) << "the log says the current table stays";
}

TEST_F(LutTest, FolderListingHoldsOnlyCubeFiles)
{
    TempDir dir;
    dir.write("a.cube", "");
    dir.write("b.cube", "");
    dir.write("c.txt", "");
    dir.write("d.CUBE", "");
    dir.write("e.cube.bak", "");
    dir.write("sub.cube/inner.cube", "");
    auto library = std::make_unique<LutLibrary>("a.cube", folder_of(dir));
    std::vector<std::string> names;
    for (const auto& name : library->file_names)
        names.emplace_back(name.data());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a.cube", "b.cube"}));
    EXPECT_GE(library->file_names.capacity(), 100u);
}

TEST_F(LutTest, MissingFolderOrFileGivesTheIdentityTableLogged)
{
    TempDir dir;
    dir.write("a.cube", "LUT_3D_SIZE 2\n" + entries(8));
    struct Case {
        const char* what;
        std::string folder;
        size_t listed;
    };
    const Case cases[] = {
        {"missing folder", folder_of(dir) + "absent/", 0},
        {"missing file", folder_of(dir), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LogCapture log;
        auto library = std::make_unique<LutLibrary>(c.folder == folder_of(dir) ? "missing.cube" : "a.cube", c.folder);
        const std::string text = log.text();
        EXPECT_EQ(library->file_names.size(), c.listed);
        expect_identity_table(*library);
        EXPECT_NE(text.find("identity"), std::string::npos) << text;
        // A table loaded later replaces the identity.
        if (c.listed == 1) {
            ASSERT_TRUE(library->load("a.cube"));
            EXPECT_EQ(texels(*library->texture)[4 * 7], 7.0f);
        }
    }
}
