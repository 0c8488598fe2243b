// The scene catalogue and the reference-picture check that every scene's pictures go through.
#include "scenes/SceneCatalog.h"
#include "support/ReferenceImage.h"
#include <GL/glew.h>
#include "support/SceneRunner.h"
#include "support/TempDir.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

// A picture with many colours: a gradient with a bright square.
Picture gradient(int32_t width = 64, int32_t height = 32)
{
    Picture picture{width, height, std::vector<uint8_t>(static_cast<size_t>(width * height) * 4)};
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            uint8_t* p = &picture.rgba[static_cast<size_t>(y * width + x) * 4];
            p[0] = static_cast<uint8_t>(x * 4);
            p[1] = static_cast<uint8_t>(y * 8);
            p[2] = (x > 20 && x < 30 && y > 10 && y < 20) ? 255 : 40;
            p[3] = 255;
        }
    return picture;
}

Picture flat(uint8_t value)
{
    Picture picture = gradient();
    for (size_t i = 0; i < picture.rgba.size(); ++i)
        picture.rgba[i] = (i % 4 == 3) ? 255 : value;
    return picture;
}

class ReferenceCheck : public testing::Test {
protected:
    TempDir dir;
    ReferenceFolders folders{dir.path / "reference", dir.path / "failures"};

    // The checks below decide for themselves when to write references.
    void SetUp() override { unsetenv("UPDATE_REFERENCES"); }

    testing::AssertionResult check(const Picture& picture, ReferenceTolerance tolerance = {})
    {
        return matches_reference("shot", picture, tolerance, folders);
    }
    void update(const Picture& picture)
    {
        setenv("UPDATE_REFERENCES", "1", 1);
        EXPECT_TRUE(check(picture));
        unsetenv("UPDATE_REFERENCES");
    }
};

} // namespace

TEST(SceneCatalog, NamesEveryScene)
{
    ASSERT_NE(find_scene("Tellmarke24"), nullptr);
    EXPECT_EQ(find_scene("Tellmarke24")->name, "Tellmarke24");
    EXPECT_EQ(find_scene("VarsTellmarke24"), nullptr);
    EXPECT_EQ(find_scene(""), nullptr);
    for (const SceneEntry& entry : scene_catalog())
        EXPECT_EQ(find_scene(entry.name), &entry);
}

TEST_F(ReferenceCheck, UpdateWritesAndTheSamePictureThenMatches)
{
    update(gradient());
    EXPECT_TRUE(std::filesystem::exists(folders.references / "shot.png"));
    EXPECT_TRUE(check(gradient()));
}

TEST_F(ReferenceCheck, FlatPicturesAreNeverReferences)
{
    setenv("UPDATE_REFERENCES", "1", 1);
    EXPECT_FALSE(check(flat(0)));
    EXPECT_FALSE(std::filesystem::exists(folders.references / "shot.png"));
    unsetenv("UPDATE_REFERENCES");

    // One written by hand is refused when read, even against the same picture.
    ASSERT_TRUE(write_png(folders.references / "shot.png", flat(200)));
    EXPECT_FALSE(check(flat(200)));

    Picture fifteen = gradient(15, 1);
    EXPECT_TRUE(is_flat(fifteen));
    EXPECT_FALSE(is_flat(gradient(16, 1)));
}

TEST_F(ReferenceCheck, DifferencesBeyondTheTolerancesFailAndLeaveBothPictures)
{
    update(gradient());
    const int32_t pixels = 64 * 32; // 0.1 % of that is 2 pixels

    struct Case {
        const char* what;
        int32_t changed_pixels;
        int32_t by;
        ReferenceTolerance tolerance;
        bool matches;
    };
    const Case cases[] = {
        {"every pixel off by the channel tolerance", pixels, 5, {}, true},
        {"every pixel off by one more", pixels, 6, {}, false},
        {"two pixels far off", 2, 100, {}, true},
        {"three pixels far off", 3, 100, {}, false},
        {"three pixels with a wider fraction", 3, 100, {5, 0.01}, true},
        {"every pixel off with a wider channel tolerance", pixels, 20, {24, 0.001}, true},
    };
    for (const Case& c : cases) {
        Picture changed = gradient();
        for (int32_t i = 0; i < c.changed_pixels; ++i) {
            uint8_t& green = changed.rgba[static_cast<size_t>(i) * 4 + 1];
            green = static_cast<uint8_t>(green >= 128 ? green - c.by : green + c.by);
        }
        std::filesystem::remove_all(folders.failures);
        EXPECT_EQ(static_cast<bool>(check(changed, c.tolerance)), c.matches) << c.what;
        EXPECT_EQ(std::filesystem::exists(folders.failures / "shot.actual.png"), !c.matches) << c.what;
        EXPECT_EQ(std::filesystem::exists(folders.failures / "shot.difference.png"), !c.matches) << c.what;
    }

    // The difference picture marks exactly the changed pixels in red.
    Picture changed = gradient();
    changed.rgba[0] = 255;
    const PictureDifference difference = compare_pictures(gradient(), changed, 5);
    EXPECT_EQ(difference.differing, 1);
    EXPECT_GE(difference.picture.rgba[0], 128);
    EXPECT_LT(difference.picture.rgba[4], 128);
}

TEST_F(ReferenceCheck, MissingReferenceOrOtherSizeFails)
{
    EXPECT_FALSE(check(gradient()));
    EXPECT_TRUE(std::filesystem::exists(folders.failures / "shot.actual.png"));
    update(gradient());
    EXPECT_FALSE(check(gradient(64, 31)));
}

TEST(ReferencePicture, WindowReadBackIsTopRowFirst)
{
    Engine* engine = make_headless_engine();
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(0, 0, static_cast<GLsizei>(engine->width), static_cast<GLsizei>(engine->height));
    glClearColor(0.0f, 0.0f, 1.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, static_cast<GLsizei>(engine->height) - 1, 1, 1); // GL's top-left pixel
    glClearColor(1.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
    const Picture picture = read_window_picture(*engine);
    ASSERT_EQ(picture.width, static_cast<int32_t>(engine->width));
    EXPECT_EQ(picture.rgba[0], 255);
    EXPECT_EQ(picture.rgba[2], 0);
    EXPECT_EQ(picture.rgba[4 * picture.width + 2], 255); // the next row is blue
    EXPECT_TRUE(take_gl_errors().empty());
}

namespace {

class EveryScene : public testing::TestWithParam<std::string> {};

std::vector<std::string> scene_names()
{
    std::vector<std::string> names;
    for (const SceneEntry& entry : scene_catalog())
        names.emplace_back(entry.name);
    return names;
}

} // namespace

// Whatever the program is built to run, every scene builds and draws frames through the headless
// engine without a GL error and, with logging off as in the program, without printing anything
// (the libraries under it included, so standard error is read at its descriptor), and what it
// leaves in the window is a picture.
TEST_P(EveryScene, RunsHeadless)
{
    std::fflush(stderr);
    testing::internal::CaptureStderr();
    SceneRunner runner(GetParam());
    if (runner.scene) {
        runner.engine->time = 4.0;
        runner.frames(3);
    }
    const std::string printed = testing::internal::GetCapturedStderr();
    ASSERT_NE(runner.scene, nullptr);
    EXPECT_EQ(printed, "");
    EXPECT_FALSE(is_flat(runner.last_window));
}

INSTANTIATE_TEST_SUITE_P(Catalog, EveryScene, testing::ValuesIn(scene_names()),
                         [](const testing::TestParamInfo<std::string>& info) { return info.param; });

// The engine core and the GL layer never depend on a scene: scenes are chosen by the program entry.
TEST(SceneChoice, EngineAndGlLayerIncludeNoScene)
{
    for (const char* folder : {"src/engine", "src/gl", "src/platform"})
        for (const auto& file : std::filesystem::recursive_directory_iterator(folder)) {
            if (!file.is_regular_file())
                continue;
            std::ifstream in(file.path());
            std::string line;
            for (int32_t number = 1; std::getline(in, line); ++number)
                EXPECT_EQ(line.find("#include \"scenes/"), std::string::npos) << file.path() << ":" << number;
        }
}
