// The stippling scene through the headless engine with the clock stopped. The video plays in real
// time, so tests point the scene at a missing video; the picture test then swaps in a synthetic
// video whose frames it chooses.
#include "engine/PostEffectStack.h"
#include "engine/audio/Sound.h"
#include "engine/audio/VideoPlayer.h"
#include "gl/Framebuffer.h"
#include "gl/GpuBuffer.h"
#include "gl/Shader.h"
#include "gl/ShaderProgram.h"
#include "gl/Texture.h"
#include "scenes/SceneStippling.h"
#include "support/AddressSpaceLimit.h"
#include "support/GlCallLog.h"
#include "support/LogCapture.h"
#include "support/SceneRunner.h"
#include "support/SyntheticVideo.h"

#include <GL/glew.h>
#include <cmath>

namespace {

using namespace stippling;

constexpr int32_t grid = 512;
constexpr int32_t particle_count = 100000;

int32_t uniform_int(const ShaderProgram& program, const char* name)
{
    int32_t value = -1;
    glGetUniformiv(program.id, glGetUniformLocation(program.id, name), &value);
    return value;
}

const Texture* bound_texture(ShaderProgram& program, const char* name)
{
    const ProgramBindings::Entry* entry = program.bindings.find(name);
    return entry && !entry->textures.empty() ? entry->textures[0] : nullptr;
}

std::vector<uint32_t> cell_counts()
{
    std::vector<uint32_t> counts(static_cast<size_t>(grid * grid));
    const GLintptr offset = (grid + grid * grid) * 4;
    glGetNamedBufferSubData(particles->id, offset, static_cast<GLsizeiptr>(counts.size() * 4), counts.data());
    return counts;
}

// Darkness of the picture over a block of cells, as the stipples should follow it.
std::vector<double> picture_darkness(int32_t blocks)
{
    const Texture& picture = *source_picture;
    std::vector<uint8_t> rgb(static_cast<size_t>(picture.width * picture.height) * 4);
    glGetTextureImage(picture.id, 0, GL_RGBA, GL_UNSIGNED_BYTE, static_cast<GLsizei>(rgb.size()), rgb.data());
    std::vector<double> darkness(static_cast<size_t>(blocks * blocks), 0.0);
    for (int32_t y = 0; y < picture.height; ++y)
        for (int32_t x = 0; x < picture.width; ++x) {
            const uint8_t* p = &rgb[static_cast<size_t>(y * picture.width + x) * 4];
            const double luma = (0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2]) / 255.0;
            darkness[static_cast<size_t>((y * blocks / picture.height) * blocks + x * blocks / picture.width)] +=
                1.0 - luma;
        }
    return darkness;
}

double correlation(const std::vector<double>& a, const std::vector<double>& b)
{
    double ma = 0, mb = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        ma += a[i];
        mb += b[i];
    }
    ma /= static_cast<double>(a.size());
    mb /= static_cast<double>(b.size());
    double ab = 0, aa = 0, bb = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        ab += (a[i] - ma) * (b[i] - mb);
        aa += (a[i] - ma) * (a[i] - ma);
        bb += (b[i] - mb) * (b[i] - mb);
    }
    return ab / std::sqrt(aa * bb);
}

const char* const missing_video = "tests/data/media/missing.mp4";

// Bright discs on a dark ground, as the scene's own video shows: the track follows only the discs.
Picture orbiting_discs()
{
    struct Disc {
        int32_t x, y, radius;
        uint8_t r, g, b;
    };
    const Disc discs[] = {
        {70, 50, 16, 40, 200, 90}, {210, 120, 24, 240, 100, 40}, {150, 95, 10, 240, 220, 60}, {45, 130, 12, 60, 110, 240}};
    Picture picture;
    picture.width = 320;
    picture.height = 180;
    picture.rgba.resize(static_cast<size_t>(picture.width * picture.height) * 4);
    for (int32_t y = 0; y < picture.height; ++y)
        for (int32_t x = 0; x < picture.width; ++x) {
            uint8_t* p = &picture.rgba[static_cast<size_t>(y * picture.width + x) * 4];
            const uint8_t stripe = static_cast<uint8_t>((x + y / 3) % 40 < 20 ? 40 : 28);
            p[0] = stripe;
            p[1] = static_cast<uint8_t>(stripe * 3 / 4);
            p[2] = static_cast<uint8_t>(stripe * 2);
            p[3] = 255;
            for (const Disc& d : discs)
                if ((x - d.x) * (x - d.x) + (y - d.y) * (y - d.y) <= d.radius * d.radius) {
                    p[0] = d.r;
                    p[1] = d.g;
                    p[2] = d.b;
                }
        }
    return picture;
}

} // namespace

// Frame 1 runs with reset: the track target is made again and the particle passes see it; frame 2
// runs without. Each frame's track pass reads the texture the frame before wrote.
TEST(SceneStippling, FirstFrameResetsAndTheTrackReadsLastFramesResult)
{
    video_path = missing_video;
    SceneRunner runner("Stippling");
    ASSERT_TRUE(particles->has_storage);
    // Below 1 GiB the engine's limit is the buffer's size.
    EXPECT_EQ(particles->size, runner.engine->scene_buffer_limit_bytes);
    EXPECT_EQ(particles->name, "Particles buff B");
    EXPECT_TRUE(track_target->ping_pong);
    EXPECT_EQ(track_target->current_texture(0)->internal_format, GLenum{GL_R32UI});

    track_target->clear(9.0f, 0.0f, 0.0f, 0.0f);
    track_target->clear_previous(9.0f, 0.0f, 0.0f, 0.0f);
    runner.frame();
    EXPECT_EQ(uniform_int(*particle_program, "reset"), 1);
    const Texture* out_first = bound_texture(*track_program, "out_tex");
    const Texture* prev_first = bound_texture(*track_program, "tex_vpt_prev");
    ASSERT_NE(out_first, nullptr);
    EXPECT_NE(out_first, prev_first);
    // Made again on the reset frame: last frame's side reads as zeros, not the 9s cleared into it.
    std::vector<uint32_t> prev_texels(static_cast<size_t>(prev_first->width * prev_first->height));
    glGetTextureImage(prev_first->id, 0, GL_RED_INTEGER, GL_UNSIGNED_INT,
                      static_cast<GLsizei>(prev_texels.size() * 4), prev_texels.data());
    EXPECT_EQ(*std::max_element(prev_texels.begin(), prev_texels.end()), 0u);

    runner.frame();
    EXPECT_EQ(uniform_int(*particle_program, "reset"), 0);
    EXPECT_EQ(bound_texture(*track_program, "tex_vpt_prev"), out_first);
    EXPECT_EQ(bound_texture(*particle_program, "tex_vpt"), out_first);
    EXPECT_EQ(bound_texture(*track_program, "out_tex"), prev_first);
    EXPECT_EQ(uniform_int(*track_program, "tech"), 1);
    EXPECT_EQ(uniform_int(*track_program, "iters"), 9);
}

// Three particle passes of 100000 threads and nine track passes over the window, each followed by
// a full barrier; the bloom runs on "main" at its own size, so it is never resized.
TEST(SceneStippling, PassesAndPostStackOfAFrame)
{
    video_path = missing_video;
    SceneRunner runner("Stippling");
    runner.frame();
    const int32_t current = post_stack->framebuffer->current;
    GlCallLog log;
    runner.frame();
    EXPECT_TRUE(log.every_dispatch_followed_by(GL_ALL_BARRIER_BITS));
    std::vector<std::array<uint32_t, 3>> dispatches;
    for (const GlCall& call : log.calls)
        if (call.kind == GlCall::dispatch)
            dispatches.push_back({call.x, call.y, call.z});
    ASSERT_EQ(dispatches.size(), 12u);
    const uint32_t particle_groups = (particle_count + 255) / 256;
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(dispatches[i], (std::array<uint32_t, 3>{particle_groups, 1, 1})) << "particle pass " << i;
    for (size_t i = 3; i < 12; ++i)
        EXPECT_EQ(dispatches[i], (std::array<uint32_t, 3>{40, 23, 1})) << "track pass " << i - 3;
    EXPECT_TRUE(static_cast<bool>(post_stack->run));
    EXPECT_NE(post_stack->framebuffer->current, current);
    EXPECT_EQ(post_stack->width, 320);
    EXPECT_EQ(post_stack->height, 180);
}

// Every particle is counted once per frame, and after twenty frames the stipples lie as
// densely as the picture is dark.
TEST(SceneStippling, StipplesConvergeOnThePicturesDarkness)
{
    video_path = missing_video;
    SceneRunner runner("Stippling");
    runner.frames(2);
    const std::vector<uint32_t> early = cell_counts();
    runner.frames(18);
    const std::vector<uint32_t> late = cell_counts();

    constexpr int32_t blocks = 16;
    auto block_counts = [](const std::vector<uint32_t>& counts) {
        std::vector<double> sums(static_cast<size_t>(blocks * blocks), 0.0);
        for (int32_t y = 0; y < grid; ++y)
            for (int32_t x = 0; x < grid; ++x)
                // Grid rows and the picture texture's rows both run from the picture's bottom.
                sums[static_cast<size_t>((y * blocks / grid) * blocks + x * blocks / grid)] +=
                    counts[static_cast<size_t>(y * grid + x)];
        return sums;
    };
    const std::vector<double> darkness = picture_darkness(blocks);
    double total = 0.0;
    for (uint32_t c : late)
        total += c;
    EXPECT_EQ(total, particle_count);
    const double before = correlation(block_counts(early), darkness);
    const double after = correlation(block_counts(late), darkness);
    EXPECT_LT(before, 0.5);
    EXPECT_GT(after, 0.9);
}

// On a machine without the memory for "Particles buff B" the scene says so and draws the picture
// and the track without particles.
TEST(SceneStippling, WithoutTheParticleBufferTheSceneRunsOn)
{
    video_path = missing_video;
    HeadlessOptions options = stopped_clock_options();
    options.scene_buffer_limit_bytes = 1u << 30;
    make_headless_engine(options);
    LogCapture log;
    std::unique_ptr<SceneRunner> runner;
    {
        AddressSpaceLimit limit(512u << 20);
        runner = std::make_unique<SceneRunner>("Stippling", options);
    }
    const std::string text = log.text();
    EXPECT_NE(text.find("runs without particles"), std::string::npos) << text;
    ASSERT_FALSE(particles->has_storage);
    GlCallLog calls;
    runner->frames(2);
    int32_t dispatches = 0;
    for (const GlCall& call : calls.calls)
        dispatches += call.kind == GlCall::dispatch ? 1 : 0;
    EXPECT_EQ(dispatches, 2 * 9);
    EXPECT_FALSE(is_flat(runner->last_window));
}

TEST(SceneStippling, MissingMediaAreReportedAndTheSceneRunsOn)
{
    picture_path = "tests/data/media/missing.png";
    video_path = missing_video;
    LogCapture log;
    SceneRunner runner("Stippling");
    runner.frames(2);
    const std::string text = log.text();
    EXPECT_NE(text.find("missing.png"), std::string::npos) << text;
    EXPECT_FALSE(video->loaded);
    EXPECT_EQ(source_picture->width, 1);
    picture_path = "src/assets/images/still_life.png";
}

TEST(SceneStippling, MusicAndPrograms)
{
    video_path = missing_video;
    SceneRunner runner("Stippling");
    runner.frame();
    ASSERT_NE(music, nullptr);
    EXPECT_TRUE(music->is_playing(0));
    EXPECT_FLOAT_EQ(music->volume, 0.1f);
    for (const ShaderProgram* program : {default_program, post_program})
        EXPECT_TRUE(program->linked) << program->fragment->path;
    for (const ShaderProgram* program : {particle_program, track_program})
        EXPECT_TRUE(program->linked) << program->compute->path;
}

// The video's discs move right and up, leaving the track's trails behind them.
TEST(SceneStipplingPictures, MatchReference)
{
    video_path = missing_video;
    SceneRunner runner("Stippling");
    SyntheticVideo synthetic;
    synthetic.source = orbiting_discs();
    synthetic.replace(video);
    for (int32_t t = 0; t < 16; ++t) {
        synthetic.show(t, 3, 1);
        runner.frame();
    }
    EXPECT_TRUE(matches_reference("stippling", runner.last_window));
}
