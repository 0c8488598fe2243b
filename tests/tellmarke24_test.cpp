// The built demo scene on the headless engine: frames are driven by hand with the engine clock
// stopped, and the music stays at its start until the test renders the loopback device. While the
// music plays its position picks the section; tests that pick sections by Engine::time stop it.
#include "engine/Input.h"
#include "engine/Window.h"
#include "engine/audio/AudioMixer.h"
#include "engine/audio/Sound.h"
#include "engine/sequencer/DebugGui.h"
#include "gl/Framebuffer.h"
#include "gl/Shader.h"
#include "gl/ShaderProgram.h"
#include "gl/Texture.h"
#include "platform/AudioFile.h"
#include "scenes/SceneTellmarke24.h"
#include "support/HeadlessEngine.h"
#include "support/InjectEvents.h"
#include "support/SceneRunner.h"

#include <GL/glew.h>
#include <SDL.h>
#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace tellmarke24;

int32_t stopped_clock()
{
    return 0;
}

double seconds_at_beat(double beat)
{
    return beat / (bpm / 60.0);
}

using Texels = std::vector<float>;

Texels read_texture(const Texture& texture)
{
    Texels texels(static_cast<size_t>(texture.width * texture.height) * 4);
    glGetTextureImage(texture.id, 0, GL_RGBA, GL_FLOAT, static_cast<GLsizei>(texels.size() * sizeof(float)),
                      texels.data());
    return texels;
}

Texels read_window(const Engine& engine)
{
    Texels pixels(static_cast<size_t>(engine.width * engine.height) * 4);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glReadPixels(0, 0, static_cast<GLsizei>(engine.width), static_cast<GLsizei>(engine.height), GL_RGBA, GL_FLOAT,
                 pixels.data());
    return pixels;
}

std::vector<int32_t> read_names()
{
    const Texture& texture = *names_target->current_texture(0);
    std::vector<int32_t> texels(static_cast<size_t>(texture.width * texture.height));
    glGetTextureImage(texture.id, 0, GL_RED_INTEGER, GL_INT, static_cast<GLsizei>(texels.size() * sizeof(int32_t)),
                      texels.data());
    return texels;
}

// Spread of the colour values: 0 for a picture of one flat colour.
double spread(const Texels& picture)
{
    double sum = 0.0, squares = 0.0;
    for (float v : picture) {
        sum += v;
        squares += static_cast<double>(v) * v;
    }
    const double n = static_cast<double>(picture.size());
    return std::sqrt(std::max(0.0, squares / n - (sum / n) * (sum / n)));
}

double mean_difference(const Texels& a, const Texels& b)
{
    double total = 0.0;
    for (size_t i = 0; i < a.size(); ++i)
        total += std::abs(static_cast<double>(a[i]) - b[i]);
    return total / static_cast<double>(a.size());
}

float uniform_value(const ShaderProgram& program, const char* name)
{
    float value = -1.0f;
    glGetUniformfv(program.id, glGetUniformLocation(program.id, name), &value);
    return value;
}

class Tellmarke24Test : public EngineTest {
protected:
    VarsTellmarke24 scene;
    Texels last_window;

    HeadlessOptions options() const override
    {
        HeadlessOptions o;
        o.clock = stopped_clock;
        return o;
    }

    void SetUp() override
    {
        EngineTest::SetUp();
        scene.dbg_tex = engine->create_debug_texture();
        scene.init();
    }

    // One frame as the run loop makes it, with the window's picture read before the swap.
    void frame()
    {
        engine->draw_frame(scene);
        last_window = read_window(*engine);
        engine->present_frame();
    }

    // Starts the music on a first frame at time 0 and stops it: from then on the engine clock
    // alone picks the section.
    void stop_music()
    {
        engine->time = 0.0;
        frame();
        music->stop(-1);
    }

    // The "main" picture after a few frames at that beat.
    Texels picture_at(double beat, int32_t frames = 2)
    {
        engine->time = seconds_at_beat(beat);
        for (int32_t i = 0; i < frames; ++i)
            frame();
        return read_texture(*main_target->front_attachments.items[0]);
    }
};

} // namespace

TEST(Tellmarke24Sections, BoundsBelongToTheLaterSection)
{
    struct Case {
        double beat;
        Section section;
    };
    const Case cases[] = {
        {0.0, arrows},           {63.999, arrows}, {64.0, rotate_thicc}, {95.999, rotate_thicc}, {96.0, fontxor},
        {128.0, asym},           {160.0, glass},   {223.999, glass},     {224.0, bubble},        {10000.0, bubble},
        {-1.0, arrows},
    };
    for (const Case& c : cases)
        EXPECT_EQ(section_at(c.beat), c.section) << "beat " << c.beat;
}

TEST(Tellmarke24Music, TrackIsStereoAndLastsUntilTheLastSectionEnds)
{
    platform::AudioClip clip;
    std::string error;
    ASSERT_TRUE(platform::decode_audio_file("src/assets/sounds/music/dnb_peak-hour.mp3", clip, error)) << error;
    EXPECT_EQ(clip.channels, 2);
    EXPECT_EQ(clip.sample_rate, 44100);
    EXPECT_GE(static_cast<double>(clip.frame_count()) / clip.sample_rate, seconds_at_beat(256.0));
    const auto [low, high] = std::minmax_element(clip.samples.begin(), clip.samples.end());
    EXPECT_GT(*low, -1.0f);
    EXPECT_LT(*high, 1.0f);
}

TEST_F(Tellmarke24Test, InitLoadsTheTexturesAndLinksEveryProgram)
{
    EXPECT_EQ(blue_noise->width, 64);
    EXPECT_EQ(blue_noise->height, 64);
    const Texture& main_texture = *main_target->current_texture(0);
    EXPECT_EQ(main_texture.width, 320);
    EXPECT_EQ(main_texture.height, 180);
    EXPECT_EQ(main_texture.internal_format, static_cast<uint32_t>(GL_RGBA32F));
    const Texture& names_texture = *names_target->current_texture(0);
    EXPECT_EQ(names_texture.width, 18);
    EXPECT_EQ(names_texture.height, 10);
    EXPECT_EQ(names_texture.internal_format, static_cast<uint32_t>(GL_R32I));

    for (const ShaderProgram* program : section_programs)
        EXPECT_TRUE(program->linked) << program->fragment->path;
    for (const ShaderProgram* program : {name_writer, post_program, thing_program})
        EXPECT_TRUE(program->linked) << program->fragment->path;
}

TEST(Tellmarke24Clock, FollowsTheMusicWhilePlayingAndCarriesOnWithTheEngineClock)
{
    struct Step {
        bool playing;
        double music;
        double engine;
        double expected;
    };
    // Frames of a track that starts late and runs ahead of a slow engine clock, then ends.
    const Step steps[] = {
        {false, 0.0, 0.5, 0.5},  {true, 0.0, 0.6, 0.0},   {true, 2.0, 0.7, 2.0},
        {true, 80.0, 30.0, 80.0}, {false, 0.0, 30.1, 80.1}, {false, 0.0, 31.0, 81.0},
        {true, 0.5, 31.1, 0.5},  // a restarted track is followed again
    };
    DemoClock clock;
    for (const Step& step : steps)
        EXPECT_DOUBLE_EQ(clock.seconds(step.playing, step.music, step.engine), step.expected)
            << "engine time " << step.engine;
}

TEST_F(Tellmarke24Test, EverySectionDrawsItsOwnPicture)
{
    stop_music();
    const double beats[section_count] = {32.0, 80.0, 112.0, 144.0, 192.0, 240.0};
    std::vector<Texels> pictures;
    for (double beat : beats) {
        pictures.push_back(picture_at(beat));
        EXPECT_GT(spread(pictures.back()), 0.1) << "section at beat " << beat << " is blank";
        EXPECT_GT(spread(last_window), 0.1) << "window at beat " << beat << " is blank";
    }
    for (size_t a = 0; a < pictures.size(); ++a)
        for (size_t b = a + 1; b < pictures.size(); ++b)
            EXPECT_GT(mean_difference(pictures[a], pictures[b]), 0.05)
                << "sections at beats " << beats[a] << " and " << beats[b] << " look alike";
}

TEST_F(Tellmarke24Test, WithoutMusicSectionBoundsFollowTheEngineClock)
{
    // "u_t" stays 0 without music, so a section's picture depends on its program alone.
    stop_music();
    const Texels arrows_picture = picture_at(32.0);
    const Texels rotate_picture = picture_at(80.0);
    const Texels glass_picture = picture_at(192.0);
    const Texels bubble_picture = picture_at(240.0);

    EXPECT_EQ(picture_at(63.99), arrows_picture);
    EXPECT_EQ(picture_at(64.0), rotate_picture);
    EXPECT_EQ(picture_at(223.99), glass_picture);
    EXPECT_EQ(picture_at(224.0), bubble_picture);
}

TEST_F(Tellmarke24Test, MusicTimeDrivesThePictureAndIsZeroWhenStopped)
{
    // The engine clock stands at beat 80, but the music at its start picks the first section.
    const Texels at_start = picture_at(80.0);
    ShaderProgram& first = *section_programs[arrows];
    EXPECT_EQ(uniform_value(first, "u_t"), 0.0f);
    EXPECT_EQ(uniform_value(first, "u_bpm"), 175.0f);

    std::vector<float> out(44100 * 2);
    ASSERT_TRUE(engine->audio->device.render(out.data(), 44100));
    const Texels a_second_in = picture_at(80.0, 1);
    EXPECT_NEAR(uniform_value(first, "u_t"), 1.0f, 0.05f);
    EXPECT_GT(mean_difference(a_second_in, at_start), 0.01);

    music->stop(-1);
    const Texels stopped = picture_at(80.0, 1);
    EXPECT_EQ(uniform_value(first, "u_t"), 0.0f);
    EXPECT_EQ(stopped, at_start);
    // The section moves on with the engine clock from where the music stopped (about beat 3).
    picture_at(80.0 + 97.0, 1);
    EXPECT_EQ(uniform_value(*section_programs[fontxor], "u_t"), 0.0f);
    EXPECT_EQ(uniform_value(*section_programs[fontxor], "u_bpm"), 175.0f);
}

TEST_F(Tellmarke24Test, OnASlowClockSectionsSwitchOnTheBeatOfTheMusic)
{
    // Every frame takes a second: the engine clock, capped at 0.1 s a frame, falls far behind,
    // while the device plays a second of music between frames.
    engine->clock = [] {
        static int32_t ms = 0;
        return ms += 1000;
    };
    frame(); // starts the music
    std::vector<float> out(44100 * 2);
    std::set<Section> shown;
    for (int32_t i = 1; i < 50; ++i) {
        ASSERT_TRUE(engine->audio->device.render(out.data(), 44100));
        frame();
        const float t = music->get_playback_time();
        const Section expected = section_at(t / (60.0 / bpm));
        // Only the section drawn this frame received this frame's music time.
        for (int32_t s = 0; s < section_count; ++s)
            EXPECT_EQ(uniform_value(*section_programs[s], "u_t") == t, s == expected)
                << "frame " << i << ", music at " << t << " s, section " << s;
        shown.insert(expected);
    }
    EXPECT_LT(engine->time, 6.0); // against 49 s of music
    EXPECT_EQ(shown, (std::set<Section>{arrows, rotate_thicc, fontxor, asym}));
}

TEST_F(Tellmarke24Test, NamesAreDrawnOnlyWhenReinitialised)
{
    picture_at(10.0, 1);
    EXPECT_EQ(engine->reinit, 0);
    const std::vector<int32_t> names = read_names();
    // Two lines: the upper five rows hold only 1, the lower five only 2.
    std::set<int32_t> upper, lower;
    for (size_t i = 0; i < names.size(); ++i)
        (i / 18 >= 5 ? upper : lower).insert(names[i]);
    EXPECT_EQ(upper, (std::set<int32_t>{0, 1}));
    EXPECT_EQ(lower, (std::set<int32_t>{0, 2}));

    names_target->clear(7.0f, 0.0f, 0.0f, 0.0f);
    picture_at(200.0, 3);
    const std::vector<int32_t> kept = read_names();
    EXPECT_TRUE(std::all_of(kept.begin(), kept.end(), [](int32_t v) { return v == 7; }));

    engine->reinit = 1;
    picture_at(200.0, 1);
    EXPECT_EQ(read_names(), names);
    EXPECT_EQ(engine->reinit, 0);
}

TEST_F(Tellmarke24Test, ReinitialisingStopsTheEarlierTrack)
{
    picture_at(10.0, 1);
    Sound* first = music;
    ASSERT_TRUE(first->is_playing(0));
    const int32_t first_voice = first->voices[0];

    engine->reinit = 1;
    picture_at(10.0, 1);
    ASSERT_NE(music, first);
    EXPECT_TRUE(music->is_playing(0));
    EXPECT_FALSE(engine->audio->device.voice_playing(first_voice));
    int32_t playing = 0;
    for (int32_t v = 0; v < Sound::voice_count; ++v)
        playing += music->is_playing(v) ? 1 : 0;
    EXPECT_EQ(playing, 1);
}

TEST_F(Tellmarke24Test, EscapeQuitsAfterThePostPass)
{
    push_window_event(*engine, SDL_WINDOWEVENT_FOCUS_GAINED);
    while (pump_message(*engine)) {
    }
    engine->time = seconds_at_beat(80.0);
    push_key(SDLK_ESCAPE, true);
    engine->update();
    scene.loop();
    EXPECT_EQ(engine->gui->quit, 1);
    // The frame that asked to quit still drew its post pass into the window.
    EXPECT_GT(spread(read_window(*engine)), 0.1);
    EXPECT_EQ(engine->exit_code, 0);
}

TEST_F(EngineTest, EscapeEndsTheRunWithExitCodeZero)
{
    push_window_event(*engine, SDL_WINDOWEVENT_FOCUS_GAINED);
    while (pump_message(*engine)) {
    }
    push_key(SDLK_ESCAPE, true);
    engine->run_scene<VarsTellmarke24>();
    EXPECT_EQ(engine->gui->quit, 1);
    EXPECT_EQ(engine->exit_code, 0);
    EXPECT_EQ(engine->frame, 1);
}

namespace {

struct SectionPicture {
    const char* reference;
    double beat; // well inside the section
};

const SectionPicture section_pictures[] = {
    {"tellmarke24_arrows", 32.0}, {"tellmarke24_rotate_thicc", 80.0}, {"tellmarke24_fontxor", 112.0},
    {"tellmarke24_asym", 144.0},  {"tellmarke24_glass", 192.0},       {"tellmarke24_bubble", 240.0},
};

void PrintTo(const SectionPicture& picture, std::ostream* out)
{
    *out << picture.reference;
}

class Tellmarke24Pictures : public testing::TestWithParam<SectionPicture> {};

} // namespace

// The picture of each section at a moment of the music: the engine clock and the music position
// both stand at that moment, so the check holds whichever of the two picks the section.
TEST_P(Tellmarke24Pictures, MatchReference)
{
    const SectionPicture& shot = GetParam();
    SceneRunner runner("Tellmarke24");
    runner.frame(); // the first frame starts the music
    const double seconds = seconds_at_beat(shot.beat);
    runner.engine->time = seconds;
    ASSERT_EQ(music->seek(static_cast<float>(seconds), 0), 0);
    runner.frames(2);
    EXPECT_TRUE(matches_reference(shot.reference, runner.last_window));
}

INSTANTIATE_TEST_SUITE_P(Sections, Tellmarke24Pictures, testing::ValuesIn(section_pictures),
                         [](const testing::TestParamInfo<SectionPicture>& info) {
                             return std::string(info.param.reference).substr(std::string("tellmarke24_").size());
                         });
