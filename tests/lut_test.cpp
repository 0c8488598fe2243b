/*
 * Tests LutLibrary, which reads .cube colour tables from a folder into a 3D RGBA32F texture and
 * keeps the same values in library->table with alpha 1. The cases cover how a file parses (size
 * line, entries, line ends, byte-order mark, entry counts, non-finite values, sizes outside 2 to
 * 256) and the 2-point identity fallback. They also cover reuse of the texture, pool slot and
 * table storage on reload, keeping the current table when a load is refused, memory use on large
 * size lines, the folder listing, and missing folders or files. Results are read back from GL with
 * texels() and compared with the table. Each refusal must leave a single line on standard error
 * naming the file and the reason, and saying what grading goes on with.
 */
#include "engine/LUT.h"
#include "engine/WAlloc.h"
#include "gl/Texture.h"
#include "support/AddressSpaceLimit.h"
#include "support/HeadlessEngine.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

#include <GL/glew.h>
#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

// The engine tests of this file, run together in one process.
using LutTest = EngineTest;

std::string folder_of(const TempDir& dir)
{
    // The folder is handed to LutLibrary ending in '/', like the "absent/" folder used further
    // down.
    return dir.path.string() + "/";
}

// Entry i of an N-point table whose every entry is (i, i + 0.25, i + 0.5).
std::string entries(int32_t count, float offset = 0.0f)
{
    // to_string prints six decimals. For example, entries(2, 100.0f) is "100.000000 100.250000
    // 100.500000\n101.000000 101.250000 101.500000\n".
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
    // width × height × depth entries of four floats. glGetTextureImage takes the buffer size in
    // bytes, hence the sizeof(float).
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
    // 2³ entries of four channels make 32 floats.
    ASSERT_EQ(read.size(), size_t{32});
    // Red comes from bit 0 of the entry index, green from bit 1 and blue from bit 2, so red varies
    // fastest. For example, entry 6 (binary 110) holds (0, 1, 1).
    for (int32_t i = 0; i < 8; ++i) {
        EXPECT_EQ(read[4 * i + 0], static_cast<float>(i & 1)) << "entry " << i;
        EXPECT_EQ(read[4 * i + 1], static_cast<float>((i >> 1) & 1)) << "entry " << i;
        EXPECT_EQ(read[4 * i + 2], static_cast<float>((i >> 2) & 1)) << "entry " << i;
        EXPECT_EQ(read[4 * i + 3], 1.0f) << "entry " << i;
    }
}

std::string cr(const std::string& text)
{
    std::string out = text;
    // Each '\n' becomes a bare '\r', for files that end lines with CR alone.
    std::replace(out.begin(), out.end(), '\n', '\r');
    return out;
}

const std::string byte_order_mark = "\xEF\xBB\xBF";

struct CubeCase {
    const char* what;
    std::string text;
    int32_t size;        // 0: refused, so the library grades with the identity table
    // Whether "Error: Invalid LUT size" appears on standard output while the file loads.
    bool invalid_size_printed;
    const char* reason;  // in the line on standard error that names a refused file
};

// Loads the case's text as a library's first table, a function of its own so that a failed
// assertion ends only this case.
void check_cube_case(const CubeCase& c)
{
    SCOPED_TRACE(c.what);
    TempDir dir;
    dir.write("t.cube", c.text);
    // Flushing before the capture keeps earlier buffered output out of this case. The flush after
    // the load pushes the library's own output in before it is read.
    std::fflush(stdout);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    auto library = std::make_unique<LutLibrary>("t.cube", folder_of(dir));
    std::fflush(stdout);
    const std::string error = testing::internal::GetCapturedStderr();
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(printed.find("Error: Invalid LUT size\n") != std::string::npos, c.invalid_size_printed)
        << printed;

    if (c.size == 0) {
        expect_identity_table(*library);
        // Only the first line of standard error is searched for the name and reason. The count
        // below then makes sure there is no second line.
        const std::string line = error.substr(0, error.find('\n'));
        EXPECT_NE(line.find("t.cube"), std::string::npos) << error;
        EXPECT_NE(line.find(c.reason), std::string::npos) << error;
        // One line, which says what grading goes on with: there is no table before the first.
        EXPECT_EQ(std::count(error.begin(), error.end(), '\n'), 1) << error;
        EXPECT_NE(line.find("; grading with the identity table"), std::string::npos) << error;
        return;
    }
    EXPECT_EQ(error, "");
    ASSERT_NE(library->texture, nullptr);
    EXPECT_EQ(library->texture->width, c.size);
    // n = size³. For example, "LUT_3D_SIZE 010" gives 10³ = 1000, which matches entries(1000).
    const size_t n = static_cast<size_t>(c.size) * c.size * c.size;
    ASSERT_EQ(library->table.size(), 4 * n);
    const std::vector<float> read = texels(*library->texture);
    EXPECT_EQ(read, library->table);
    // Red equal to the index and blue equal to the index plus 0.5 show that entries are kept in
    // file order. They also show that entries standing before the size line, such as those written
    // with offset 100, never enter the table.
    for (size_t i = 0; i < n; ++i) {
        const auto base = static_cast<float>(i);
        EXPECT_FLOAT_EQ(read[4 * i + 0], base) << "entry " << i;
        EXPECT_FLOAT_EQ(read[4 * i + 2], base + 0.5f) << "entry " << i;
        EXPECT_EQ(read[4 * i + 3], 1.0f) << "entry " << i;
    }
}

} // namespace

TEST_F(LutTest, CubeFilesParseAsTheFormatSays)
{
    // The comment ends in three numbers, so a reader that split a long line would find an entry in
    // its tail. With the 8 real entries that would make nine, and the file would be refused.
    const std::string long_comment = "# " + std::string(140, 'x') + " 0.5 0.5 0.5";
    const std::string longer_than_any_entry = "# " + std::string(5000, 'x') + " 0.5 0.5 0.5";
    const char* no_size = "no valid LUT_3D_SIZE line";
    const std::vector<CubeCase> cases = {
        {"plain", "LUT_3D_SIZE 2\n" + entries(8), 2, false, nullptr},
        {"title, domain, comment and blank lines are no entries",
         "TITLE \"t\"\nLUT_3D_SIZE 2\nDOMAIN_MIN 0 0 0\n# 1 2 3\nDOMAIN_MAX 1 1 1\n\n" + entries(8), 2, false, nullptr},
        {"entries before the size line are skipped", entries(3, 100.0f) + "LUT_3D_SIZE 2\n" + entries(8), 2, false,
         nullptr},
        {"a long comment's tail is no entry", "LUT_3D_SIZE 2\n" + long_comment + "\n" + entries(8), 2, false, nullptr},
        {"a comment longer than any entry", "LUT_3D_SIZE 2\n" + longer_than_any_entry + "\r\n" + entries(8), 2, false,
         nullptr},
        {"windows line ends", crlf("LUT_3D_SIZE 2\n" + entries(8)), 2, false, nullptr},
        {"CR line ends", cr("TITLE \"t\"\nLUT_3D_SIZE 2\n" + entries(8)), 2, false, nullptr},
        {"a byte-order mark", byte_order_mark + "LUT_3D_SIZE 2\n" + entries(8), 2, false, nullptr},
        {"a byte-order mark and windows line ends", byte_order_mark + crlf("LUT_3D_SIZE 2\n" + entries(8)), 2, false,
         nullptr},
        {"no line end after the last entry", "LUT_3D_SIZE 2\n" + entries(8).substr(0, entries(8).size() - 1), 2, false,
         nullptr},
        {"blanks after the size", "LUT_3D_SIZE\t2 \t\n" + entries(8), 2, false, nullptr},
        {"a leading zero is decimal", "LUT_3D_SIZE 010\n" + entries(1000), 10, false, nullptr},
        {"a later size line still counts", "LUT_3D_SIZE x\nLUT_3D_SIZE 2\n" + entries(8), 2, true, nullptr},
        {"the largest size, with few entries", "LUT_3D_SIZE 256\n" + entries(8), 0, false,
         "8 entries where LUT_3D_SIZE 256 needs 16777216"},
        {"truncated", "LUT_3D_SIZE 2\n" + entries(5), 0, false, "holds 5 entries where LUT_3D_SIZE 2 needs 8"},
        {"one entry too many", "LUT_3D_SIZE 2\n" + entries(9), 0, false,
         "more than the 8 entries LUT_3D_SIZE 2 gives (line 10"},
        {"a NaN entry", "LUT_3D_SIZE 2\n" + entries(3) + "nan 0 0\n" + entries(4), 0, false,
         "entry 4 (line 5) is not a finite"},
        {"an infinite entry", "LUT_3D_SIZE 2\n" + entries(7) + "0 0 -inf\n", 0, false, "entry 8 (line 9)"},
        {"an entry past the float range", "LUT_3D_SIZE 2\n1e39 0 0\n" + entries(7), 0, false, "entry 1 (line 2)"},
        {"indented size line", " LUT_3D_SIZE 2\n" + entries(8), 0, false, no_size},
        {"no size line", entries(8), 0, false, no_size},
        {"unreadable size", "LUT_3D_SIZE\n" + entries(8), 0, true, no_size},
        {"zero size", "LUT_3D_SIZE 0\n" + entries(8), 0, true, no_size},
        {"size 1, below the format's smallest", "LUT_3D_SIZE 1\n" + entries(1), 0, true, no_size},
        {"negative size", "LUT_3D_SIZE -3\n" + entries(8), 0, true, no_size},
        {"size beyond the format's largest", "LUT_3D_SIZE 257\n" + entries(8), 0, true, no_size},
        {"size far beyond", "LUT_3D_SIZE 100000\n" + entries(8), 0, true, no_size},
        {"size past 32 bits, 2 once wrapped", "LUT_3D_SIZE 4294967298\n" + entries(8), 0, true, no_size},
        {"hexadecimal size", "LUT_3D_SIZE 0x2\n" + entries(8), 0, true, no_size},
        {"fractional size", "LUT_3D_SIZE 2.5\n" + entries(8), 0, true, no_size},
        {"size with an exponent", "LUT_3D_SIZE 2e0\n" + entries(8), 0, true, no_size},
        {"a size run into the keyword", "LUT_3D_SIZE2\n" + entries(8), 0, true, no_size},
        {"empty file", "", 0, false, no_size},
        {"UTF-16", std::string("\xFF\xFEL\0U\0T\0_\0\x33\0D\0", 14), 0, false, no_size},
    };
    // Each case runs in its own function call, so a failed ASSERT inside one case does not stop
    // the rest.
    for (const CubeCase& c : cases)
        check_cube_case(c);
}

TEST_F(LutTest, IdentityTableIsA33Cubed3dTextureIndexedByRedGreenBlue)
{
    // With no folder given, the library reads from its default folder. neutral_identity.cube is
    // expected to be a 33-point table.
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
                // Red varies fastest, then green, then blue. For example, (r, g, b) = (1, 2, 3)
                // sits at entry 1 + 33 × (2 + 33 × 3) = 3334. Thirty-three points spread 0 to 1 in
                // steps of 1/32.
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
    // The default folder must list at least five tables, each of which is loaded in turn through
    // the same library.
    ASSERT_GE(library->file_names.size(), 5u);
    for (const auto& name : library->file_names) {
        SCOPED_TRACE(name.data());
        ASSERT_TRUE(library->load(name.data()));
        const std::vector<float> read = texels(*library->texture);
        for (size_t i = 0; i < read.size(); i += 4) {
            // Besides alpha 1 at every entry, every colour channel must lie in [0, 1].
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
    dir.write("b.cube", "LUT_3D_SIZE 2\n" + entries(8, 50.0f));
    auto library = std::make_unique<LutLibrary>("a.cube", folder_of(dir));
    ASSERT_NE(library->texture, nullptr);
    Texture* first = library->texture;
    const int32_t slot = first->slot;
    const float* storage = library->table.data();
    // The engine's live texture count is saved, so a reload that made a new texture instead of
    // refilling the old one would show up.
    const int32_t live = engine->textures->count;

    ASSERT_TRUE(library->load("b.cube"));
    EXPECT_EQ(library->texture, first);
    EXPECT_EQ(library->texture->slot, slot);
    EXPECT_EQ(library->table.data(), storage);
    EXPECT_EQ(engine->textures->count, live);
    const std::vector<float> read = texels(*library->texture);
    // b.cube was written with offset 50: entry 0's red is 50, and entry 7's blue is 7 + 50 + 0.5 =
    // 57.5.
    EXPECT_EQ(read[0], 50.0f);
    EXPECT_EQ(read[4 * 7 + 2], 57.5f);
    EXPECT_EQ(read, library->table);
}

TEST_F(LutTest, UnusableFilesLeaveTheCurrentTable)
{
    TempDir dir;
    dir.write("a.cube", "LUT_3D_SIZE 2\n" + entries(8));
    dir.write("nosize.cube", entries(8));
    dir.write("badsize.cube", "LUT_3D_SIZE many\n" + entries(8));
    dir.write("short.cube", "LUT_3D_SIZE 2\n" + entries(6, 50.0f));
    dir.write("long.cube", "LUT_3D_SIZE 2\n" + entries(9, 50.0f));
    dir.write("nan.cube", "LUT_3D_SIZE 2\n" + entries(7, 50.0f) + "nan nan nan\n");
    // Size 3 with 26 entries falls one short of 27, so the 2-point texture must neither be resized
    // nor refilled.
    dir.write("smaller.cube", "LUT_3D_SIZE 3\n" + entries(26, 50.0f));
    // A directory and a FIFO, both with the .cube suffix, are both expected to be refused with
    // "Couldn't open LUT".
    std::filesystem::create_directory(dir.path / "folder.cube");
    ASSERT_EQ(mkfifo((dir.path / "fifo.cube").c_str(), 0600), 0);
    // A regular file whose reads fail, as a file's do on a failing disk.
    std::filesystem::create_symlink("/proc/self/mem", dir.path / "unreadable.cube");
    auto library = std::make_unique<LutLibrary>("a.cube", folder_of(dir));
    Texture* texture = library->texture;
    const std::vector<float> before = texels(*texture);
    // The table is copied, so each refusal can be compared against the values it held before.
    const std::vector<float> table_before = library->table;

    struct Refused {
        const char* name;
        const char* reason;
    };
    const Refused refused[] = {
        {"missing.cube", "Couldn't open LUT"},
        {"nosize.cube", "no valid LUT_3D_SIZE line"},
        {"badsize.cube", "no valid LUT_3D_SIZE line"},
        {"short.cube", "holds 6 entries where LUT_3D_SIZE 2 needs 8"},
        {"long.cube", "more than the 8 entries"},
        {"nan.cube", "entry 8 (line 9) is not a finite colour"},
        {"smaller.cube", "holds 26 entries where LUT_3D_SIZE 3 needs 27"},
        {"folder.cube", "Couldn't open LUT"},
        {"fifo.cube", "Couldn't open LUT"},
        {"unreadable.cube", "reading it failed after 0 lines"},
    };
    // For each refusal: load returns false, the log names the file, and standard error holds
    // exactly one line with the name, the reason and "; the current table stays". The texture
    // pointer, its texels and the table must all be unchanged.
    for (const Refused& r : refused) {
        SCOPED_TRACE(r.name);
        LogCapture log;
        testing::internal::CaptureStderr();
        EXPECT_FALSE(library->load(r.name));
        const std::string error = testing::internal::GetCapturedStderr();
        const std::string text = log.text();
        EXPECT_NE(text.find(r.name), std::string::npos) << text;
        EXPECT_EQ(std::count(error.begin(), error.end(), '\n'), 1) << error;
        EXPECT_NE(error.find(r.name), std::string::npos) << error;
        EXPECT_NE(error.find(r.reason), std::string::npos) << error;
        EXPECT_NE(error.find("; the current table stays"), std::string::npos) << error;
        EXPECT_EQ(library->texture, texture);
        EXPECT_EQ(texels(*texture), before);
        EXPECT_EQ(library->table, table_before) << "the log says the current table stays";
    }
}

// A size line that promises far more entries than the file holds costs no memory for them: the table
// of 256³ entries "LUT_3D_SIZE 256" asks for takes 256 MiB, more than the address space left here.
TEST_F(LutTest, SizeLineThatPromisesMoreThanTheFileHoldsCostsNoMemory)
{
    TempDir dir;
    dir.write("a.cube", "LUT_3D_SIZE 2\n" + entries(8));
    const std::string promise = "LUT_3D_SIZE 256\n";
    // The file is just the 16-byte size line. 256³ entries of four 4-byte floats would need
    // 268435456 bytes, that is 256 MiB, while the limit below allows 64 MiB.
    ASSERT_EQ(promise.size(), 16u);
    dir.write("promise.cube", promise);
    dir.write("promise_and_one.cube", promise + "0 0 0\n");
    auto library = std::make_unique<LutLibrary>("a.cube", folder_of(dir));
    Texture* texture = library->texture;
    for (const char* name : {"promise.cube", "promise_and_one.cube"}) {
        SCOPED_TRACE(name);
        bool loaded = true;
        std::string error;
        {
            // The limit only holds inside this block, so the load alone runs under it and the
            // checks after it run without it.
            AddressSpaceLimit limit(64u << 20);
            testing::internal::CaptureStderr();
            loaded = library->load(name);
            error = testing::internal::GetCapturedStderr();
        }
        EXPECT_FALSE(loaded);
        EXPECT_NE(error.find(name), std::string::npos) << error;
        EXPECT_NE(error.find("needs 16777216"), std::string::npos) << error;
        EXPECT_EQ(library->texture, texture);
        // Both refusals leave the earlier 2-point table: 8 entries of 4 floats make 32.
        EXPECT_EQ(library->table.size(), 32u);
    }
}

TEST_F(LutTest, FolderListingHoldsOnlyCubeFiles)
{
    TempDir dir;
    // The files are empty, since only the listing is checked here and nothing is parsed. Only
    // lower-case ".cube" names that are not directories are expected to be listed.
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
    // The names are sorted first, because the test does not fix the order in which the listing
    // returns them.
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
        // The missing-file case points at the real folder with a name that is not there. The
        // missing-folder case asks for a.cube inside "absent/". That is why 1 and 0 names are
        // listed.
        auto library = std::make_unique<LutLibrary>(c.folder == folder_of(dir) ? "missing.cube" : "a.cube", c.folder);
        const std::string text = log.text();
        EXPECT_EQ(library->file_names.size(), c.listed);
        expect_identity_table(*library);
        EXPECT_NE(text.find("identity"), std::string::npos) << text;
        // A table loaded later replaces the identity.
        if (c.listed == 1) {
            ASSERT_TRUE(library->load("a.cube"));
            // Red of entry 7 in a.cube is 7, so a value of 7 shows that a.cube replaced the
            // identity table, whose entry 7 would hold 1.
            EXPECT_EQ(texels(*library->texture)[4 * 7], 7.0f);
        }
    }
}
