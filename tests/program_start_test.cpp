// The program as a user starts it, in a child process: where it cannot run, it must end at once
// with a non-zero code and say why on standard error, never wait on a window nobody sees.
#include "platform/ChildProcess.h"
#include "support/TempDir.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

TEST(ProgramStart, WithoutADisplayOrOpenGl45ItEndsAtOnceAndSaysWhy)
{
    struct Case {
        const char* name;
        std::vector<std::string> environment;
        const char* expected;
        bool one_line; // nothing else on standard error (an X connection attempt may add library noise)
    };
    const Case cases[] = {
        {"no display", {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"},
         "Error: No display could be opened (neither DISPLAY nor WAYLAND_DISPLAY is set)", true},
        {"an X display that does not answer", {"DISPLAY=:7913", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"},
         "Error: No display could be opened (the X display :7913 does not answer)", false},
        {"a driver without OpenGL 4.5", {"SDL_VIDEODRIVER=offscreen", "MESA_GL_VERSION_OVERRIDE=3.3"},
         "Error: OpenGL 4.5 core is needed, but the driver offers only OpenGL 3.3", true},
    };
    for (const Case& c : cases) {
        const platform::CapturedRun run = platform::run_captured({MAIN_PROGRAM_PATH}, c.environment);
        ASSERT_TRUE(run.started) << c.name;
        EXPECT_NE(run.exit_code, 0) << c.name;
        EXPECT_NE(run.exit_code, -1) << c.name << ": ended by a signal";
        EXPECT_NE(run.err.find(c.expected), std::string::npos) << c.name << ": " << run.err;
        if (c.one_line) {
            EXPECT_EQ(run.err.rfind(c.expected, 0), 0u) << c.name << ": " << run.err;
            EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << c.name << ": " << run.err;
        }
    }
}

TEST(ProgramStart, WithoutItsDataItEndsAfterOneLineSayingWhereItLooked)
{
    TempDir elsewhere;
    const std::filesystem::path saved = std::filesystem::current_path();
    std::filesystem::current_path(elsewhere.path);
    // No display either: a program that went on past the missing data would say so too.
    const platform::CapturedRun run =
        platform::run_captured({MOVED_CLONE_PROGRAM_PATH}, {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"});
    std::filesystem::current_path(saved);

    ASSERT_TRUE(run.started);
    EXPECT_NE(run.exit_code, 0);
    EXPECT_NE(run.exit_code, -1) << "ended by a signal";
    EXPECT_EQ(run.err, std::string("src/shaders and src/assets are neither in the current folder nor in ") +
                           MOVED_CLONE_SOURCE_ROOT + "\n");
    EXPECT_EQ(run.out, "");
}
