// The integer-image accumulation scenes through the headless engine: the frame counter and
// camera placement of the first frame, images that hold one frame's samples only, and pictures.
#include "engine/Camera.h"
#include "gl/ShaderProgram.h"
#include "gl/Texture.h"
#include "scenes/SceneFlameDOF.h"
#include "scenes/SceneVaskoren2024.h"
#include "support/SceneRunner.h"

#include <GL/glew.h>
#include <numeric>
#include <string>
#include <vector>

namespace {

uint64_t sum_of(const Texture& image)
{
    std::vector<uint32_t> texels(static_cast<size_t>(image.width * image.height));
    glGetTextureImage(image.id, 0, GL_RED_INTEGER, GL_UNSIGNED_INT, static_cast<GLsizei>(texels.size() * sizeof(uint32_t)),
                      texels.data());
    return std::accumulate(texels.begin(), texels.end(), uint64_t{0});
}

int32_t int_uniform(const ShaderProgram& program, const char* name)
{
    GLint value = -1;
    glGetUniformiv(program.id, glGetUniformLocation(program.id, name), &value);
    return value;
}

// What the tests need of either scene.
struct View {
    Texture* img_r = nullptr;
    Texture* img_b = nullptr;
    ShaderProgram* post_program = nullptr;
    int32_t* frame = nullptr;
};

View view_of(SceneRunner& runner)
{
    if (auto* scene = dynamic_cast<VarsVaskoren2024*>(runner.scene))
        return {scene->img_r, scene->img_b, scene->post_program, &scene->frame};
    auto* scene = dynamic_cast<VarsFlameDOF*>(runner.scene);
    return {scene->img_r, scene->img_b, scene->post_program, &scene->frame};
}

class IntegerImageScenes : public testing::TestWithParam<const char*> {};

} // namespace

TEST_P(IntegerImageScenes, FirstFramePlacesTheCameraAndCountsFromOne)
{
    SceneRunner runner(GetParam());
    ASSERT_NE(runner.scene, nullptr);
    const View view = view_of(runner);
    runner.frame();
    EXPECT_EQ(runner.engine->camera->position, (vec3{0.062f, 0.0f, 1.181f}));
    EXPECT_EQ(*view.frame, 1);
    EXPECT_EQ(int_uniform(*view.post_program, "frame"), 1);

    // A camera moved after the first frame stays where it was put: the block ran once.
    runner.engine->camera->position = {1.0f, 2.0f, 3.0f};
    runner.frame();
    EXPECT_EQ(runner.engine->camera->position, (vec3{1.0f, 2.0f, 3.0f}));
    EXPECT_EQ(int_uniform(*view.post_program, "frame"), 2);
}

// The images are cleared before every render pass: a second frame of the same scene holds about
// what the first did, not twice as much.
TEST_P(IntegerImageScenes, ImagesHoldOneFramesSamples)
{
    SceneRunner runner(GetParam());
    ASSERT_NE(runner.scene, nullptr);
    const View view = view_of(runner);
    runner.engine->time = 2.0;
    runner.frame();
    const uint64_t first = sum_of(*view.img_r);
    const uint64_t first_blue = sum_of(*view.img_b);
    ASSERT_GT(first, 0u);
    ASSERT_GT(first_blue, 0u);
    runner.frame();
    const double ratio = static_cast<double>(sum_of(*view.img_r)) / static_cast<double>(first);
    EXPECT_NEAR(ratio, 1.0, 0.2);
    EXPECT_NEAR(static_cast<double>(sum_of(*view.img_b)) / static_cast<double>(first_blue), 1.0, 0.2);
}

TEST_P(IntegerImageScenes, MatchesItsReferencePicture)
{
    SceneRunner runner(GetParam());
    ASSERT_NE(runner.scene, nullptr);
    runner.engine->time = 4.0;
    runner.frames(2);
    std::string name = GetParam();
    for (char& ch : name)
        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    EXPECT_TRUE(matches_reference(name, runner.last_window));
}

INSTANTIATE_TEST_SUITE_P(Scenes, IntegerImageScenes, testing::Values("Vaskoren2024", "FlameDOF"),
                         [](const testing::TestParamInfo<const char*>& info) { return std::string(info.param); });
