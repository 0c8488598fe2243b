#include "support/TempDir.h"

#include <algorithm>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <nlohmann/json.hpp>
#include <stb/stb_image.h>
#include <string>
#include <sys/wait.h>

namespace {

const std::string font_path = "src/assets/msdf/DejaVuSans.ttf";

int run_tool(const std::string& arguments)
{
    const int status = std::system((std::string(MSDF_ATLAS_GEN_PATH) + " " + arguments + " > /dev/null 2>&1").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct Atlas {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> texels; // RGB, row 0 at the bottom

    // The median of the three channels, the distance field's value, at a texel.
    uint8_t median(int x, int y) const
    {
        const uint8_t* t = &texels[(static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 3];
        return std::max(std::min(t[0], t[1]), std::min(std::max(t[0], t[1]), t[2]));
    }
};

Atlas load_atlas(const std::string& path)
{
    Atlas atlas;
    int channels = 0;
    stbi_set_flip_vertically_on_load(1);
    uint8_t* pixels = stbi_load(path.c_str(), &atlas.width, &atlas.height, &channels, 3);
    if (pixels) {
        atlas.texels.assign(pixels, pixels + static_cast<size_t>(atlas.width) * static_cast<size_t>(atlas.height) * 3);
        stbi_image_free(pixels);
    }
    return atlas;
}

nlohmann::json read_json(const std::string& path)
{
    std::ifstream file(path);
    return nlohmann::json::parse(std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()),
                                 nullptr, false);
}

} // namespace

TEST(MsdfAtlasGen, WritesAPictureAndDescriptionOfTheAsciiGlyphs)
{
    TempDir dir;
    const std::string png = (dir.path / "font.png").string();
    const std::string json = (dir.path / "font.json").string();
    ASSERT_EQ(run_tool("-font " + font_path + " -imageout " + png + " -dimensions 256 128 -json " + json +
                       " -type msdf"),
              0);
    const Atlas atlas = load_atlas(png);
    ASSERT_EQ(atlas.width, 256);
    ASSERT_EQ(atlas.height, 128);
    const nlohmann::json description = read_json(json);
    ASSERT_TRUE(description.is_object());
    EXPECT_EQ(description["atlas"]["type"], "msdf");
    EXPECT_EQ(description["atlas"]["yOrigin"], "bottom");
    EXPECT_GT(description["atlas"]["size"].get<double>(), 4.0);
    EXPECT_NEAR(description["metrics"]["ascender"].get<double>(), 1901.0 / 2048.0, 1e-6);
    EXPECT_NEAR(description["metrics"]["descender"].get<double>(), -483.0 / 2048.0, 1e-6);
    ASSERT_EQ(description["glyphs"].size(), 95u);
    EXPECT_EQ(description["glyphs"][0]["unicode"], 32);
    EXPECT_FALSE(description["glyphs"][0].contains("atlasBounds")); // a space has no outline

    // The stem of "I" fills the middle of its box; the corners of every box lie outside the outline.
    for (const nlohmann::json& glyph : description["glyphs"]) {
        if (!glyph.contains("atlasBounds"))
            continue;
        const nlohmann::json& box = glyph["atlasBounds"];
        const int left = static_cast<int>(box["left"].get<double>());
        const int bottom = static_cast<int>(box["bottom"].get<double>());
        const int right = static_cast<int>(box["right"].get<double>());
        const int top = static_cast<int>(box["top"].get<double>());
        EXPECT_LT(atlas.median(left, bottom), 128) << glyph["unicode"];
        EXPECT_LT(atlas.median(right, top), 128) << glyph["unicode"];
        if (glyph["unicode"] == 'I') {
            EXPECT_GT(atlas.median((left + right) / 2, (bottom + top) / 2), 128);
        }
    }
}

TEST(MsdfAtlasGen, BadArgumentsAndFontsFailWithoutWritingAnything)
{
    TempDir dir;
    const std::string png = (dir.path / "font.png").string();
    const std::string json = (dir.path / "font.json").string();
    const std::string not_a_font = dir.write("empty.ttf", "not a font").string();
    for (const std::string& arguments :
         {std::string("-font ") + font_path + " -imageout " + png,
          "-font " + font_path + " -imageout " + png + " -dimensions 64 64 -json " + json + " -type sdf",
          "-font " + not_a_font + " -imageout " + png + " -dimensions 64 64 -json " + json + " -type msdf",
          "-font " + font_path + " -imageout " + png + " -dimensions 4 4 -json " + json + " -type msdf"}) {
        EXPECT_EQ(run_tool(arguments), 1) << arguments;
        EXPECT_FALSE(std::filesystem::exists(png)) << arguments;
        EXPECT_FALSE(std::filesystem::exists(json)) << arguments;
    }
}
