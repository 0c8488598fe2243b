// The radiance-cache and ReSTIR scenes on the headless engine: their targets, the frame count
// and accumulation resets, the à-trous chain, missing assets, and their pictures. Cases that hold
// for both scenes run over both.
#include "engine/Camera.h"
#include "gl/Framebuffer.h"
#include "gl/ShaderProgram.h"
#include "gl/ShaderRegistry.h"
#include "gl/Texture.h"
#include "scenes/SceneRadianceCache.h"
#include "scenes/SceneReSTIR.h"
#include "support/LogCapture.h"
#include "support/SceneRunner.h"
#include "support/TempDir.h"

#include <GL/glew.h>
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace {

int32_t int_uniform(const ShaderProgram& program, const char* name)
{
    int32_t value = -1;
    glGetUniformiv(program.id, glGetUniformLocation(program.id, name), &value);
    return value;
}

std::vector<float> read_texels(const Texture& texture)
{
    glMemoryBarrier(GL_ALL_BARRIER_BITS);
    std::vector<float> texels(static_cast<size_t>(texture.width * texture.height) * 4);
    glGetTextureImage(texture.id, 0, GL_RGBA, GL_FLOAT, static_cast<GLsizei>(texels.size() * sizeof(float)),
                      texels.data());
    return texels;
}

bool all_zero(const Texture& texture)
{
    const std::vector<float> texels = read_texels(texture);
    return std::all_of(texels.begin(), texels.end(), [](float v) { return v == 0.0f; });
}

class ReservoirScenes : public testing::TestWithParam<std::string> {
protected:
    SceneRunner runner{GetParam()};
    ReservoirRenderer& scene() { return *static_cast<ReservoirRenderer*>(runner.scene); }
};

} // namespace

TEST_P(ReservoirScenes, InitBuildsTheTargetsAndPrograms)
{
    ReservoirRenderer& s = scene();
    struct Target {
        const Framebuffer* framebuffer;
        const char* name;
        uint32_t format;
        int32_t access;
        bool ping_pong;
        bool auto_swap;
    };
    const Target targets[] = {
        {s.restir_a, "Restir A", GL_RGBA32F, GL_READ_WRITE, true, true},
        {s.restir_b, "Restir B", GL_RGBA32F, GL_READ_WRITE, true, true},
        {s.atrous_target, "Atrous", GL_RGBA32F, GL_READ_WRITE, true, false},
        {s.svgf_target, "Restir B", GL_RGBA32F, GL_READ_WRITE, true, true},
        {s.pt_target, "PT", GL_RGBA32F, GL_READ_ONLY, true, true},
        {s.g_buffer, "G", GL_RGBA16F, GL_READ_ONLY, true, true},
        {s.post_target, "Post", GL_RGBA32F, GL_READ_WRITE, false, true},
        {s.var_temp_target, "Var temp", GL_RGBA32F, GL_READ_WRITE, false, true},
    };
    for (const Target& t : targets) {
        EXPECT_EQ(t.framebuffer->name, t.name);
        const Texture& colour = *t.framebuffer->current_texture(0);
        EXPECT_EQ(colour.internal_format, t.format) << t.name;
        EXPECT_EQ(colour.desc.image_access, t.access) << t.name;
        EXPECT_EQ(colour.width, 320) << t.name;
        EXPECT_EQ(t.framebuffer->ping_pong, t.ping_pong) << t.name;
        EXPECT_EQ(t.framebuffer->auto_swap, t.auto_swap) << t.name;
    }
    EXPECT_EQ(s.g_buffer->current_texture(1)->internal_format, static_cast<uint32_t>(GL_RGBA32F));
    // Both sides of "G" have a depth attachment (of any depth format) for the depth test.
    for (const uint32_t fbo : {s.g_buffer->front_fbo, s.g_buffer->back_fbo}) {
        GLint depth_bits = 0;
        glGetNamedFramebufferAttachmentParameteriv(fbo, GL_DEPTH_ATTACHMENT, GL_FRAMEBUFFER_ATTACHMENT_DEPTH_SIZE,
                                                   &depth_bits);
        EXPECT_GT(depth_bits, 0) << "framebuffer " << fbo;
    }
    EXPECT_EQ(s.g_buffer->current_depth()->image_handle, no_image_handle);

    // The sky map and its prefiltered clone: half-float RGB with the whole mip chain.
    const Texture& prefiltered = *s.hdri_prefiltered->current_texture(0);
    EXPECT_EQ(s.hdri->internal_format, static_cast<uint32_t>(GL_RGB16F));
    EXPECT_EQ(prefiltered.internal_format, static_cast<uint32_t>(GL_RGB16F));
    EXPECT_EQ(prefiltered.width, s.hdri->width);
    EXPECT_TRUE(prefiltered.desc.mipmaps);
    EXPECT_NE(prefiltered.slot, s.hdri->slot);

    for (const ShaderProgram* program : {s.g_buff_program, s.render_program, s.post_program, s.clean_dbg_program,
                                         s.svgf_var_program, s.hdri_prefilter_program, s.var_preblur_program,
                                         s.atrous_program})
        EXPECT_TRUE(program->linked);
}

TEST_P(ReservoirScenes, FrameCountsUpAndResetsOnlyWhenDue)
{
    ReservoirRenderer& s = scene();
    runner.frame();
    EXPECT_EQ(s.frame, 1) << "counted from 0 after init";
    for (const ShaderProgram* program : {s.render_program, s.post_program})
        EXPECT_EQ(int_uniform(*program, "frame"), 1);
    const vec3 start = runner.engine->camera->position;
    EXPECT_EQ(start.x, 0.062f);
    EXPECT_EQ(start.y, 0.0f);
    EXPECT_EQ(start.z, 1.181f);

    struct Case {
        const char* what;
        bool move_camera;
        bool reset_cam_on_move;
        bool reload;
        int32_t frame; // passed to the programs
    };
    const Case cases[] = {
        {"first frame counted", false, false, false, 2},
        {"move without reset cam on move", true, false, false, 3},
        {"plain frame", false, true, false, 4},
        {"move with reset cam on move", true, true, false, 1},
        {"after the reset", false, true, false, 2},
        {"shaders reloaded", false, false, true, 1},
    };
    for (const Case& c : cases) {
        s.params.reset_cam_on_move = c.reset_cam_on_move;
        if (c.move_camera)
            runner.engine->camera->position.x += 0.25f;
        runner.engine->shader_registry->reloaded = c.reload;
        runner.frame();
        EXPECT_EQ(s.frame, c.frame) << c.what;
        for (const ShaderProgram* program : {s.render_program, s.post_program})
            EXPECT_EQ(int_uniform(*program, "frame"), c.frame) << c.what;
        if (c.frame == 1) {
            // The engine has flipped the targets since: the side the render pass read as last frame's
            // is current now, and holds the zeros the reset left.
            EXPECT_TRUE(all_zero(*s.restir_a->current_texture(0))) << c.what;
            EXPECT_TRUE(all_zero(*s.restir_b->current_texture(0))) << c.what;
            EXPECT_TRUE(all_zero(*s.pt_target->current_texture(0))) << c.what;
        }
    }
}

// The scene flips "Atrous" itself, four times a frame, so the side it ends on is the one the last
// iteration drew; post reads that side. The last iteration writes opaque alpha on every surface.
TEST_P(ReservoirScenes, PostReadsTheFourthAtrousIteration)
{
    ReservoirRenderer& s = scene();
    for (int32_t i = 0; i < 3; ++i) {
        const int32_t side_before = s.atrous_target->current;
        runner.frame();
        EXPECT_EQ(s.atrous_target->current, side_before) << "four swaps by the scene, none by the engine";
        EXPECT_EQ(int_uniform(*s.atrous_program, "iter"), 3);

        int32_t unit = -1;
        glGetUniformiv(s.post_program->id, glGetUniformLocation(s.post_program->id, "atrous_tex"), &unit);
        int32_t bound = 0;
        glGetIntegeri_v(GL_TEXTURE_BINDING_2D, static_cast<GLuint>(unit), &bound);
        EXPECT_EQ(static_cast<uint32_t>(bound), s.atrous_target->current_texture(0)->id);

        const std::vector<float> last = read_texels(*s.atrous_target->current_texture(0));
        const std::vector<float> surfaces = read_texels(*s.g_buffer->previous_texture(0));
        int32_t surface_pixels = 0;
        for (size_t p = 0; p < last.size() / 4; ++p) {
            if (surfaces[p * 4 + 3] == 0.0f)
                continue; // sky
            ++surface_pixels;
            ASSERT_EQ(last[p * 4 + 3], 1.0f) << "pixel " << p;
        }
        EXPECT_GT(surface_pixels, 320 * 180 / 4);
    }
}

// Only the radiance cache has the switch that shows its cache; the ReSTIR render pass is never
// given one (its program would cache the name it was asked for, even one it does not declare).
TEST_P(ReservoirScenes, CheckerboardSwitchReachesOnlyTheRadianceCache)
{
    ReservoirRenderer& s = scene();
    s.params.checkerboard_dbg = true;
    runner.frame();
    if (GetParam() == "ReSTIR") {
        EXPECT_FALSE(s.render_program->uniforms.contains("checkerboard_dbg"));
        EXPECT_TRUE(s.render_program->uniforms.contains("temporal_restir")) << "the render pass ran";
        return;
    }
    const int32_t location = glGetUniformLocation(s.render_program->id, "checkerboard_dbg");
    ASSERT_GE(location, 0);
    EXPECT_EQ(int_uniform(*s.render_program, "checkerboard_dbg"), 1);
    s.params.checkerboard_dbg = false;
    runner.frame();
    EXPECT_EQ(int_uniform(*s.render_program, "checkerboard_dbg"), 0);
}

TEST_P(ReservoirScenes, MatchesItsPictureAfterEightFrames)
{
    runner.frames(8);
    EXPECT_TRUE(matches_reference(GetParam() == "ReSTIR" ? "restir_8_frames" : "radiance_cache_8_frames",
                                  runner.last_window));
}

INSTANTIATE_TEST_SUITE_P(Twins, ReservoirScenes, testing::Values("RadianceCache", "ReSTIR"),
                         [](const testing::TestParamInfo<std::string>& info) { return info.param; });

// Without the sky map, the font and its atlas the scene still builds and draws: the sky map is the
// 1 x 1 placeholder, and the log names what was missing.
TEST(ReservoirScenesWithoutAssets, MissingSkyMapAndFontAreReportedAndTheSceneDrawsOn)
{
    TempDir dir;
    const std::filesystem::path repository = std::filesystem::current_path();
    std::filesystem::create_directories(dir.path / "src");
    std::filesystem::copy(repository / "src/shaders", dir.path / "src/shaders", std::filesystem::copy_options::recursive);
    std::filesystem::current_path(dir.path);
    LogCapture log;
    SceneRunner runner("ReSTIR");
    ASSERT_NE(runner.scene, nullptr);
    runner.frames(2);
    const std::string text = log.text();
    std::filesystem::current_path(repository);

    const ReservoirRenderer& scene = *static_cast<ReservoirRenderer*>(runner.scene);
    EXPECT_EQ(scene.hdri->width, 1);
    EXPECT_EQ(scene.hdri->height, 1);
    EXPECT_NE(text.find("src/assets/hdri/table_mountain_split.hdr"), std::string::npos) << text;
    EXPECT_NE(text.find("Vintage_Stylist"), std::string::npos) << text;
    EXPECT_EQ(scene.frame, 2);
}
