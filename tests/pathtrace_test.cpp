// The progressive path tracer on the headless engine: how many frames the mean holds, when it
// starts over, which side the window shows, that it converges, and its picture.
#include "engine/Camera.h"
#include "gl/Framebuffer.h"
#include "gl/ShaderProgram.h"
#include "gl/ShaderRegistry.h"
#include "gl/Texture.h"
#include "scenes/ScenePathtrace.h"
#include "support/SceneRunner.h"

#include <GL/glew.h>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <vector>

namespace {

int32_t int_uniform(const ShaderProgram& program, const char* name)
{
    int32_t value = -1;
    glGetUniformiv(program.id, glGetUniformLocation(program.id, name), &value);
    return value;
}

double mean_difference(const Picture& a, const Picture& b)
{
    double total = 0.0;
    for (size_t i = 0; i < a.rgba.size(); ++i)
        total += std::abs(static_cast<int>(a.rgba[i]) - static_cast<int>(b.rgba[i]));
    return total / static_cast<double>(a.rgba.size());
}

} // namespace

TEST(Pathtrace, FrameCountStartsOverOnMoveReloadOrReset)
{
    using namespace pathtrace;
    SceneRunner runner("Pathtrace");
    ASSERT_NE(runner.scene, nullptr);
    EXPECT_TRUE(trace_program->linked);
    EXPECT_TRUE(post_program->linked);
    EXPECT_EQ(main_target->current_texture(0)->internal_format, static_cast<uint32_t>(GL_RGBA32F));

    struct Case {
        const char* what;
        std::function<void(Engine&)> before;
        int32_t passed; // "pt_frame" given to the trace program
    };
    const Case cases[] = {
        {"first frame", [](Engine&) {}, 0},
        {"second frame", [](Engine&) {}, 1},
        {"third frame", [](Engine&) {}, 2},
        {"camera moved", [](Engine& e) { e.camera->position.x += 0.5f; }, 0},
        {"after the move", [](Engine&) {}, 1},
        {"shaders reloaded", [](Engine& e) { e.shader_registry->reloaded = true; }, 0},
        {"after the reload", [](Engine&) {}, 1},
        {"camera turned", [](Engine& e) { e.camera->yaw += 0.01f; }, 0},
        {"reset ticked", [](Engine&) { restart(); }, 0},
        {"after the reset", [](Engine&) {}, 1},
    };
    for (const Case& c : cases) {
        c.before(*runner.engine);
        runner.frame();
        EXPECT_EQ(int_uniform(*trace_program, "pt_frame"), c.passed) << c.what;
        EXPECT_EQ(pt_frame, c.passed + 1) << c.what;
    }
}

TEST(Pathtrace, WindowShowsTheFrontSideSoItAdvancesEverySecondFrame)
{
    SceneRunner runner("Pathtrace");
    std::vector<Picture> windows;
    for (int32_t i = 0; i < 6; ++i) {
        runner.frame();
        windows.push_back(runner.last_window);
    }
    // Frames 1, 3, 5 draw the front side; 2, 4, 6 draw the back one and show the frame before.
    for (size_t i = 1; i < windows.size(); ++i) {
        const bool drew_front = i % 2 == 0;
        if (drew_front)
            EXPECT_GT(mean_difference(windows[i], windows[i - 1]), 0.0) << "frame " << i + 1;
        else
            EXPECT_EQ(windows[i].rgba, windows[i - 1].rgba) << "frame " << i + 1;
    }
}

// Each frame moves the mean by about 1 / n of the noise, so later frames change the picture less.
TEST(Pathtrace, MeanConvergesAndMatchesItsPicture)
{
    SceneRunner runner("Pathtrace");
    runner.frames(3);
    const Picture early = runner.last_window;
    runner.frames(2);
    const double early_change = mean_difference(early, runner.last_window);
    runner.frames(24);
    const Picture late = runner.last_window;
    runner.frames(2);
    const double late_change = mean_difference(late, runner.last_window);
    EXPECT_GT(early_change, 0.0);
    EXPECT_LT(late_change, early_change * 0.4);
    EXPECT_EQ(pathtrace::pt_frame, 31);
    EXPECT_TRUE(matches_reference("pathtrace_converged", runner.last_window));
}

// A restart throws the mean away: the next picture is one sample per pixel again, as far from the
// converged mean as the first frame's, not the mean with one more sample.
TEST(Pathtrace, RestartStartsThePictureAfresh)
{
    SceneRunner runner("Pathtrace");
    runner.frame();
    const Picture first = runner.last_window;
    runner.frames(28);
    const Picture converged = runner.last_window; // frame 29, which drew the side the window shows
    runner.frame();
    // Ticking "reset" starts over at once; its box reads false again after the frame.
    pathtrace::restart();
    EXPECT_TRUE(pathtrace::reset);
    EXPECT_EQ(pathtrace::pt_frame, 0);
    runner.frame(); // frame 31 shows what it drew
    EXPECT_FALSE(pathtrace::reset);
    const double first_from_converged = mean_difference(first, converged);
    EXPECT_GT(mean_difference(runner.last_window, converged), 0.7 * first_from_converged)
        << "the first frame differs from the converged mean by " << first_from_converged;
}
