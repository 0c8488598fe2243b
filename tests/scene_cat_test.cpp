// The raymarch scene through the headless engine with the clock stopped, so `Engine::time` is what
// each test sets.
#include "engine/audio/AudioMixer.h"
#include "engine/audio/Sound.h"
#include "gl/Framebuffer.h"
#include "gl/Shader.h"
#include "gl/ShaderProgram.h"
#include "scenes/SceneCat.h"
#include "support/SceneRunner.h"

#include <GL/glew.h>

namespace {

float uniform_float(const ShaderProgram& program, const char* name)
{
    float value = -1.0f;
    glGetUniformfv(program.id, glGetUniformLocation(program.id, name), &value);
    return value;
}

int32_t playing_voices(Sound& sound)
{
    int32_t playing = 0;
    for (int32_t v = 0; v < Sound::voice_count; ++v)
        playing += sound.is_playing(v) ? 1 : 0;
    return playing;
}

} // namespace

TEST(SceneCat, EveryProgramLinks)
{
    SceneRunner runner("Cat");
    for (const ShaderProgram* program : {cat::raymarch_program, cat::post_program, cat::thing_program})
        EXPECT_TRUE(program->linked) << program->fragment->path;
}

// "u_t" is the engine clock, not the music's position: a frame at the same time draws the same
// picture however far the music has played, and another time draws another picture.
TEST(SceneCat, PictureFollowsTheEngineClock)
{
    SceneRunner runner("Cat");
    runner.engine->time = 2.0;
    runner.frame();
    const Picture first = runner.last_window;
    EXPECT_FLOAT_EQ(uniform_float(*cat::raymarch_program, "u_t"), 2.0f);
    EXPECT_FLOAT_EQ(uniform_float(*cat::raymarch_program, "u_bpm"), 115.0f);

    std::vector<float> out(22050 * 2);
    ASSERT_TRUE(runner.engine->audio->device.render(out.data(), 22050));
    runner.frame();
    EXPECT_EQ(runner.last_window.rgba, first.rgba);

    runner.engine->time = 2.0 + 60.0 / 115.0 / 2.0; // half a beat on: the head and tail have moved
    runner.frame();
    EXPECT_NE(runner.last_window.rgba, first.rgba);
}

// Each start of the scene plays the loop from the top at a tenth of full volume; a later
// re-initialisation replaces the track instead of leaving the old one playing under it.
TEST(SceneCat, ReinitialisingPlaysOneQuietLoopingTrack)
{
    SceneRunner runner("Cat");
    runner.frame();
    Sound* first = cat::music;
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(runner.engine->reinit, 0);
    EXPECT_NE(first->buffer, 0u) << "pommvet.wav did not decode";
    EXPECT_TRUE(first->is_playing(0));
    EXPECT_TRUE(first->looping);
    EXPECT_FLOAT_EQ(first->volume, 0.1f);
    const int32_t first_voice = first->voices[0];

    runner.frame();
    EXPECT_EQ(cat::music, first);

    runner.engine->reinit = 1;
    runner.frame();
    // The old track is released, so the new one may be made at the same address, and the device
    // may hand it the freed voice.
    if (cat::music->voices[0] != first_voice) {
        EXPECT_FALSE(runner.engine->audio->device.voice_playing(first_voice));
    }
    EXPECT_EQ(playing_voices(*cat::music), 1);
    EXPECT_FLOAT_EQ(cat::music->volume, 0.1f);
}

TEST(SceneCatPictures, MatchReference)
{
    SceneRunner runner("Cat");
    runner.engine->time = 4.0;
    runner.frames(2);
    EXPECT_TRUE(matches_reference("cat", runner.last_window));
}
