/*
 * Tests the engine's frame clock, its starting values, its GL context, the order in which a frame
 * takes requests, and the end of a run. FrameClockTest replaces the engine's clock with
 * fake_clock, so each advance moves fake_now by a chosen number of milliseconds and calls
 * tick_time once, which makes dt, time, frame and beat exact. Scenes derived from Vars raise
 * pause, resume and quit on the DebugGui from inside loop, and run_loop must finish that frame
 * before it returns. EngineEndTest sends OpenAL Soft's output to its wave file writer through
 * environment variables set before the engine starts, then checks the recorded file's header.
 */
#include "engine/Window.h"
#include "engine/sequencer/DebugGui.h"
#include "engine/Vars.h"
#include "engine/audio/AudioMixer.h"
#include "support/HeadlessEngine.h"
#include "support/TempDir.h"
#include "support/WindowSwaps.h"

#include <GL/glew.h>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

namespace {

// Global and never reset. SetUp copies its current value into last_ticks, so each test measures
// from wherever earlier tests left it.
int32_t fake_now = 0;
int32_t fake_clock()
{
    return fake_now;
}

// Each test starts the frame clock afresh: no frame yet, time 0, running, the last tick now.
class FrameClockTest : public EngineTest {
protected:
    HeadlessOptions options() const override
    {
        HeadlessOptions o;
        o.clock = fake_clock;
        return o;
    }
    void SetUp() override
    {
        EngineTest::SetUp();
        engine->frame = 0;
        engine->time = 0.0;
        engine->last_ticks = fake_now;
        engine->gui->paused = 0;
        engine->gui->time_frozen = 0;
    }
    void advance(int32_t ms)
    {
        fake_now += ms;
        engine->tick_time();
    }
};

} // namespace

TEST_F(FrameClockTest, LongFrameIsClampedButRawTimeIsKept)
{
    // 250 ms raw: raw_dt keeps 0.25 s while dt is clamped to 0.1 s, and time advances by the
    // clamped value.
    advance(250);
    EXPECT_DOUBLE_EQ(engine->raw_dt, 0.25);
    EXPECT_DOUBLE_EQ(engine->dt, 0.1);
    EXPECT_DOUBLE_EQ(engine->time, 0.1);
    EXPECT_EQ(engine->frame, 1);
}

TEST_F(FrameClockTest, BeatFollowsTheTimelineTempo)
{
    engine->gui->timeline.bpm = 175.0f;
    advance(60);
    advance(60);
    // Two 60 ms frames make 0.12 s, and 0.12 / 60 x 175 = 0.35 beats.
    EXPECT_NEAR(engine->gui->beat, 0.12 / 60.0 * 175.0, 1e-12);
}

TEST_F(FrameClockTest, FrozenTimeStandsWhileFramesAdvance)
{
    engine->gui->time_frozen = 1;
    advance(16);
    advance(16);
    EXPECT_DOUBLE_EQ(engine->time, 0.0);
    EXPECT_DOUBLE_EQ(engine->dt, 0.0);
    // The frame counter still counts both frames.
    EXPECT_EQ(engine->frame, 2);
}

TEST_F(FrameClockTest, PausedFrameKeepsCounterAndTime)
{
    advance(16);
    engine->gui->paused = 1;
    // While paused, a 40 ms tick leaves frame at 1 and time at 0.016 but still measures raw_dt.
    advance(40);
    EXPECT_EQ(engine->frame, 1);
    EXPECT_DOUBLE_EQ(engine->time, 0.016);
    EXPECT_DOUBLE_EQ(engine->raw_dt, 0.04);
}

TEST_F(FrameClockTest, BackwardsClockNeverGivesNegativeTime)
{
    advance(100);
    // The clock steps back 50 ms: dt stays at 0 and time keeps its 0.1.
    advance(-50);
    EXPECT_DOUBLE_EQ(engine->dt, 0.0);
    EXPECT_DOUBLE_EQ(engine->time, 0.1);
}

TEST_F(EngineTest, StartsWithItsDefaults)
{
    EXPECT_EQ(engine->width, 320u);
    EXPECT_EQ(engine->height, 180u);
    EXPECT_EQ(engine->reinit, 1);
    EXPECT_EQ(engine->frame, 0);
    EXPECT_DOUBLE_EQ(engine->time, 0.0);
    EXPECT_EQ(engine->text_drawer, nullptr);
    EXPECT_EQ(engine->model, nullptr);
    EXPECT_EQ(engine->fullscreen, 0);
    EXPECT_EQ(engine->borderless, 0);
}

TEST_F(EngineTest, ContextIsCore45WithTheVertexArrayBound)
{
    GLint major = 0, minor = 0, profile = 0, bound = 0;
    glGetIntegerv(GL_MAJOR_VERSION, &major);
    glGetIntegerv(GL_MINOR_VERSION, &minor);
    glGetIntegerv(GL_CONTEXT_PROFILE_MASK, &profile);
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &bound);
    // Version as major x 10 + minor, so 4.6 gives 46.
    EXPECT_GE(major * 10 + minor, 45);
    EXPECT_TRUE(profile & GL_CONTEXT_CORE_PROFILE_BIT);
    // GL returns the binding as a GLint; it must equal the window's vertex array, which must be a
    // real, nonzero object.
    EXPECT_EQ(static_cast<uint32_t>(bound), engine->window->vertex_array);
    EXPECT_NE(engine->window->vertex_array, 0u);
}

namespace {

// Raises requests from inside its frame, as scenes and input do, and counts what ran.
struct RequestScene : Vars {
    Texture* dbg_tex = nullptr;
    int loops = 0;
    // With 1, the scene quits in its first loop.
    int quit_at = 1;
    void init() override {}
    void loop() override
    {
        ++loops;
        DebugGui* gui = g_engine->gui;
        // Both requests are raised in the same frame; the test expects the engine to end up paused
        // with both flags cleared.
        if (loops == 1) {
            gui->pause_requested = 1;
            gui->resume_requested = 1;
        }
        if (loops >= quit_at)
            gui->quit = 1;
    }
};

} // namespace

TEST_F(EngineTest, PauseWinsOverResumeInTheSameFrame)
{
    RequestScene scene;
    engine->run_loop(scene);
    EXPECT_EQ(scene.loops, 1);
    EXPECT_EQ(engine->gui->paused, 1);
    EXPECT_EQ(engine->gui->pause_requested, 0);
    EXPECT_EQ(engine->gui->resume_requested, 0);
}

TEST_F(EngineTest, QuitRaisedInLoopStillEndsTheFrame)
{
    struct QuitScene : Vars {
        int loops = 0;
        void init() override {}
        void loop() override
        {
            ++loops;
            g_engine->gui->quit = 1;
            g_engine->gui->resume_requested = 1;
        }
    } scene;
    // One more swap after the run shows the frame that raised quit was still shown.
    const int64_t swaps_before = window_swaps();
    engine->run_loop(scene);
    EXPECT_EQ(scene.loops, 1);
    // The end of that frame still ran, its request taken, and the frame was shown.
    EXPECT_EQ(engine->gui->resume_requested, 0);
    EXPECT_EQ(window_swaps(), swaps_before + 1);
}

namespace {

// The engine with the audio device the program opens, made OpenAL Soft's file writer (set before
// OpenAL's first use, so this suite needs a process of its own).
class EngineEndTest : public EngineTest {
protected:
    TempDir dir;
    std::filesystem::path recording = dir.path / "out.wav";

    HeadlessOptions options() const override
    {
        HeadlessOptions o;
        o.audio_output = platform::AudioOutput::device;
        return o;
    }
    void SetUp() override
    {
        // The config names the recording path for the wave writer. Both variables must be set
        // before EngineTest::SetUp, which opens the audio device.
        const std::filesystem::path config = dir.write("alsoft.conf", "[wave]\nfile = " + recording.string() + "\n");
        setenv("ALSOFT_CONF", config.c_str(), 1);
        setenv("ALSOFT_DRIVERS", "wave", 1);
        EngineTest::SetUp();
    }
};

// Copies four bytes at `at` into a uint32; on a little-endian host that is the WAV field's value.
uint32_t le32(const std::string& bytes, size_t at)
{
    uint32_t value = 0;
    std::memcpy(&value, bytes.data() + at, 4);
    return value;
}

} // namespace

// The process ends without destructors, so only the end of the run can finish the device's output:
// the file writer fills in its header's sizes when the device closes.
TEST_F(EngineEndTest, TheEndOfTheRunFinishesTheRecordingsHeader)
{
    // Loopback would mean the file writer never opened, leaving no file to check.
    ASSERT_FALSE(engine->audio->device.uses_loopback()) << "OpenAL Soft's file writer did not open";
    struct QuitScene : Vars {
        void init() override {}
        void loop() override { g_engine->gui->quit = 1; }
    } scene;
    engine->run_loop(scene);

    std::ifstream in(recording, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ASSERT_GE(bytes.size(), 12u);
    ASSERT_EQ(bytes.substr(0, 4), "RIFF");
    // The RIFF size counts everything after the tag and the size field itself, so it is the file
    // size minus 8.
    EXPECT_EQ(le32(bytes, 4), bytes.size() - 8);
    size_t chunk = 12;
    // Walks the chunks from offset 12, just past the RIFF header and the WAVE tag; each chunk is
    // an 8-byte header plus its length, so a 16-byte fmt chunk at 12 leads to the next one at 36.
    while (chunk + 8 <= bytes.size() && bytes.compare(chunk, 4, "data") != 0)
        chunk += 8 + le32(bytes, chunk + 4);
    ASSERT_LE(chunk + 8, bytes.size()) << "no data chunk";
    // The data size must cover the whole rest of the file after its 8-byte header.
    EXPECT_EQ(le32(bytes, chunk + 4), bytes.size() - chunk - 8);
}
