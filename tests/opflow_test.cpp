// The optical-flow scene on the headless engine, fed a synthetic video with known motion so every
// frame is the same from run to run; and the play/pause toggle shared by the video scenes.
#include "engine/audio/VideoPlayer.h"
#include "engine/sequencer/DebugGui.h"
#include "gl/Framebuffer.h"
#include "gl/Texture.h"
#include "scenes/DemoVideo.h"
#include "scenes/SceneOpflow.h"
#include "support/LogCapture.h"
#include "support/SceneRunner.h"
#include "support/SyntheticVideo.h"

#include <GL/glew.h>
#include <cmath>
#include <string>
#include <vector>

namespace {

struct FakePlayer {
    bool paused = false;
    std::vector<bool> calls; // the value of each set_paused call
    void set_paused(bool value)
    {
        paused = value;
        calls.push_back(value);
    }
};

// One float per channel of the texture's own (a one-channel texture reads back as GL_RED).
std::vector<float> read_texels(const Texture& texture)
{
    glMemoryBarrier(GL_ALL_BARRIER_BITS);
    const bool one_channel = texture.internal_format == GL_R16F;
    std::vector<float> texels(static_cast<size_t>(texture.width * texture.height) * (one_channel ? 1 : 4));
    glGetTextureImage(texture.id, 0, one_channel ? GL_RED : GL_RGBA, GL_FLOAT,
                      static_cast<GLsizei>(texels.size() * sizeof(float)), texels.data());
    return texels;
}

bool all_zero(const std::vector<float>& texels)
{
    for (float v : texels)
        if (v != 0.0f)
            return false;
    return true;
}

// The scene with the synthetic video in place of the file's.
struct OpflowRun {
    SceneRunner runner{"Opflow"};
    SyntheticVideo video;
    int32_t dx = 2;
    int32_t dy = 0;
    int32_t t = 0;

    OpflowRun() { video.replace(opflow::video); }

    void frames(int32_t count)
    {
        for (int32_t i = 0; i < count; ++i) {
            video.show(t++, dx, dy);
            runner.frame();
        }
    }
};

// Mean motion over the pixels where the estimate is well determined (blue above `confidence`).
struct MeanMotion {
    double x = 0.0;
    double y = 0.0;
    int64_t pixels = 0;
};

MeanMotion mean_motion(const std::vector<float>& flow, float confidence)
{
    MeanMotion mean;
    for (size_t i = 0; i < flow.size(); i += 4)
        if (flow[i + 2] > confidence) {
            mean.x += flow[i];
            mean.y += flow[i + 1];
            ++mean.pixels;
        }
    if (mean.pixels > 0) {
        mean.x /= static_cast<double>(mean.pixels);
        mean.y /= static_cast<double>(mean.pixels);
    }
    return mean;
}

double mean_value(const std::vector<float>& texels)
{
    double sum = 0.0;
    for (float v : texels)
        sum += v;
    return sum / static_cast<double>(texels.size());
}

} // namespace

TEST(VideoToggle, EachPressFlipsBetweenPlayingAndPaused)
{
    struct Case {
        bool paused_before;
        int32_t presses;
        std::vector<bool> calls;
    };
    const Case cases[] = {
        {false, 1, {true}},
        {true, 1, {false}},
        {false, 2, {true, false}},
        {false, 3, {true, false, true}},
    };
    for (const Case& c : cases) {
        FakePlayer player{c.paused_before, {}};
        for (int32_t i = 0; i < c.presses; ++i)
            demo::toggle_video(player);
        EXPECT_EQ(player.calls, c.calls) << "paused before: " << c.paused_before << ", presses: " << c.presses;
    }
}

TEST(Opflow, AMissingVideoIsLoggedAndTheSceneRunsOnItsPlaceholder)
{
    SceneRunner runner("Opflow");
    std::string logged;
    {
        LogCapture capture;
        delete opflow::video;
        opflow::video = demo::open_video("tests/data/media/no-such-video.mp4");
        logged = capture.text();
    }
    EXPECT_NE(logged.find("no-such-video.mp4 cannot be played"), std::string::npos) << logged;
    EXPECT_FALSE(opflow::video->loaded);
    EXPECT_EQ(opflow::video->texture->width, 1);
    runner.frames(3);
}

TEST(Opflow, FirstFrameReadsZeroHistoryAndStoresTheLuminanceForTheNext)
{
    OpflowRun run;
    for (const Framebuffer* target : {opflow::flow_target, opflow::luminance_target, opflow::feedback_target})
        EXPECT_TRUE(all_zero(read_texels(*target->previous_texture(0))));
    run.frames(1);

    // After the flip, last frame's luminance is the previous side: it holds the picture's luminance,
    // which the flow pass also writes into its alpha.
    const std::vector<float> luminance = read_texels(*opflow::luminance_target->previous_texture(0));
    const std::vector<float> flow = read_texels(*opflow::flow_target->previous_texture(0));
    ASSERT_EQ(luminance.size() * 4, flow.size());
    double largest_error = 0.0;
    for (size_t i = 0; i < luminance.size(); ++i)
        largest_error = std::max(largest_error, std::abs(static_cast<double>(luminance[i]) - flow[4 * i + 3]));
    EXPECT_LT(largest_error, 2e-3);
    EXPECT_GT(mean_value(luminance), 0.05);
}

TEST(Opflow, FlowFollowsTheVideosMotion)
{
    struct Case {
        int32_t dx;
        int32_t dy;
    };
    for (const Case c : {Case{2, 0}, Case{0, 2}, Case{-1, 0}, Case{-1, -1}, Case{0, 0}}) {
        SCOPED_TRACE(testing::Message() << "motion " << c.dx << ", " << c.dy);
        OpflowRun run;
        run.dx = c.dx;
        run.dy = c.dy;
        run.frames(6);
        const MeanMotion mean = mean_motion(read_texels(*opflow::flow_target->previous_texture(0)), 0.25f);
        ASSERT_GT(mean.pixels, 320 * 180 / 10);
        // The video is 320 x 180 like the runner's window, so its pixels are window pixels. The
        // estimate from smoothed gradients runs up to a sixth short of the true motion.
        EXPECT_NEAR(mean.x, c.dx, 0.4);
        EXPECT_NEAR(mean.y, c.dy, 0.4);
    }
}

TEST(Opflow, TheFeedbackHistoryIsKeptAcrossAnEnginePause)
{
    OpflowRun run;
    run.frames(4);
    const int32_t side = opflow::feedback_target->current;
    const std::vector<float> history = read_texels(*opflow::feedback_target->previous_texture(0));
    ASSERT_FALSE(all_zero(history));

    run.runner.engine->gui->paused = 1;
    run.frames(3);
    EXPECT_EQ(opflow::feedback_target->current, side);
    EXPECT_EQ(read_texels(*opflow::feedback_target->previous_texture(0)), history);

    // On resuming, the first frame continues from that history: a history lost to zeros would
    // start again from a faint copy of the video.
    run.runner.engine->gui->paused = 0;
    run.frames(1);
    EXPECT_NE(opflow::feedback_target->current, side);
    EXPECT_GT(mean_value(read_texels(*opflow::feedback_target->previous_texture(0))), 0.9 * mean_value(history));
}

TEST(Opflow, MatchesItsReferencePicture)
{
    OpflowRun run;
    run.dx = 2;
    run.dy = 1;
    run.frames(8);
    EXPECT_TRUE(matches_reference("opflow_trails", run.runner.last_window));
}
