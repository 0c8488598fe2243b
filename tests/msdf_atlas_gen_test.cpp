/*
 * Checks an external MSDF atlas generator and the clash correction declared in
 * MsdfClashCorrection.h. The generator is run through the shell, and its PNG and JSON outputs are
 * read back. The atlas is then compared with glyph outlines read from the same font by
 * stb_truetype, using reconstructed_median on fields built by field_of. The last test builds small
 * fields by hand with make_field and hands them to correct_msdf_clashes. The square_corner fixture
 * also serves as the true side for wrong_samples.
 */
#include "msdf/MsdfClashCorrection.h"
#include "support/TempDir.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <nlohmann/json.hpp>
#include <stb/stb_image.h>
#include <stb/stb_truetype.h>
#include <string>
#include <sys/wait.h>

namespace {

// Relative path, so the tests must run from a directory that contains src/.
const std::string font_path = "src/assets/msdf/DejaVuSans.ttf";

int run_tool(const std::string& arguments)
{
    // All output is sent to /dev/null, so only the exit status reaches the test.
    const int status = std::system((std::string(MSDF_ATLAS_GEN_PATH) + " " + arguments + " > /dev/null 2>&1").c_str());
    // A child killed by a signal gives -1, which never equals the exit code 1 that the failure
    // test expects.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct Atlas {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> texels; // RGB, row 0 at the bottom

    // The median of the three channels, the distance field's value, at a texel.
    uint8_t median(int x, int y) const
    {
        // Offsets use size_t so that y*width*3 is not computed in int; each texel takes three
        // bytes, in row-major order.
        const uint8_t* t = &texels[(static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 3];
        // Median of three: for (200, 50, 120), min(200,50)=50 and min(max(200,50),120)=120, so the
        // result is max(50,120)=120.
        return std::max(std::min(t[0], t[1]), std::min(std::max(t[0], t[1]), t[2]));
    }
};

Atlas load_atlas(const std::string& path)
{
    Atlas atlas;
    int channels = 0;
    // The stb flip flag is global state, so it is set on every load; it puts row 0 at the bottom,
    // matching the "bottom" yOrigin the first test checks.
    stbi_set_flip_vertically_on_load(1);
    // The last argument, 3, forces RGB output whatever the file stores, so texels always holds
    // three bytes per texel.
    uint8_t* pixels = stbi_load(path.c_str(), &atlas.width, &atlas.height, &channels, 3);
    // When loading fails, texels stays empty.
    if (pixels) {
        atlas.texels.assign(pixels, pixels + static_cast<size_t>(atlas.width) * static_cast<size_t>(atlas.height) * 3);
        stbi_image_free(pixels);
    }
    return atlas;
}

nlohmann::json read_json(const std::string& path)
{
    std::ifstream file(path);
    // With no callback and exceptions off, a missing file or bad JSON gives a discarded value
    // rather than throwing, so callers test is_object().
    return nlohmann::json::parse(std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()),
                                 nullptr, false);
}

// Runs the tool on the test font with the given "W H" dimensions, into `dir`; false when it fails.
bool make_atlas(const TempDir& dir, const std::string& dimensions, Atlas& atlas, nlohmann::json& description)
{
    const std::string png = (dir.path / "font.png").string();
    const std::string json = (dir.path / "font.json").string();
    // The outputs are read only after a zero exit code; on failure atlas and description are left
    // untouched.
    if (run_tool("-font " + font_path + " -imageout " + png + " -dimensions " + dimensions + " -json " + json +
                 " -type msdf") != 0)
        return false;
    atlas = load_atlas(png);
    description = read_json(json);
    return true;
}

std::vector<unsigned char> read_bytes(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    // Opened in binary mode so stb_truetype sees the font's exact bytes; a missing file gives an
    // empty vector.
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// One channel of an atlas, or all three, as a field whose median the shader would draw.
MsdfField field_of(const Atlas& atlas, int channel)
{
    MsdfField field;
    field.width = atlas.width;
    field.height = atlas.height;
    field.channels.resize(atlas.texels.size());
    for (size_t i = 0; i < atlas.texels.size(); ++i)
        field.channels[i] = atlas.texels[channel < 0 ? i : i - i % 3 + static_cast<size_t>(channel)] / 255.0f;
    return field;
}

// A glyph outline made of straight lines, in font units.
struct Polygon {
    std::vector<std::vector<std::pair<double, double>>> contours;

    bool inside(double x, double y) const
    {
        bool in = false;
        for (const auto& c : contours)
            for (size_t i = 0, j = c.size() - 1; i < c.size(); j = i++)
                if ((c[i].second > y) != (c[j].second > y) &&
                    x < c[j].first + (y - c[j].second) * (c[i].first - c[j].first) / (c[i].second - c[j].second))
                    in = !in;
        return in;
    }
    double distance(double x, double y) const
    {
        double best = 1e30;
        for (const auto& c : contours) {
            for (size_t i = 0, j = c.size() - 1; i < c.size(); j = i++) {
                const double ex = c[i].first - c[j].first, ey = c[i].second - c[j].second;
                // t is the projection of the point onto edge j→i, clamped to the segment. A
                // zero-length edge would divide by zero, which is why repeated closing points are
                // removed below.
                const double t = std::clamp(((x - c[j].first) * ex + (y - c[j].second) * ey) / (ex * ex + ey * ey), 0.0, 1.0);
                best = std::min(best, std::hypot(x - c[j].first - t * ex, y - c[j].second - t * ey));
            }
        }
        return best;
    }
};

Polygon line_outline(const stbtt_fontinfo& font, int code)
{
    stbtt_vertex* vertices = nullptr;
    // A glyph with no outline gives count 0 and an empty polygon.
    const int count = stbtt_GetCodepointShape(&font, code, &vertices);
    Polygon polygon;
    for (int i = 0; i < count; ++i) {
        if (vertices[i].type == STBTT_vmove)
            polygon.contours.emplace_back();
        else
            EXPECT_EQ(vertices[i].type, STBTT_vline) << "glyph " << char(code) << " has curves";
        // Each vertex, the move included, adds its end point to the current contour.
        polygon.contours.back().emplace_back(vertices[i].x, vertices[i].y);
    }
    stbtt_FreeShape(&font, vertices);
    // The edge loops already wrap from the last point to the first, so a closing point equal to
    // the first would add a zero-length edge.
    for (auto& c : polygon.contours)
        if (c.size() > 1 && c.front() == c.back())
            c.pop_back();
    return polygon;
}

} // namespace

TEST(MsdfAtlasGen, WritesAPictureAndDescriptionOfTheAsciiGlyphs)
{
    TempDir dir;
    Atlas atlas;
    nlohmann::json description;
    ASSERT_TRUE(make_atlas(dir, "256 128", atlas, description));
    ASSERT_EQ(atlas.width, 256);
    ASSERT_EQ(atlas.height, 128);
    ASSERT_TRUE(description.is_object());
    EXPECT_EQ(description["atlas"]["type"], "msdf");
    EXPECT_EQ(description["atlas"]["yOrigin"], "bottom");
    EXPECT_GT(description["atlas"]["size"].get<double>(), 4.0);
    // Metrics are in ems: DejaVu Sans's ascender of 1901 font units over 2048 units per em.
    EXPECT_NEAR(description["metrics"]["ascender"].get<double>(), 1901.0 / 2048.0, 1e-6);
    EXPECT_NEAR(description["metrics"]["descender"].get<double>(), -483.0 / 2048.0, 1e-6);
    // 95 glyphs are the printable ASCII codes 32 through 126, with the space first.
    ASSERT_EQ(description["glyphs"].size(), 95u);
    EXPECT_EQ(description["glyphs"][0]["unicode"], 32);
    EXPECT_FALSE(description["glyphs"][0].contains("atlasBounds")); // a space has no outline

    // The stem of "I" fills the middle of its box; the corners of every box lie outside the outline.
    for (const nlohmann::json& glyph : description["glyphs"]) {
        if (!glyph.contains("atlasBounds"))
            continue;
        const nlohmann::json& box = glyph["atlasBounds"];
        // Bounds are truncated to whole texel indices before sampling the corners.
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
    // In order: no dimensions, JSON or type; type sdf instead of msdf; a file that is not a font;
    // a 4×4 image.
    for (const std::string& arguments :
         {std::string("-font ") + font_path + " -imageout " + png,
          "-font " + font_path + " -imageout " + png + " -dimensions 64 64 -json " + json + " -type sdf",
          "-font " + not_a_font + " -imageout " + png + " -dimensions 64 64 -json " + json + " -type msdf",
          "-font " + font_path + " -imageout " + png + " -dimensions 4 4 -json " + json + " -type msdf"}) {
        EXPECT_EQ(run_tool(arguments), 1) << arguments;
        // Checked on every case, so a run that wrote files and then failed would also be caught.
        EXPECT_FALSE(std::filesystem::exists(png)) << arguments;
        EXPECT_FALSE(std::filesystem::exists(json)) << arguments;
    }
}

// Around every corner of some straight-edged glyphs, the median of the three channels draws the
// right side of the outline everywhere a quarter texel or more from it, while any one channel alone
// cuts or extends corners: the channels carry different edges. A field of one channel (edge
// colouring off) fails both.
TEST(MsdfAtlasGen, TheMedianOfThreeChannelsKeepsCornersThatEachChannelLoses)
{
    TempDir dir;
    Atlas atlas;
    nlohmann::json description;
    ASSERT_TRUE(make_atlas(dir, "512 256", atlas, description));
    ASSERT_TRUE(description.is_object());
    const std::vector<unsigned char> bytes = read_bytes(font_path);
    stbtt_fontinfo font{};
    ASSERT_TRUE(stbtt_InitFont(&font, bytes.data(), 0));
    // Scale for 1 pixel per em, i.e. 1/unitsPerEm, which turns font units into ems.
    const double em_scale = stbtt_ScaleForMappingEmToPixels(&font, 1.0f);
    const double texels_per_em = description["atlas"]["size"].get<double>();

    const MsdfField median_field = field_of(atlas, -1);
    const MsdfField channel_fields[3] = {field_of(atlas, 0), field_of(atlas, 1), field_of(atlas, 2)};
    int wrong_of_median = 0;
    int wrong_of_channel[3] = {};
    double widest_spread = 0.0;
    for (const char code : std::string("EFHLT")) {
        const Polygon outline = line_outline(font, code);
        const auto glyph = std::find_if(description["glyphs"].begin(), description["glyphs"].end(),
                                        [&](const nlohmann::json& g) { return g["unicode"] == code; });
        ASSERT_NE(glyph, description["glyphs"].end());
        // Texel index coordinates (texel i's centre at i) of a point in font units.
        const double plane_left = (*glyph)["planeBounds"]["left"], plane_bottom = (*glyph)["planeBounds"]["bottom"];
        const double atlas_left = (*glyph)["atlasBounds"]["left"], atlas_bottom = (*glyph)["atlasBounds"]["bottom"];
        // Atlas bounds sit on texel edges while texel i's centre is at i, hence the -0.5. A point
        // at plane_left maps to atlas_left - 0.5, the left edge of texel atlas_left.
        auto texel_x = [&](double x) { return atlas_left - 0.5 + (x * em_scale - plane_left) * texels_per_em; };
        auto texel_y = [&](double y) { return atlas_bottom - 0.5 + (y * em_scale - plane_bottom) * texels_per_em; };
        // One texel in font units, used to step samples and to set the skip band.
        const double units_per_texel = 1.0 / (em_scale * texels_per_em);
        for (const auto& contour : outline.contours) {
            for (const auto& [cx, cy] : contour) {
                // A 13×13 grid at quarter-texel steps reaches 1.5 texels each side of every
                // outline vertex.
                for (int j = -6; j <= 6; ++j) {
                    for (int i = -6; i <= 6; ++i) {
                        const double x = cx + 0.25 * i * units_per_texel;
                        const double y = cy + 0.25 * j * units_per_texel;
                        // Samples within a quarter texel of an edge are skipped, since rounding
                        // there can fall on either side.
                        if (outline.distance(x, y) < 0.25 * units_per_texel)
                            continue;
                        const bool inside = outline.inside(x, y);
                        const double tx = texel_x(x), ty = texel_y(y);
                        // A count rises when the drawn side (value above 0.5 is inside) disagrees
                        // with the polygon's even-odd test.
                        wrong_of_median += (reconstructed_median(median_field, tx, ty) > 0.5f) != inside;
                        for (int c = 0; c < 3; ++c)
                            wrong_of_channel[c] += (reconstructed_median(channel_fields[c], tx, ty) > 0.5f) != inside;
                    }
                }
                // The 2×2 texels around the vertex; the largest channel spread there shows the
                // channels carry different edges.
                const int x0 = static_cast<int>(std::floor(texel_x(cx))), y0 = static_cast<int>(std::floor(texel_y(cy)));
                for (int t = 0; t < 4; ++t) {
                    const uint8_t* texel = &atlas.texels[(static_cast<size_t>(y0 + t / 2) * static_cast<size_t>(atlas.width) +
                                                          static_cast<size_t>(x0 + t % 2)) * 3];
                    widest_spread = std::max(widest_spread, (std::max({texel[0], texel[1], texel[2]}) -
                                                             std::min({texel[0], texel[1], texel[2]})) / 255.0);
                }
            }
        }
    }
    EXPECT_EQ(wrong_of_median, 0);
    for (int c = 0; c < 3; ++c)
        EXPECT_GT(wrong_of_channel[c], 0) << "channel " << c;
    EXPECT_GT(widest_spread, 0.25); // a texel or more of distance between channels
}

namespace {

// A field whose channels and true distance come from functions of the texel position (in texels).
template <class Channels, class Truth> MsdfField make_field(int32_t width, int32_t height, Channels channels, Truth truth)
{
    MsdfField field;
    field.width = width;
    field.height = height;
    // Rows are pushed bottom to top, each x in turn, so channels holds three values and
    // true_distance one per texel, in the order Atlas uses.
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            const std::array<double, 3> rgb = channels(x, y);
            for (double value : rgb)
                field.channels.push_back(quantize_distance(value));
            field.true_distance.push_back(quantize_distance(truth(x, y)));
        }
    }
    return field;
}

constexpr double test_range = 4.0;
constexpr double corner_at = 2.3; // a square fills x, y < corner_at

double far_outside(double, double) { return 0.0; }

double square_corner(double x, double y)
{
    const double dx = x - corner_at, dy = y - corner_at;
    // Inside the square, -max(dx,dy) is positive. At (0,0) that gives 0.5+2.3/4=1.075, while at
    // (4,4) the diagonal distance hypot(1.7,1.7)≈2.40 gives about -0.10.
    return 0.5 + (dx > 0.0 && dy > 0.0 ? -std::hypot(dx, dy) : -std::max(dx, dy)) / test_range;
}

// Samples at quarter texels where the drawn side differs from the side of `truth` by more than a texel.
int wrong_samples(const MsdfField& field, double (*truth)(double, double))
{
    int wrong = 0;
    // Samples every quarter texel from centre 0 to centre width-1, staying inside the grid of
    // texel centres.
    for (double y = 0.0; y <= field.height - 1; y += 0.25)
        for (double x = 0.0; x <= field.width - 1; x += 0.25)
            if (std::fabs(truth(x, y) - 0.5) > 1.0 / test_range)
                wrong += (reconstructed_median(field, x, y) > 0.5f) != (truth(x, y) > 0.5);
    return wrong;
}

} // namespace

// Two neighbours outside the outline whose high channels swap draw a speck between them; the
// correction gives them the true distance. A clean corner (two edge lines in separate channels, both
// in the third) is left as it is.
TEST(MsdfClashCorrection, MendsASpeckBetweenTexelsAndLeavesACleanCornerAlone)
{
    MsdfField speck = make_field(
        4, 3,
        [](int32_t x, int32_t y) {
            // Taken alone, each texel's median is 0.2 (for (1, 0.2, 0) it is 0.2), so each texel
            // is outside. The speck appears only between them, where the high channels swap.
            if (y == 1 && x == 1)
                return std::array<double, 3>{1.0, 0.2, 0.0};
            if (y == 1 && x == 2)
                return std::array<double, 3>{0.2, 1.0, 0.0};
            return std::array<double, 3>{0.0, 0.0, 0.0};
        },
        far_outside);
    // These asserts show the fixture is bad before correction, so the later zero really comes from
    // the correction.
    ASSERT_GT(reconstructed_median(speck, 1.5, 1.0), 0.5f); // the fixture shows the speck
    ASSERT_GT(wrong_samples(speck, far_outside), 0);
    // Expected to return 2 for this pair of texels.
    EXPECT_EQ(correct_msdf_clashes(speck, test_range), 2);
    EXPECT_EQ(wrong_samples(speck, far_outside), 0);

    MsdfField corner = make_field(
        6, 6,
        [](int32_t x, int32_t y) {
            // Red is the edge y=2.3, blue the edge x=2.3, and green the true corner distance. At
            // (3,3) they are 0.325, 0.2525 and 0.325, so the median 0.325 is outside, as it should
            // be.
            return std::array<double, 3>{0.5 + (corner_at - y) / test_range, square_corner(x, y),
                                         0.5 + (corner_at - x) / test_range};
        },
        square_corner);
    // Copy kept so that any change by the correction to the channels shows up.
    const MsdfField before = corner;
    EXPECT_EQ(correct_msdf_clashes(corner, test_range), 0);
    EXPECT_EQ(corner.channels, before.channels);
    EXPECT_EQ(wrong_samples(corner, square_corner), 0);
}
