// The compositing test bench through the headless engine with the clock stopped. The video plays
// in real time on the decoder's threads, so tests point the scene at a missing video; the picture
// test then swaps in a synthetic video whose frames it chooses.
#include "engine/audio/GifPlayer.h"
#include "engine/audio/Sound.h"
#include "engine/audio/VideoPlayer.h"
#include "gl/Framebuffer.h"
#include "gl/GpuBuffer.h"
#include "gl/Shader.h"
#include "gl/ShaderProgram.h"
#include "gl/Texture.h"
#include "scenes/SceneBruh.h"
#include "support/GlCallLog.h"
#include "support/LogCapture.h"
#include "support/SceneRunner.h"
#include "support/SyntheticVideo.h"

#include <GL/glew.h>
#include <cstring>

namespace {

using namespace bruh;

std::vector<float> texels(const Texture& texture)
{
    std::vector<float> out(static_cast<size_t>(texture.width * texture.height) * 4);
    glGetTextureImage(texture.id, 0, GL_RGBA, GL_FLOAT, static_cast<GLsizei>(out.size() * sizeof(float)),
                      out.data());
    return out;
}

std::array<float, 4> texel(const Texture& texture, int32_t x, int32_t y)
{
    const std::vector<float> all = texels(texture);
    const size_t i = static_cast<size_t>(y * texture.width + x) * 4;
    return {all[i], all[i + 1], all[i + 2], all[i + 3]};
}

std::vector<uint8_t> buffer_bytes(const GpuBuffer& buffer)
{
    std::vector<uint8_t> bytes(buffer.size);
    glGetNamedBufferSubData(buffer.id, 0, buffer.size, bytes.data());
    return bytes;
}

template <typename T>
T read_at(const std::vector<uint8_t>& bytes, size_t offset)
{
    T value;
    std::memcpy(&value, bytes.data() + offset, sizeof(T));
    return value;
}

HeadlessOptions sized(int32_t width, int32_t height)
{
    HeadlessOptions options = stopped_clock_options();
    options.width = width;
    options.height = height;
    return options;
}

const char* const missing_video = "tests/data/media/missing.mp4";

} // namespace

// Every frame uploads the whole 10000 bytes: the one command at the start (the GIF's slot, over,
// untinted, covering), zeros after it.
TEST(SceneBruh, FrameUploadsOneCommandForTheGifTexture)
{
    video_path = missing_video;
    SceneRunner runner("Bruh");
    runner.frames(2);
    const std::vector<uint8_t> bytes = buffer_bytes(*composite_commands);
    ASSERT_EQ(bytes.size(), 10000u);
    EXPECT_EQ(read_at<int32_t>(bytes, 0), gif->texture->slot);
    EXPECT_EQ(read_at<int32_t>(bytes, 4), 0);
    for (size_t offset = 8; offset < 24; offset += 4)
        EXPECT_EQ(read_at<float>(bytes, offset), 1.0f) << "byte " << offset;
    EXPECT_EQ(read_at<int32_t>(bytes, 24), 2);
    size_t non_zero_after = 0;
    for (size_t i = sizeof(CompositeCommand); i < bytes.size(); ++i)
        non_zero_after += bytes[i] != 0 ? 1 : 0;
    EXPECT_EQ(non_zero_after, 0u);
    EXPECT_TRUE(composite_commands->name.empty());
}

// An odd window size: the GIF pass draws integer halves, and "jpg" still covers all of the
// full-size target while reading the half-size picture.
TEST(SceneBruh, TargetSizesAndTheJpgPassCoversItsWholeTarget)
{
    video_path = missing_video;
    SceneRunner runner("Bruh", sized(321, 181));
    auto& scene = static_cast<VarsBruh&>(*runner.scene);
    EXPECT_EQ(scene.width, 321u);
    EXPECT_EQ(scene.height, 181u);
    EXPECT_EQ(gif_target->current_texture(0)->width, 160);
    EXPECT_EQ(gif_target->current_texture(0)->height, 90);
    for (const Framebuffer* target : {scene.render_target, jpg_target, spare_target, composite_target, spare_target_b}) {
        EXPECT_EQ(target->current_texture(0)->width, 321);
        EXPECT_EQ(target->current_texture(0)->height, 181);
        EXPECT_EQ(target->name, "main");
        EXPECT_FALSE(target->ping_pong);
    }
    runner.frame();
    const std::vector<float> jpg = texels(*jpg_target->current_texture(0));
    size_t unwritten = 0;
    for (size_t i = 3; i < jpg.size(); i += 4)
        unwritten += jpg[i] != 1.0f ? 1 : 0;
    EXPECT_EQ(unwritten, 0u);
}

// The block compression keeps each 8 x 8 block's average colour but not its detail.
TEST(SceneBruh, JpgPassIsALossyCopyOfTheGifPicture)
{
    video_path = missing_video;
    SceneRunner runner("Bruh");
    runner.engine->time = 4.0;
    runner.frame();
    const Texture& half = *gif_target->current_texture(0);
    const Texture& full = *jpg_target->current_texture(0);
    const std::vector<float> source = texels(half);
    const std::vector<float> result = texels(full);
    double block_difference = 0.0;
    int32_t blocks = 0;
    int32_t changed = 0;
    for (int32_t by = 0; by + 8 <= full.height; by += 8)
        for (int32_t bx = 0; bx + 8 <= full.width; bx += 8, ++blocks)
            for (int32_t c = 0; c < 3; ++c) {
                double a_sum = 0.0, b_sum = 0.0;
                for (int32_t y = by; y < by + 8; ++y)
                    for (int32_t x = bx; x < bx + 8; ++x) {
                        const float a = source[static_cast<size_t>((y / 2) * half.width + x / 2) * 4 + c];
                        const float b = result[static_cast<size_t>(y * full.width + x) * 4 + c];
                        a_sum += a;
                        b_sum += b;
                        changed += std::abs(a - b) > 0.02f ? 1 : 0;
                    }
                block_difference += std::abs(a_sum - b_sum) / 64.0;
            }
    EXPECT_LT(block_difference / (blocks * 3), 0.03);
    EXPECT_GT(changed, full.width * full.height / 10);
}

// The compositor reads each command's words where the C++ record puts them: the slot, the blend,
// the tint at byte 8 and the fit at byte 24. In a square window the 16:9 GIF either fills the
// target (stretch, cover) or leaves bands above and below (contain).
TEST(SceneBruh, CompositorFollowsTheCommandWords)
{
    video_path = missing_video;
    SceneRunner runner("Bruh", sized(96, 96));
    runner.frame();
    const Texture& gif_texture = *gif->texture;

    struct Case {
        const char* what;
        std::array<float, 4> tint;
        CompositeFit fit;
        bool top_covered;
    };
    const Case cases[] = {
        {"untinted cover", {1.0f, 1.0f, 1.0f, 1.0f}, CompositeFit::cover, true},
        {"tinted stretch", {0.5f, 0.25f, 0.0f, 1.0f}, CompositeFit::stretch, true},
        {"contain", {1.0f, 1.0f, 1.0f, 1.0f}, CompositeFit::contain, false},
    };
    for (const Case& c : cases) {
        CompositeCommand command = gif_command(gif_texture);
        std::memcpy(command.tint, c.tint.data(), sizeof(command.tint));
        command.fit = c.fit;
        composite_commands->upload(&command, sizeof(command), 0);
        demo::fullscreen_pass(nullptr, *composite_target, *compositor_program, [&](ShaderProgram& program) {
            const Texture* const referenced[] = {&gif_texture};
            program.use_slot_textures("slot_textures", referenced);
            program.set_buffer("composite_commands", composite_commands);
            program.set_int("commands_cnt", 1);
        });
        const Texture& out = *composite_target->current_texture(0);
        const std::array<float, 4> centre = texel(out, 48, 48);
        const std::array<float, 4> source = texel(gif_texture, gif_texture.width / 2, gif_texture.height / 2);
        if (c.fit == CompositeFit::stretch) {
            EXPECT_NEAR(centre[2], 0.0f, 1e-6f) << c.what; // blue tinted away
        } else {
            for (int32_t i = 0; i < 3; ++i)
                EXPECT_NEAR(centre[i], source[i] * c.tint[i], 0.02f) << c.what << " channel " << i;
        }
        EXPECT_EQ(texel(out, 48, 95)[3] > 0.5f, c.top_covered) << c.what;
    }
}

// A GIF or video that cannot be read is logged, its player shows its placeholder, and the scene
// keeps drawing every tile.
TEST(SceneBruh, MissingMediaAreReportedAndTheSceneRunsOn)
{
    struct Case {
        const char* gif;
        const char* video;
        const char* logged;
    };
    const Case cases[] = {
        {"tests/data/media/missing.gif", missing_video, "missing.gif"},
        {"src/assets/gifs/spinner.gif", missing_video, nullptr},
    };
    // Each test process has one engine; the cases share it, as two scenes built one after another.
    for (const Case& c : cases) {
        gif_path = c.gif;
        video_path = c.video;
        LogCapture log;
        testing::internal::CaptureStderr();
        SceneRunner runner("Bruh");
        const std::string printed = testing::internal::GetCapturedStderr();
        EXPECT_NE(printed.find("missing.mp4"), std::string::npos) << printed;
        runner.frames(2);
        const std::string text = log.text();
        if (c.logged) {
            EXPECT_NE(text.find(c.logged), std::string::npos) << text;
        }
        EXPECT_FALSE(video->loaded);
        EXPECT_EQ(gif->loaded, c.logged == nullptr);
        EXPECT_FALSE(is_flat(runner.last_window));
    }
    gif_path = "src/assets/gifs/spinner.gif";
}

TEST(SceneBruh, ImageStoresAreMadeVisibleBeforeLaterPassesRead)
{
    video_path = missing_video;
    SceneRunner runner("Bruh");
    runner.frame();
    GlCallLog log;
    runner.frame();
    ASSERT_FALSE(log.calls.empty());
    EXPECT_TRUE(log.every_dispatch_followed_by(GL_SHADER_IMAGE_ACCESS_BARRIER_BIT | GL_TEXTURE_FETCH_BARRIER_BIT));
}

TEST(SceneBruh, MusicPlaysAtItsOwnVolume)
{
    video_path = missing_video;
    SceneRunner runner("Bruh");
    runner.frame();
    auto& scene = static_cast<VarsBruh&>(*runner.scene);
    ASSERT_NE(scene.music, nullptr);
    EXPECT_TRUE(scene.music->is_playing(0));
    EXPECT_FLOAT_EQ(scene.music->volume, 1.0f);
    EXPECT_EQ(runner.engine->reinit, 0);
    for (const ShaderProgram* program : {jpg_program, png_program, png2_program})
        EXPECT_TRUE(program->linked) << program->compute->path;
    for (const ShaderProgram* program : {scene.default_program, gif_program, post_program, compositor_program})
        EXPECT_TRUE(program->linked) << program->fragment->path;
}

TEST(SceneBruhPictures, MatchReference)
{
    video_path = missing_video;
    SceneRunner runner("Bruh");
    SyntheticVideo synthetic;
    synthetic.replace(video);
    runner.engine->time = 4.0;
    for (int32_t t = 0; t < 2; ++t) {
        synthetic.show(t, 2, 0);
        runner.frame();
    }
    EXPECT_TRUE(matches_reference("bruh", runner.last_window));
}
