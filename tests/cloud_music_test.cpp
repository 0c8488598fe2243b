// The music-synchronised cloud scenes: the rules that keep the track in step with the engine
// clock, the phase index, and the twins through the headless engine.
#include "engine/sequencer/DebugGui.h"
#include "engine/audio/Sound.h"
#include "gl/Framebuffer.h"
#include "gl/Texture.h"
#include "scenes/SceneVaskoren2024B.h"
#include "scenes/SceneVaskoren2025.h"
#include "support/LogCapture.h"
#include "support/SceneRunner.h"

#include <GL/glew.h>
#include <algorithm>
#include <vector>

using cloud_music::frame_index;
using cloud_music::seek_target;

TEST(CloudMusicSync, SeeksOnlyBeyondHalfASecondWithinTheLoop)
{
    struct Case {
        const char* what;
        double playback;
        double time;
        double length;
        std::optional<float> target;
    };
    const Case cases[] = {
        {"in step", 3.0, 3.0, 20.0, std::nullopt},
        {"0.4 s behind", 2.6, 3.0, 20.0, std::nullopt},
        {"0.4 s ahead", 3.4, 3.0, 20.0, std::nullopt},
        {"exactly 0.5 s", 2.5, 3.0, 20.0, std::nullopt},
        {"0.6 s behind", 2.4, 3.0, 20.0, 3.0f},
        {"0.6 s ahead", 3.6, 3.0, 20.0, 3.0f},
        {"second pass in step", 5.0, 45.0, 20.0, std::nullopt},
        {"second pass behind: seek within the track", 3.0, 45.0, 20.0, 5.0f},
        {"track just past its loop point, clock just before", 0.1, 39.9, 20.0, std::nullopt},
        {"clock just past the loop point, track just before", 19.9, 40.1, 20.0, std::nullopt},
        {"across the loop point, but 0.6 s apart", 19.7, 40.3, 20.0, 0.3f},
        {"unknown length compares plain times", 3.0, 45.0, 0.0, 45.0f},
    };
    for (const Case& c : cases) {
        const std::optional<float> target = seek_target(c.playback, c.time, c.length);
        ASSERT_EQ(target.has_value(), c.target.has_value()) << c.what;
        if (target) {
            EXPECT_NEAR(*target, *c.target, 1e-4f) << c.what;
        }
    }
}

TEST(CloudMusicSync, FrameIndexPairsTheWrappedFrameWithThePhase)
{
    struct Case {
        int32_t frame;
        int32_t phase;
        ivec2 expected;
    };
    const Case cases[] = {
        {0, 3, {0, 3}}, {9999, 1, {9999, 1}}, {10000, 2, {0, 2}}, {12345, 0, {2345, 0}}, {2147483647, 3, {3647, 3}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(frame_index(c.frame, c.phase), c.expected) << c.frame;
}

namespace {

cloud_music::Scene& scene_of(SceneRunner& runner)
{
    return *dynamic_cast<cloud_music::Scene*>(runner.scene);
}

// Texels of z-slice `z` of a volume, as floats (red, green, blue per texel).
std::vector<float> slice(const Texture& volume, int32_t z)
{
    std::vector<float> values(static_cast<size_t>(volume.width * volume.height) * 3);
    glGetTextureSubImage(volume.id, 0, 0, 0, z, volume.width, volume.height, 1, GL_RGB, GL_FLOAT,
                         static_cast<GLsizei>(values.size() * sizeof(float)), values.data());
    return values;
}

bool all_zero(const std::vector<float>& values)
{
    return std::all_of(values.begin(), values.end(), [](float v) { return v == 0.0f; });
}

} // namespace

// Past the track's first pass the clock is taken modulo the track's length: the track is seeked
// to that position (not past its end) and then left to play.
TEST(CloudMusicScene, TrackFollowsTheClockAcrossLoops)
{
    SceneRunner runner("Vaskoren2025");
    ASSERT_NE(runner.scene, nullptr);
    runner.engine->time = 45.0;
    runner.frame();
    Sound& music = *scene_of(runner).music;
    ASSERT_NEAR(music.length, 20.0, 0.01);
    EXPECT_TRUE(music.is_playing(0));
    EXPECT_NEAR(music.get_playback_time(), 5.0f, 0.01f);
    EXPECT_EQ(music.volume, 1.0f);

    // Frozen time mutes the track; unfreezing brings the volume back.
    runner.engine->gui->time_frozen = 1;
    runner.frame();
    EXPECT_EQ(music.volume, 0.0f);
    runner.engine->gui->time_frozen = 0;
    runner.frame();
    EXPECT_EQ(music.volume, 1.0f);
    EXPECT_NEAR(music.get_playback_time(), 5.0f, 0.01f);
}

// The engine's first frame builds the volumes whole. "reset" clears them in its frame and goes
// back to 0; they then refill a slab at a time, so a slice outside that frame's slab stays empty.
TEST(CloudMusicScene, FirstFrameFillsTheVolumesAndResetClearsThem)
{
    SceneRunner runner("Vaskoren2024B");
    ASSERT_NE(runner.scene, nullptr);
    cloud_music::Scene& scene = scene_of(runner);
    runner.frame();
    // 32 slabs of 8 slices, taken in turn by frame number: this slice is half the volume away
    // from the first frame's slab and from the next one's.
    const int32_t elsewhere = 8 * ((runner.engine->frame + 16) % 32);
    ASSERT_FALSE(all_zero(slice(*scene.vox_c, elsewhere)));
    ASSERT_FALSE(all_zero(slice(*scene.vox_a, elsewhere)));

    scene.params.reset = 1;
    runner.frame();
    EXPECT_EQ(scene.params.reset, 0);
    for (const Texture* volume : {scene.vox_a, scene.vox_c})
        EXPECT_TRUE(all_zero(slice(*volume, elsewhere)));
}

class CloudMusicTwins : public testing::TestWithParam<const char*> {};

TEST_P(CloudMusicTwins, FirstFrameLogsItsOwnLineAndStartsTheTrack)
{
    SceneRunner runner(GetParam());
    ASSERT_NE(runner.scene, nullptr);
    LogCapture log;
    runner.frame();
    const std::string text = log.text();
    EXPECT_NE(text.find(std::string("Scene") + GetParam() + ".cpp"), std::string::npos) << text;
    EXPECT_NE(text.find("-- RE-INITIALIZING -- "), std::string::npos) << text;
    EXPECT_TRUE(scene_of(runner).music->is_playing(0));

    // Units 1 to 5 hold the three volumes, bound layered so every slice is reachable, then the
    // two screen images.
    const cloud_music::Scene& scene = scene_of(runner);
    const Texture* units[] = {scene.vox_a, scene.vox_b, scene.vox_c, scene.image_a->front_attachments.items[0],
                              scene.image_b->front_attachments.items[0]};
    for (GLuint unit = 1; unit <= 5; ++unit) {
        GLint name = 0, layered = -1, format = 0;
        glGetIntegeri_v(GL_IMAGE_BINDING_NAME, unit, &name);
        glGetIntegeri_v(GL_IMAGE_BINDING_LAYERED, unit, &layered);
        glGetIntegeri_v(GL_IMAGE_BINDING_FORMAT, unit, &format);
        EXPECT_EQ(static_cast<GLuint>(name), units[unit - 1]->id) << "unit " << unit;
        EXPECT_EQ(layered, unit <= 3 ? GL_TRUE : GL_FALSE) << "unit " << unit;
        EXPECT_EQ(format, GL_R11F_G11F_B10F) << "unit " << unit;
    }
}

INSTANTIATE_TEST_SUITE_P(Twins, CloudMusicTwins, testing::Values("Vaskoren2025", "Vaskoren2024B"),
                         [](const testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

TEST(CloudMusicScene, MatchesItsReferencePicture)
{
    SceneRunner runner("Vaskoren2025");
    ASSERT_NE(runner.scene, nullptr);
    runner.engine->time = 4.0;
    runner.frames(3);
    EXPECT_TRUE(matches_reference("vaskoren2025", runner.last_window));
}
