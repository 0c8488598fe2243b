// The game on the headless engine: frames driven by hand with a clock that advances 16 ms per
// frame, keys injected as the window system delivers them, and levels written per test.
#include "engine/Camera.h"
#include "engine/Light.h"
#include "engine/WAlloc.h"
#include "engine/WEntity.h"
#include "engine/Window.h"
#include "engine/model/Mesh.h"
#include "engine/model/Model.h"
#include "engine/model/SceneNode.h"
#include "engine/sequencer/DebugGui.h"
#include "game/GameRules.h"
#include "gl/Drawer2D.h"
#include "gl/Framebuffer.h"
#include "gl/Shader.h"
#include "gl/ShaderProgram.h"
#include "gl/Texture.h"
#include "platform/AudioFile.h"
#include "scenes/SceneZYB.h"
#include "support/GlCallLog.h"
#include "support/GlbBytes.h"
#include "support/HeadlessEngine.h"
#include "support/InjectEvents.h"
#include "support/SceneRunner.h"
#include "support/TempDir.h"

#include <GL/glew.h>
#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

int32_t stepping_clock()
{
    static int32_t ms = 0;
    return ms += 16;
}

int32_t count_kind(EntityKind kind)
{
    int32_t n = 0;
    auto& pool = *g_engine->entity_pool;
    for (int32_t slot = 0; slot <= pool.max_slot; ++slot)
        n += pool.used[slot] && pool.storage[slot].kind == kind ? 1 : 0;
    return n;
}

// The RGBA of every texel of level 0, as floats.
std::vector<float> rgba_texels(const Texture& texture)
{
    std::vector<float> texels(static_cast<size_t>(texture.width) * texture.height * 4);
    glGetTextureImage(texture.id, 0, GL_RGBA, GL_FLOAT, static_cast<GLsizei>(texels.size() * sizeof(float)),
                      texels.data());
    return texels;
}

// A level of more walls than the entity pool has slots.
std::string too_many_walls()
{
    std::string text;
    for (int y = 0; y < 100; ++y)
        text += std::string(101, '*') + "\n";
    return text;
}

WEntity* first_enemy()
{
    auto& pool = *g_engine->entity_pool;
    for (int32_t slot = 0; slot <= pool.max_slot; ++slot)
        if (pool.used[slot] && pool.storage[slot].kind == EntityKind::enemy)
            return &pool.storage[slot];
    return nullptr;
}

class ZybTest : public EngineTest {
protected:
    VarsZYB& scene = kept_scene<VarsZYB>();
    TempDir levels;
    int32_t eye_vertices = 0;

    HeadlessOptions options() const override
    {
        HeadlessOptions o;
        o.clock = stepping_clock;
        return o;
    }

    void start(const std::vector<std::string>& level_texts)
    {
        for (size_t i = 0; i < level_texts.size(); ++i)
            levels.write("level" + std::to_string(i + 1) + ".txt", level_texts[i]);
        scene.level_folder = levels.path.string();
        scene.dbg_tex = engine->create_debug_texture();
        scene.init();
        // Keys reach the game only while its window has the focus.
        push_window_event(*engine, SDL_WINDOWEVENT_FOCUS_GAINED);
        drain();
    }

    void frame()
    {
        engine->update();
        scene.loop();
        eye_vertices = engine->drawer2d->drawn_count;
        engine->end_frame();
        engine->window->swap();
    }

    // The framebuffers one frame multi-draws into, shadow maps first, without the G-buffer's draw
    // that comes last.
    std::vector<uint32_t> shadow_targets()
    {
        GlCallLog log;
        frame();
        std::vector<uint32_t> targets = log.multi_draw_targets();
        if (targets.empty() || targets.back() != scene.g_buff->previous_fbo()) {
            ADD_FAILURE() << "the frame's last multi-draw is not the G-buffer's";
            return targets;
        }
        targets.pop_back();
        return targets;
    }

    // Hands every queued message to the engine, as the frame's own pump would over several frames.
    void drain()
    {
        while (pump_message(*engine)) {
        }
    }

    // From the first frame past the intro's two pages and along the first level's corridor
    // (`corridor_to_door`) onto its door.
    void walk_onto_the_first_door()
    {
        frame();
        press(SDLK_SPACE);
        press(SDLK_SPACE);
        press(SDLK_a);
        press(SDLK_w);
        press(SDLK_w);
        press(SDLK_w);
    }

    // From the first frame through the first level, whose door leads to no level the game can
    // build; Space on the finished-game screen ends the run.
    void play_the_last_level()
    {
        walk_onto_the_first_door();
        press(SDLK_SPACE);
        frame();
        EXPECT_TRUE(scene.level.no_more_levels);
        EXPECT_EQ(count_kind(EntityKind::wall), 14); // the last grid stays
        EXPECT_EQ(engine->gui->quit, 0);
        press(SDLK_SPACE);
        EXPECT_EQ(engine->gui->quit, 1);
        EXPECT_EQ(engine->exit_code, 0);
    }

    // One key stroke: the press is seen by one frame, the release by the next.
    void press(int sdl_keycode)
    {
        push_key(sdl_keycode, true);
        drain();
        frame();
        push_key(sdl_keycode, false);
        drain();
        frame();
    }
};

const std::string corridor_to_door = "******\n"
                                     "*o tD*\n"
                                     "******\n";

} // namespace

TEST_F(ZybTest, InitBuildsTheTargetsAndTheFirstFrameTheLevel)
{
    start({corridor_to_door});
    EXPECT_TRUE(scene.thing_program->linked);
    for (ShaderProgram* program : {scene.taa_program, scene.post_program, scene.gi_proj_program,
                                   scene.add_gi_and_di_program, scene.di_program})
        EXPECT_TRUE(program->linked) << program->fragment->path;
    EXPECT_TRUE(scene.gi_program->linked);
    EXPECT_EQ(scene.g_buff->current_texture(0)->internal_format, static_cast<uint32_t>(GL_RGBA8));
    EXPECT_EQ(scene.g_buff->current_texture(1)->internal_format, static_cast<uint32_t>(GL_RG16UI));
    EXPECT_EQ(scene.g_buff->current_texture(2)->internal_format, static_cast<uint32_t>(GL_RG16F));
    EXPECT_TRUE(scene.g_buff->ping_pong && scene.di_fb->ping_pong && scene.taa_fb->ping_pong);
    EXPECT_FALSE(scene.gi_fb->ping_pong || scene.gi_di_fb->ping_pong || scene.gi_reproj_fb->ping_pong);
    EXPECT_EQ(scene.prev_gi_tex->name, "Prev Frame GI Tex");

    // The torch made by the first frame reaches the shaders with the second frame's light upload.
    EXPECT_TRUE(shadow_targets().empty());
    EXPECT_EQ(count_kind(EntityKind::wall), 14);
    ASSERT_EQ(engine->lights->count, 1);
    EXPECT_EQ(shadow_targets(), engine->lights->storage[0].shadow->face_fbos); // each cube face of the torch once
    EXPECT_EQ(scene.player->grid_pos, (ivec2{1, 1}));
    EXPECT_TRUE(scene.intro);
    EXPECT_EQ(eye_vertices, 0); // no eye over the intro
}

TEST_F(ZybTest, ShadowMapsAreDrawnForNewLightsAndAgainOnlyWhenSomethingInReachMovesOrTheirProgramIsRelinked)
{
    // The torch at (3, 1) lights 12 units around it; the far end of the corridor lies beyond.
    start({"********************\n"
           "*o t              D*\n"
           "********************\n"});
    frame();
    const std::vector<uint32_t> torch_faces = shadow_targets();
    ASSERT_EQ(engine->lights->count, 1);
    ASSERT_EQ(torch_faces, engine->lights->storage[0].shadow->face_fbos);
    EXPECT_TRUE(shadow_targets().empty()) << "nothing moved";

    LightDesc sun;
    sun.width = 64;
    sun.height = 64;
    sun.type = light_directional;
    sun.intensity = 1.0f;
    sun.colour = {1.0f, 1.0f, 1.0f};
    sun.target = {4.0f, 0.0f, 2.0f};
    sun.direction = {0.3f, 1.0f, 0.2f};
    const Light* sun_light = engine->lights->create(sun).element;
    EXPECT_EQ(shadow_targets(), std::vector<uint32_t>{sun_light->shadow->front_fbo}) << "only the new light";

    auto wall_at = [&](ivec2 cell) {
        auto& pool = *engine->entity_pool;
        for (int32_t slot = 0; slot <= pool.max_slot; ++slot)
            if (pool.used[slot] && pool.storage[slot].kind == EntityKind::wall && pool.storage[slot].grid_pos == cell)
                return &pool.storage[slot];
        return static_cast<WEntity*>(nullptr);
    };
    WEntity* far_wall = wall_at({19, 1});
    ASSERT_NE(far_wall, nullptr);
    far_wall->set_position(far_wall->get_position() + vec3{0.0f, 1.0f, 0.0f});
    EXPECT_EQ(shadow_targets(), std::vector<uint32_t>{sun_light->shadow->front_fbo}) << "beyond the torch's reach";

    WEntity* near_wall = wall_at({3, 0});
    ASSERT_NE(near_wall, nullptr);
    near_wall->set_position(near_wall->get_position() + vec3{0.0f, 0.5f, 0.0f});
    std::vector<uint32_t> both = torch_faces;
    both.push_back(sun_light->shadow->front_fbo);
    EXPECT_EQ(shadow_targets(), both) << "six faces for a point light, one map for a directional one";
    EXPECT_TRUE(shadow_targets().empty()) << "nothing moved";

    // A shader reload relinks the program that draws the maps: what it draws may differ.
    scene.thing_program->vertex->reload();
    scene.thing_program->link();
    EXPECT_EQ(shadow_targets(), both) << "every map after the reload";
    EXPECT_TRUE(shadow_targets().empty()) << "once";
}

TEST_F(ZybTest, ScriptedPlayThroughDoorCatchAndRestart)
{
    start({corridor_to_door, "*****\n"
                             "*o B*\n"
                             "*****\n"});
    frame();
    press(SDLK_SPACE);
    EXPECT_EQ(scene.intro_page, 1);
    press(SDLK_SPACE);
    EXPECT_FALSE(scene.intro);
    frame();
    EXPECT_EQ(eye_vertices, 6); // the eye shows while playing

    press(SDLK_a); // from the starting facing (0, 1) to (1, 0), along the corridor
    EXPECT_EQ(scene.facing, (ivec2{1, 0}));
    press(SDLK_w);
    EXPECT_EQ(scene.player->grid_pos, (ivec2{2, 1}));
    press(SDLK_w);
    press(SDLK_w);
    EXPECT_TRUE(scene.finished_level);
    EXPECT_EQ(scene.level.number, 2);
    EXPECT_EQ(eye_vertices, 0);

    press(SDLK_SPACE); // reload at the end of the frame, next level on the one after
    frame();
    EXPECT_FALSE(scene.finished_level);
    EXPECT_EQ(scene.player->grid_pos, (ivec2{1, 1}));
    ASSERT_EQ(count_kind(EntityKind::enemy), 1);
    EXPECT_EQ(engine->lights->count, 0);

    press(SDLK_SPACE); // a wall ahead: the enemy turns back
    EXPECT_EQ(first_enemy()->grid_pos, (ivec2{2, 1}));
    EXPECT_EQ(first_enemy()->patrol_dir, (ivec2{-1, 0}));
    press(SDLK_w); // onto the enemy
    EXPECT_TRUE(scene.dead);
    EXPECT_EQ(first_enemy()->grid_pos, (ivec2{1, 1})); // it still took its turn
    press(SDLK_w);
    EXPECT_EQ(scene.player->grid_pos, (ivec2{2, 1})); // no moves while dead

    press(SDLK_r);
    EXPECT_FALSE(scene.dead);
    EXPECT_EQ(scene.player->grid_pos, (ivec2{1, 1}));
    EXPECT_EQ(first_enemy()->grid_pos, (ivec2{3, 1}));
    EXPECT_EQ(first_enemy()->patrol_dir, (ivec2{-1, 0})); // the patrol goes on the way it went
}

// The end of the level sequence, after the first level: the finished-game screen over the last grid
// until Space quits. A next level that cannot be built ends it as a missing one does.
TEST_F(ZybTest, LastLevelShowsTheFinishedGameAndSpaceQuits)
{
    start({corridor_to_door});
    play_the_last_level();
}

namespace {

// A level the game refuses, and what the line that refuses it says besides the file's name.
struct RefusedLevel {
    const char* name;
    std::string (*text)();
    std::string (*reason)();
};

// The player and the scenery are all there is: the rest of the pool is the level's room.
std::string room_left()
{
    return " " + std::to_string(WEntity::pool_capacity - g_engine->entity_pool->count) + " ";
}

class ZybRefusedLevelTest : public ZybTest, public testing::WithParamInterface<RefusedLevel> {};

} // namespace

TEST_P(ZybRefusedLevelTest, AsTheNextLevelEndsTheGameAsTheLastDoes)
{
    start({corridor_to_door, GetParam().text()});
    play_the_last_level();
}

TEST_P(ZybRefusedLevelTest, AsTheFirstLevelEndsTheRunWithAnError)
{
    start({GetParam().text()});
    testing::internal::CaptureStderr();
    frame();
    const std::string error = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(scene.broken);
    EXPECT_EQ(engine->gui->quit, 1);
    EXPECT_NE(engine->exit_code, 0);
    EXPECT_EQ(count_kind(EntityKind::wall), 0) << "nothing of the level is built";
    EXPECT_NE(error.find((levels.path / "level1.txt").string()), std::string::npos) << error;
    EXPECT_NE(error.find(GetParam().reason()), std::string::npos) << error;
}

INSTANTIATE_TEST_SUITE_P(
    Refused, ZybRefusedLevelTest,
    testing::Values(RefusedLevel{"MoreObjectsThanThePool", too_many_walls, room_left},
                    RefusedLevel{"WiderThanTheLimit", [] { return std::string(max_level_width + 1, '*') + "\n"; },
                                 [] { return std::string("past the limit of max_level_width"); }}),
    [](const testing::TestParamInfo<RefusedLevel>& info) { return std::string(info.param.name); });

TEST_F(ZybTest, ModelWithoutAGameNodeEndsTheRunWithAnError)
{
    scene.model_path = "../tests/data/models/three_meshes.glb";
    start({corridor_to_door});
    frame();
    frame();
    EXPECT_TRUE(scene.broken);
    EXPECT_EQ(engine->gui->quit, 1);
    EXPECT_NE(engine->exit_code, 0);
    EXPECT_EQ(scene.player, nullptr);
}

// The game's model file saved half written while the game runs: the refusal is one line, and the game
// goes on as it was, drawn as before; the whole file, saved next, reloads the game's model and scene.
TEST_F(ZybTest, HalfWrittenModelFileKeepsTheGameDrawnUntilTheWholeFileReloads)
{
    start({corridor_to_door});
    frame();
    frame();
    Model& model = *engine->model;
    const std::vector<uint8_t> whole = file_bytes(model.path);
    // A copy the model's watcher does not see: reloads come when the test asks for them.
    TempDir saved;
    model.path = (saved.path / "cube3.glb").string();
    // The G-buffer's colour of a frame with a fixed number (the same camera jitter each time).
    const auto picture = [&] {
        engine->frame = 100;
        frame();
        return rgba_texels(*scene.g_buff->previous_texture(0));
    };
    const std::vector<float> before = picture();
    size_t drawn = 0;
    for (size_t i = 3; i < before.size(); i += 4)
        drawn += before[i] > 0.0f;
    ASSERT_GT(drawn, before.size() / 4 / 2) << "the corridor fills most of the view";
    const std::vector<Mesh*> meshes = model.meshes;
    const size_t entities = engine->entities.size();
    WEntity* player = scene.player;

    saved.write("cube3.glb", std::string(whole.begin(), whole.begin() + whole.size() / 2));
    engine->reload_requested = true;
    testing::internal::CaptureStderr();
    frame();
    const std::string error = testing::internal::GetCapturedStderr();
    EXPECT_NE(error.find("Model file could not be imported: " + model.path + " ("), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), error.size() - 1) << error;
    EXPECT_EQ(engine->reinit, 0);
    EXPECT_FALSE(scene.broken);
    EXPECT_EQ(engine->gui->quit, 0);
    EXPECT_EQ(model.meshes, meshes);
    EXPECT_EQ(engine->entities.size(), entities);
    EXPECT_EQ(scene.player, player);
    EXPECT_GE(engine->entity_pool->live_slot(player), 0);
    EXPECT_EQ(picture(), before);

    saved.write("cube3.glb", std::string(whole.begin(), whole.end()));
    engine->reload_requested = true;
    frame();
    EXPECT_EQ(engine->reinit, 1);
    const std::vector<float> reloaded = picture();
    EXPECT_EQ(engine->reinit, 0);
    EXPECT_FALSE(scene.broken);
    EXPECT_EQ(engine->entities.size(), entities);
    EXPECT_EQ(reloaded, before);
}

// A level change asks for a scene reload; with the model file unreadable by then the next level is
// built on the model in memory.
TEST_F(ZybTest, LevelChangeWithAnUnreadableModelFileBuildsTheNextLevelOnTheModelInMemory)
{
    start({corridor_to_door, "*****\n"
                             "*o B*\n"
                             "*****\n"});
    walk_onto_the_first_door();
    ASSERT_TRUE(scene.finished_level);
    Model& model = *engine->model;
    const std::vector<Mesh*> meshes = model.meshes;
    TempDir replaced;
    model.path = (replaced.path / "cube3.glb").string();
    std::filesystem::create_symlink("/dev/zero", model.path);

    testing::internal::CaptureStderr();
    press(SDLK_SPACE);
    const std::string error = testing::internal::GetCapturedStderr();
    EXPECT_NE(error.find("Model file could not be imported: " + model.path + " (cannot read the file: not a regular file)"),
              std::string::npos)
        << error;
    EXPECT_EQ(model.meshes, meshes);
    EXPECT_FALSE(scene.broken);
    EXPECT_EQ(engine->gui->quit, 0);
    EXPECT_EQ(scene.level.number, 2);
    EXPECT_FALSE(scene.finished_level);
    EXPECT_EQ(scene.player->grid_pos, (ivec2{1, 1}));
    EXPECT_EQ(count_kind(EntityKind::enemy), 1);
    EXPECT_EQ(count_kind(EntityKind::wall), 12);
    EXPECT_EQ(engine->lights->count, 0);
}

// A torch in the next corridor, behind a wall, adds no direct light on this side: each torch's light
// is shadowed by its own cube, whichever torches the neighbouring pixels are lit by. The frame is
// drawn twice, with the hidden torch dark and lit, at the same frame number (so with the same shadow
// taps and camera jitter).
TEST_F(ZybTest, ATorchBehindAWallLightsNothingOnThisSide)
{
    // The player looks south from beside the near torch; the hidden one is north of the wall. A
    // torch's light shadowed by the near torch's cube instead would reach the floor in view.
    start({"*******\n"
           "*  t  *\n"
           "*******\n"
           "*o t  *\n"
           "*     *\n"
           "*     *\n"
           "*     *\n"
           "*******\n"});
    frame();
    frame();
    ASSERT_EQ(engine->lights->count, 2);
    Light& hidden = engine->lights->storage[0]; // the torches' lights are made in reading order
    const vec3 colour = hidden.colour;
    const auto direct_light = [&](vec3 hidden_colour) {
        hidden.colour = hidden_colour;
        engine->frame = 100;
        frame();
        return rgba_texels(*scene.di_fb->previous_texture(0));
    };
    const std::vector<float> dark = direct_light({0.0f, 0.0f, 0.0f});
    const std::vector<float> lit = direct_light(colour);
    size_t torch_lit = 0, changed = 0;
    for (size_t i = 0; i < dark.size(); i += 4) {
        const float before = dark[i] + dark[i + 1] + dark[i + 2];
        const float after = lit[i] + lit[i + 1] + lit[i + 2];
        torch_lit += before > 0.05f;
        changed += std::abs(after - before) > 0.01f * std::max(before, 0.05f);
    }
    EXPECT_GT(torch_lit, dark.size() / 4 / 8); // the torch on this side lights a good part of the view
    EXPECT_EQ(changed, 0u) << "of " << dark.size() / 4 << " pixels";
}

TEST_F(ZybTest, TorchesBeyondTheShadowSamplersGetNoLight)
{
    std::string row = "*o";
    for (int i = 0; i < 20; ++i)
        row += "t";
    row += "D*\n";
    const std::string wall(row.size() - 1, '*');
    start({wall + "\n" + row + wall + "\n"});
    frame();
    EXPECT_EQ(shadow_targets().size(), 16u * 6u);
    EXPECT_EQ(engine->lights->count, 16);
}

// The walls' texture made one grey: the G-buffer keeps the texture's sRGB value, and the direct
// light scales with its linear value, so a darker grey under the same torches is lit by the ratio
// of the two greys' linear values. Both frames have the same number (the same shadow taps).
TEST_F(ZybTest, TexturedSurfaceIsLitByItsLinearColour)
{
    start({"*****\n"
           "*tot*\n"
           "*****\n"});
    frame();
    frame();
    ASSERT_EQ(engine->lights->count, 2);
    ASSERT_GT(scene.wall_node->meshes.count, 0u);
    ASSERT_GT(scene.wall_node->meshes[0]->diffuse_textures.count, 0u);
    const Texture& wall = *scene.wall_node->meshes[0]->diffuse_textures[0];
    ASSERT_TRUE(wall.internal_format == GL_SRGB8 || wall.internal_format == GL_SRGB8_ALPHA8);
    GLint levels = 0;
    glGetTextureParameteriv(wall.id, GL_TEXTURE_IMMUTABLE_LEVELS, &levels);
    // The intro keeps the camera where it is put: at eye height, facing the wall south of the
    // player between the two torches.
    engine->camera->position = {4.0f, 0.45f, 2.0f};
    engine->camera->target = {4.0f, 0.45f, 3.0f};

    struct Lit {
        float stored = 0.0f; // the G-buffer's red, 0 to 1
        float direct = 0.0f; // the direct light's red
    };
    const auto lit_wall = [&](uint8_t grey) {
        const uint8_t texel[4] = {grey, grey, grey, 255};
        for (GLint level = 0; level < levels; ++level)
            glClearTexImage(wall.id, level, wall.internal_format == GL_SRGB8 ? GL_RGB : GL_RGBA, GL_UNSIGNED_BYTE,
                            texel);
        engine->frame = 100;
        frame();
        const Texture& colour = *scene.g_buff->previous_texture(0);
        const std::vector<float> stored = rgba_texels(colour);
        const std::vector<float> direct = rgba_texels(*scene.di_fb->previous_texture(0));
        // A box at the middle of the view, all of it wall.
        Lit mean;
        int32_t n = 0;
        for (int32_t y = colour.height / 2 - 8; y <= colour.height / 2 + 8; ++y)
            for (int32_t x = colour.width / 2 - 8; x <= colour.width / 2 + 8; ++x, ++n) {
                const size_t i = (static_cast<size_t>(y) * colour.width + x) * 4;
                mean.stored += stored[i];
                mean.direct += direct[i];
            }
        mean.stored /= static_cast<float>(n);
        mean.direct /= static_cast<float>(n);
        return mean;
    };
    const auto linear = [](uint8_t grey) { return std::pow((grey / 255.0 + 0.055) / 1.055, 2.4); };
    const Lit light = lit_wall(200);
    const Lit dark = lit_wall(60);
    EXPECT_NEAR(light.stored, 200.0f / 255.0f, 1.5f / 255.0f);
    EXPECT_NEAR(dark.stored, 60.0f / 255.0f, 1.5f / 255.0f);
    EXPECT_GT(light.direct, 0.05f) << "lit by the torches";
    const double ratio = linear(60) / linear(200);
    EXPECT_NEAR(dark.direct / light.direct, ratio, 0.03 * ratio);
}

// The game drawn at another size than the suite's.
template <int32_t width, int32_t height>
class ZybSizedTest : public ZybTest {
protected:
    HeadlessOptions options() const override
    {
        HeadlessOptions o = ZybTest::options();
        o.width = width;
        o.height = height;
        return o;
    }
};

// The game at an odd width and height: the last column and row of blocks are partial.
using ZybOddSizeTest = ZybSizedTest<143, 81>;

// The indirect light kept per block: the filtered picture's texels carry the block size, and every
// pass of each GI mode runs without a GL error. The sky is dark and there is no ambient light, so
// what the blocks hold is the torch's light bounced off the corridor.
TEST_F(ZybOddSizeTest, EveryIndirectLightModeFillsItsBlocks)
{
    struct Mode {
        bool subdiv;
        bool add_prev;
        float block;
    };
    start({corridor_to_door});
    TextureDesc black;
    black.width = 1;
    black.height = 1;
    black.depth = 1;
    black.internal_format = GL_RGBA16F;
    black.min_filter = GL_LINEAR;
    scene.hdri = engine->textures->create(black).element;
    ASSERT_NE(scene.hdri, nullptr);
    scene.hdri->clear();
    engine->ambient_light = 0.0f;
    for (Mode mode : {Mode{true, false, 4.0f}, Mode{false, false, 2.0f}, Mode{true, true, 4.0f}}) {
        SCOPED_TRACE(testing::Message() << "subdiv " << mode.subdiv << ", add " << mode.add_prev);
        scene.compute_subdiv = mode.subdiv;
        scene.add_prev_di_and_gi = mode.add_prev;
        for (int i = 0; i < 20; ++i)
            frame();
        const Texture& filtered = *scene.gi_reproj_fb->current_texture(0);
        const std::vector<float> texels = rgba_texels(filtered);
        EXPECT_EQ(texels[3], mode.block);
        const int32_t block = static_cast<int32_t>(mode.block);
        double sum = 0.0;
        for (int32_t y = 0; y < (filtered.height + block - 1) / block; ++y)
            for (int32_t x = 0; x < (filtered.width + block - 1) / block; ++x)
                sum += texels[(static_cast<size_t>(y) * filtered.width + x) * 4];
        EXPECT_GT(sum, 0.0);
    }
}

// With the adding pass, each pixel holds last frame's direct light plus the filtered indirect light
// of its 2 x 2 block, the partial last column included, on frames of either parity.
TEST_F(ZybOddSizeTest, AddedLightCoversEveryBlockAtAnOddSize)
{
    start({corridor_to_door});
    scene.compute_subdiv = false;
    scene.add_prev_di_and_gi = true;
    for (int i = 0; i < 6; ++i)
        frame();
    for (int parity = 0; parity < 2; ++parity) {
        SCOPED_TRACE(testing::Message() << "frame " << engine->frame);
        const Texture& direct_texture = *scene.di_fb->previous_texture(0);
        const std::vector<float> direct = rgba_texels(direct_texture);
        const std::vector<float> filtered = rgba_texels(*scene.gi_reproj_fb->current_texture(0));
        frame();
        const std::vector<float> added = rgba_texels(*scene.gi_di_fb->current_texture(0));
        const int32_t width = direct_texture.width;
        int32_t wrong = 0, lit = 0;
        for (int32_t y = 0; y < direct_texture.height; ++y)
            for (int32_t x = 0; x < width; ++x) {
                const size_t i = (static_cast<size_t>(y) * width + x) * 4;
                const size_t block = (static_cast<size_t>(y / 2) * width + x / 2) * 4;
                for (size_t c = 0; c < 3; ++c) {
                    const float expected = direct[i + c] * direct[i + 3] + filtered[block + c];
                    wrong += std::abs(added[i + c] - expected) > 1e-3f * std::max(expected, 0.1f);
                    lit += x == width - 1 && filtered[block + c] > 0.0f;
                }
            }
        EXPECT_EQ(wrong, 0);
        EXPECT_GT(lit, 0) << "the last column has indirect light";
    }
}

// A width one past a multiple of 64: the blocks of whole pixels fill whole work groups of 16 in both
// block sizes, so only a dispatch that counts the partial block reaches the last column.
using ZybPartialBlockTest = ZybSizedTest<129, 81>;

// The GI pass writes the texel of every block, the partial last column and row included.
TEST_F(ZybPartialBlockTest, GiPassWritesEveryBlock)
{
    start({corridor_to_door});
    frame();
    for (const bool subdiv : {true, false}) {
        scene.compute_subdiv = subdiv;
        const int32_t block = subdiv ? 4 : 2;
        SCOPED_TRACE(testing::Message() << "blocks of " << block);
        Texture& gi = *scene.gi_fb->current_texture(0);
        gi.clear();
        frame();
        const std::vector<float> texels = rgba_texels(gi);
        int32_t unwritten = 0;
        for (int32_t y = 0; y < (gi.height + block - 1) / block; ++y)
            for (int32_t x = 0; x < (gi.width + block - 1) / block; ++x)
                unwritten += texels[(static_cast<size_t>(y) * gi.width + x) * 4 + 3] != static_cast<float>(block);
        EXPECT_EQ(unwritten, 0);
    }
}

TEST(ZybSounds, SpatialSoundsAreMonoAndTheMusicLoopsWithoutAClick)
{
    const char* mono_files[] = {
        "src/assets/sounds/zyb_bababooey.mp3", "src/assets/sounds/zyb_vine_boom.wav",
        "src/assets/sounds/zyb_huh_cat.wav",   "src/assets/sounds/zyb_metal_pipe.wav",
        "src/assets/sounds/sfx/player_step_0.wav", "src/assets/sounds/sfx/player_step_4.wav",
    };
    for (const char* path : mono_files) {
        platform::AudioClip clip;
        std::string error;
        ASSERT_TRUE(platform::decode_audio_file(path, clip, error)) << path << ": " << error;
        EXPECT_EQ(clip.channels, 1) << path; // OpenAL places only mono sources
        EXPECT_GT(clip.frame_count(), 0) << path;
    }

    platform::AudioClip music;
    std::string error;
    ASSERT_TRUE(platform::decode_audio_file("src/assets/sounds/1499-zyb.wav", music, error)) << error;
    ASSERT_GT(music.frame_count(), music.sample_rate * 4);
    float largest_step = 0.0f;
    for (size_t i = 1; i < music.samples.size(); ++i)
        largest_step = std::max(largest_step, std::abs(music.samples[i] - music.samples[i - 1]));
    // The jump from the last sample back to the first is no larger than any step inside the track.
    EXPECT_LE(std::abs(music.samples.front() - music.samples.back()), largest_step);
}
