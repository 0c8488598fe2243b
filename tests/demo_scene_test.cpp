// The demo-scene building blocks on the headless engine, through a small scene that uses them in the
// common frame order: a compute pass that marks every texel of "dbg tex", a ping-pong "main" target
// that adds one to last frame's value each frame, and the window blit. Frames are driven by hand
// (or by the run loop) with the engine clock stopped.
#include "engine/Camera.h"
#include "engine/Input.h"
#include "engine/Window.h"
#include "engine/sequencer/DebugGui.h"
#include "engine/sequencer/TimelineLane.h"
#include "gl/Framebuffer.h"
#include "gl/Shader.h"
#include "gl/ShaderProgram.h"
#include "gl/ShaderRegistry.h"
#include "gl/Texture.h"
#include "scenes/DemoScene.h"
#include "engine/Vars.h"
#include "support/HeadlessEngine.h"
#include "support/LogCapture.h"
#include "support/SceneRunner.h"
#include "support/ShaderFolder.h"
#include "support/TempDir.h"

#include <GL/glew.h>
#include <algorithm>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Engine clock for these tests. It always reports zero, so nothing that depends on time changes
// between the frames driven here, and repeated runs see the same state.
int32_t stopped_clock()
{
    return 0;
}

// Value the mark pass stores in every texel. It is non-zero, so a marked texel can be told from
// the zeros the clean pass leaves.
constexpr uint32_t dbg_mark = 7;

// Runs in 8x8 groups. The bounds check drops invocations past the image edge. At 180 rows, for
// example, the last group row covers rows 176 to 183, and rows 180 to 183 return without a store.
const char* const mark_dbg_source = R"(
layout(local_size_x = 8, local_size_y = 8) in;
layout(r32ui) writeonly uniform uimage2D dbg_img;
uniform int value;
void main()
{
    ivec2 texel = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(texel, imageSize(dbg_img))))
        return;
    imageStore(dbg_img, texel, uvec4(uint(value)));
}
)";

// Last frame's value plus one, so the value counts frames since the last reset.
const char* const accumulate_source = R"(
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 colour;
uniform sampler2D prev;
void main()
{
    colour = texelFetch(prev, ivec2(gl_FragCoord.xy), 0) + vec4(1.0);
}
)";

// Reads the whole file as bytes into a string. A path that cannot be opened yields an empty
// string, not an error.
std::string file_text(const char* path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

std::vector<uint32_t> read_uint_texture(const Texture& texture)
{
    // The mark pass writes through image stores, so a barrier is issued before reading back to
    // make those writes visible to glGetTextureImage.
    glMemoryBarrier(GL_ALL_BARRIER_BITS);
    // One uint per texel, for single-channel integer textures. At 320x180 that is 57600 values,
    // and the byte size passed to GL is four times that.
    std::vector<uint32_t> texels(static_cast<size_t>(texture.width * texture.height));
    glGetTextureImage(texture.id, 0, GL_RED_INTEGER, GL_UNSIGNED_INT,
                      static_cast<GLsizei>(texels.size() * sizeof(uint32_t)), texels.data());
    return texels;
}

std::vector<float> read_float_texture(const Texture& texture)
{
    // Four floats per texel, because the read asks for RGBA; 320x180 gives 230400 floats. Unlike
    // the uint read, no barrier is issued here.
    std::vector<float> texels(static_cast<size_t>(texture.width * texture.height) * 4);
    glGetTextureImage(texture.id, 0, GL_RGBA, GL_FLOAT, static_cast<GLsizei>(texels.size() * sizeof(float)),
                      texels.data());
    return texels;
}

bool all_equal(const std::vector<float>& values, float expected)
{
    // Compares exactly. The expected values here are small whole numbers built by adding 1.0, so
    // exact equality holds. An empty vector counts as all equal.
    return std::all_of(values.begin(), values.end(), [&](float v) { return v == expected; });
}

// Scene driven by the engine through init and loop. Besides its GPU objects, it keeps counters and
// flags that the tests read to see which steps ran and when.
struct SkeletonScene : Vars {
    Texture* dbg_tex = nullptr;
    int32_t frames = 0;
    Texture* blue_noise = nullptr;
    Framebuffer* main = nullptr;
    ShaderProgram* clean = nullptr;
    ShaderProgram* mark_dbg = nullptr;
    ShaderProgram* accumulate = nullptr;

    bool reset_cam_on_move = false;
    bool reset_requested = false;
    int32_t reinit_runs = 0;
    std::vector<int32_t> reinit_frames; // the engine frame of each run of the block
    int32_t resets = 0;
    int32_t loops = 0;
    int32_t quit_after = 0;   // with the run loop: quit at the end of this loop
    int32_t reload_after = 0; // with the run loop: ask for a scene reload at the end of this loop
    int reinit_line = 0;
    bool dbg_zero_after_clean = true; // every frame so far

    void init() override
    {
        // The frame count restarts only here, so a scene reload that does not call init keeps
        // counting.
        frames = 0;
        demo::release_programs(clean, mark_dbg, accumulate);
        clean = demo::clean_dbg_program();
        // The scene's shader paths resolve in the folder that SetUp fills, so those files must be
        // written before init runs.
        mark_dbg = demo::compute_program("test/mark_dbg.comp");
        accumulate = demo::fullscreen_program("test/accumulate.frag");
        // The init test expects this target to be named "main", to ping-pong and swap
        // automatically, and to be 320x180 in RGBA32F.
        main = demo::main_framebuffer(GL_RGBA32F, true, true);
        blue_noise = demo::blue_noise_texture();
    }

    void loop() override
    {
        demo::set_frame_state();
        // Records the line of the block call just below. The run-loop test builds the expected log
        // prefix from it, as file name and line.
        reinit_line = __LINE__ + 1;
        // The block body runs only while the engine's reinit flag is set. The run-loop test
        // expects it at engine frames 1 and 4.
        demo::reinitialise_block([&] {
            ++reinit_runs;
            reinit_frames.push_back(g_engine->frame);
            demo::place_camera_at_start();
        });
        frames += 1;
        // Cleaned and read back every frame, before the mark pass, to check that the clean pass
        // alone leaves all zeros; one non-zero texel clears the flag for good.
        demo::clean_debug_texture(*clean, *dbg_tex);
        const std::vector<uint32_t> dbg = read_uint_texture(*dbg_tex);
        if (std::any_of(dbg.begin(), dbg.end(), [](uint32_t v) { return v != 0; }))
            dbg_zero_after_clean = false;
        demo::mark_frame_start();
        // GUI toggle bound to reset_cam_on_move, so the flag can also be changed from the debug
        // GUI.
        g_engine->gui->add_bool("reset cam on move", &reset_cam_on_move, {});
        demo::disable_cull_and_depth();
        // The reset zeroes main's previous side, the one the accumulate pass reads. After a reset
        // the next output is therefore exactly 1.0.
        const demo::AccumulationTarget targets[] = {{.framebuffer = main, .previous_side = true}};
        // A reset happens on a requested reset, a shader reload, or a camera move with
        // reset_cam_on_move on. It also sets frames to counter_value. That is why a reset frame
        // ends with frames at 0 even after the increment above.
        if (demo::apply_accumulation_reset({.reset_cam_on_move = reset_cam_on_move,
                                            .requested = reset_requested,
                                            .targets = targets,
                                            .counter_value = 0},
                                           frames))
            ++resets;
        // Dispatched over the full engine width and height, with a memory barrier after it, so the
        // texture reads later in the frame see the marks.
        demo::compute_pass("mark dbg", *mark_dbg,
                           {static_cast<int32_t>(g_engine->width), static_cast<int32_t>(g_engine->height), 1},
                           demo::PassBarrier::memory, [&](ShaderProgram& program) {
                               program.set_texture("dbg_img", dbg_tex);
                               program.set_int("value", static_cast<int32_t>(dbg_mark));
                           });
        // Writes last frame's value plus one into main's current side. Because main swaps
        // automatically at frame end, this output is what the next frame reads as previous.
        demo::fullscreen_pass("accumulate", *main, *accumulate,
                              [&](ShaderProgram& program) { program.set_texture("prev", main->previous_texture(0)); });
        demo::blit_to_window(*main);
        demo::mark_frame_end();

        // With reload_after 3, the reload is requested at the end of the third loop, so the
        // re-initialisation runs in the fourth frame.
        ++loops;
        if (loops == reload_after)
            g_engine->reload_requested = true;
        if (loops == quit_after)
            g_engine->gui->quit = 1;
    }
};

class DemoSceneTest : public EngineTest {
protected:
    std::optional<ShaderFolder> folder;
    SkeletonScene& scene = kept_scene<SkeletonScene>();

    // Installs the stopped clock so frames do not depend on real time.
    HeadlessOptions options() const override
    {
        HeadlessOptions o;
        o.clock = stopped_clock;
        return o;
    }

    // The engine's own shaders are built from the real root first; the scene's come from the folder.
    void SetUp() override
    {
        // The engine is set up first so it builds its own shaders from the real root, before the
        // folder exists.
        EngineTest::SetUp();
        folder.emplace();
        // A copy of the engine's clean shader goes into the folder. The scene's clean program is
        // then built from there and is a separate object from the engine's.
        folder->write("engine/clean_dbg.comp", file_text("src/shaders/engine/clean_dbg.comp"));
        folder->write("test/mark_dbg.comp", mark_dbg_source);
        folder->write("test/accumulate.frag", accumulate_source);
        // The debug texture must exist before init and every loop, which use it without checking
        // for null.
        scene.dbg_tex = engine->create_debug_texture();
        scene.init();
    }

    // One whole frame. The reset and window tests repeat its steps by hand (update, loop,
    // end_frame, swap) to change state or read pixels between them.
    void frame()
    {
        engine->draw_frame(scene);
        engine->present_frame();
    }

    // Last frame's accumulated picture: the side the engine flipped away from at the end of frame.
    std::vector<float> accumulated() const { return read_float_texture(*scene.main->previous_texture(0)); }
};

} // namespace

TEST_F(DemoSceneTest, InitMakesTheMainTargetProgramsAndBlueNoise)
{
    const Framebuffer& main = *scene.main;
    EXPECT_EQ(main.name, "main");
    EXPECT_TRUE(main.ping_pong);
    EXPECT_TRUE(main.auto_swap);
    EXPECT_NE(std::find(engine->framebuffers.begin(), engine->framebuffers.end(), &main), engine->framebuffers.end());
    for (const Texture* texture : {main.current_texture(0), main.previous_texture(0)}) {
        EXPECT_EQ(texture->width, 320);
        EXPECT_EQ(texture->height, 180);
        EXPECT_EQ(texture->depth, 1);
        EXPECT_EQ(texture->internal_format, static_cast<uint32_t>(GL_RGBA32F));
        EXPECT_EQ(texture->desc.image_access, GL_READ_WRITE);
        EXPECT_EQ(texture->desc.min_filter, GL_LINEAR_MIPMAP_LINEAR);
        EXPECT_EQ(texture->desc.mag_filter, GL_LINEAR);
        EXPECT_EQ(texture->desc.wrap_s, GL_MIRRORED_REPEAT);
        EXPECT_EQ(texture->desc.wrap_t, GL_MIRRORED_REPEAT);
        EXPECT_FALSE(texture->desc.mipmaps);
        EXPECT_FALSE(texture->desc.cube);
    }
    // The two ping-pong sides must be distinct textures, or a pass would read the texture it
    // writes.
    EXPECT_NE(main.current_texture(0)->slot, main.previous_texture(0)->slot);

    EXPECT_EQ(scene.blue_noise->width, 64);
    EXPECT_EQ(scene.blue_noise->height, 64);

    EXPECT_TRUE(scene.accumulate->linked);
    EXPECT_EQ(scene.accumulate->vertex, engine->fullscreen_vertex_shader);
    EXPECT_EQ(scene.accumulate->fragment->path, "test/accumulate.frag");
    for (const ShaderProgram* program : {scene.clean, scene.mark_dbg}) {
        EXPECT_TRUE(program->linked);
        EXPECT_NE(program->compute, nullptr);
        EXPECT_EQ(program->fragment, nullptr);
    }
    EXPECT_EQ(scene.clean->compute->path, "engine/clean_dbg.comp");
    // The scene's program is built anew from the folder, not shared with the engine's own.
    EXPECT_NE(scene.clean, engine->clean_dbg_program);
}

TEST_F(DemoSceneTest, TexturesAndFramebuffersTakeTheGivenFormatsSizesAndNames)
{
    struct Case {
        Texture* texture;
        int32_t width, height, depth;
        uint32_t format;
        int32_t access;
        std::string name;
    };
    const Case cases[] = {
        {demo::screen_texture(GL_R32UI, GL_READ_ONLY, "ids"), 320, 180, 1, GL_R32UI, GL_READ_ONLY, "ids"},
        {demo::screen_texture(GL_RGBA16F, GL_READ_WRITE), 320, 180, 1, GL_RGBA16F, GL_READ_WRITE, ""},
        {demo::volume_texture(16, 8, 4, GL_R32F, GL_READ_WRITE, "vol"), 16, 8, 4, GL_R32F, GL_READ_WRITE, "vol"},
        {demo::main_framebuffer(GL_R32I)->current_texture(0), 320, 180, 1, GL_R32I, GL_READ_WRITE, ""},
    };
    for (const Case& c : cases) {
        ASSERT_NE(c.texture, nullptr);
        EXPECT_EQ(c.texture->width, c.width);
        EXPECT_EQ(c.texture->height, c.height);
        EXPECT_EQ(c.texture->depth, c.depth);
        EXPECT_EQ(c.texture->internal_format, c.format);
        EXPECT_EQ(c.texture->desc.image_access, c.access);
        // An empty name in a case means the name is not checked.
        if (!c.name.empty()) {
            EXPECT_EQ(c.texture->name, c.name);
        }
    }

    Texture* colour[] = {demo::screen_texture(GL_RGBA32F, GL_READ_WRITE),
                         demo::screen_texture(GL_RGBA16F, GL_READ_WRITE)};
    Texture* depth = demo::screen_texture(GL_DEPTH_COMPONENT32F, GL_READ_ONLY);
    const Framebuffer& unnamed = *demo::scene_framebuffer({.colour = colour, .depth = depth, .auto_swap = false, .name = ""});
    // An empty name is replaced by this default.
    EXPECT_EQ(unnamed.name, "FB Unnamed");
    EXPECT_FALSE(unnamed.ping_pong);
    EXPECT_FALSE(unnamed.auto_swap);
    ASSERT_EQ(unnamed.front_attachments.count, 2);
    EXPECT_EQ(unnamed.current_texture(0), colour[0]);
    EXPECT_EQ(unnamed.current_texture(1), colour[1]);
    EXPECT_EQ(unnamed.current_depth(), depth);

    // A full-screen pass into a target with depth clears colour to zero and depth to one.
    demo::fullscreen_pass(nullptr, unnamed, *scene.accumulate, [&](ShaderProgram& program) {
        program.set_texture("prev", scene.main->previous_texture(0));
    });
    // The accumulate program reads main's previous side, which is still all zeros because no frame
    // has run, so every colour texel becomes 0 + 1.
    EXPECT_TRUE(all_equal(read_float_texture(*colour[0]), 1.0f));
    std::vector<float> depths(320 * 180);
    glGetTextureImage(depth->id, 0, GL_DEPTH_COMPONENT, GL_FLOAT, static_cast<GLsizei>(depths.size() * sizeof(float)),
                      depths.data());
    EXPECT_TRUE(all_equal(depths, 1.0f));
}

TEST_F(DemoSceneTest, CleanPassZeroesTheDebugTextureBeforeEveryFrameWritesIt)
{
    for (int32_t i = 0; i < 3; ++i) {
        // Each frame cleans the texture and then marks it, so all three frames must end with every
        // texel marked.
        frame();
        // The frame's compute pass reached every texel, the bottom rows outside whole work groups too.
        const std::vector<uint32_t> dbg = read_uint_texture(*scene.dbg_tex);
        EXPECT_TRUE(std::all_of(dbg.begin(), dbg.end(), [](uint32_t v) { return v == dbg_mark; })) << "frame " << i;
    }
    EXPECT_TRUE(scene.dbg_zero_after_clean);
}

TEST_F(DemoSceneTest, FramesAccumulateFromZerosAndTheWindowShowsTheLastTarget)
{
    // The first frame reads the zeros the previous side was created with.
    frame();
    // The first frame reads the zeros the previous side was created with, giving 1.0. Two more
    // frames give 2 and then 3.
    EXPECT_TRUE(all_equal(accumulated(), 1.0f));
    frame();
    frame();
    EXPECT_TRUE(all_equal(accumulated(), 3.0f));
    EXPECT_EQ(scene.frames, 3);

    std::vector<float> window(320 * 180 * 4);
    // A fourth frame is run by hand so the window can be read after the blit and before the frame
    // ends. It holds 4.0, which the window stores as full white.
    engine->update();
    scene.loop();
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glReadPixels(0, 0, 320, 180, GL_RGBA, GL_FLOAT, window.data());
    engine->end_frame();
    // The window holds 8-bit colour: four frames read back as full white.
    EXPECT_TRUE(all_equal(window, 1.0f));
}

TEST_F(DemoSceneTest, AccumulationResetsOnlyWhenDue)
{
    frame();
    // Reset on move is turned on only after this frame, so the camera movement from the start
    // placement causes no reset.
    frame(); // the start placement of the first frame moved the camera
    scene.reset_cam_on_move = true;
    frame();
    ASSERT_EQ(scene.resets, 0);

    struct Case {
        const char* what;
        bool reset_cam_on_move;
        bool move_camera;
        bool shaders_reloaded;
        bool requested;
        bool resets;
    };
    const Case cases[] = {
        {"nothing happened", true, false, false, false, false},
        {"camera moved, reset on move off", false, true, false, false, false},
        {"camera moved, reset on move on", true, true, false, false, true},
        {"shaders reloaded", false, false, true, false, true},
        {"scene asked", false, false, false, true, true},
    };
    for (const Case& c : cases) {
        // Two plain frames first, so the picture has grown past 1.0 and only a reset in the
        // checked frame brings it back to exactly 1.0.
        frame();
        frame();
        const int32_t resets_before = scene.resets;
        const int32_t frames_before = scene.frames;
        scene.reset_cam_on_move = c.reset_cam_on_move;
        scene.reset_requested = c.requested;
        // The camera moves before update and the reload mark is set after it, so both are in place
        // when loop decides on a reset.
        if (c.move_camera)
            engine->camera->position.x += 0.5f;
        engine->update();
        if (c.shaders_reloaded)
            engine->shader_registry->reloaded = true;
        scene.loop();
        engine->end_frame();
        engine->window->swap();
        // Cleared so the request does not carry into the next case's warm-up frames.
        scene.reset_requested = false;

        EXPECT_EQ(scene.resets - resets_before, c.resets ? 1 : 0) << c.what;
        // On a reset, frames ends at counter_value 0. Otherwise it grows by one.
        EXPECT_EQ(scene.frames, c.resets ? 0 : frames_before + 1) << c.what;
        const std::vector<float> picture = accumulated();
        if (c.resets)
            EXPECT_TRUE(all_equal(picture, 1.0f)) << c.what;
        else
            EXPECT_FALSE(all_equal(picture, 1.0f)) << c.what;
        // The engine clears both marks at the end of the frame: the next frame decides anew.
        EXPECT_FALSE(engine->shader_registry->reloaded);
        EXPECT_EQ(engine->camera->moved, 0);
    }
}

TEST_F(DemoSceneTest, ReinitialiseBlockRunsOnceAtStartAndOnceAfterEachReload)
{
    scene.reload_after = 3;
    scene.quit_after = 6;
    std::string log;
    {
        // The capture covers the whole run loop, so both re-initialisation messages are in the
        // text.
        LogCapture capture;
        engine->run_loop(scene);
        log = capture.text();
    }
    EXPECT_EQ(scene.loops, 6);
    EXPECT_EQ(scene.reinit_runs, 2);
    // Frame 1 is the start; frame 4 follows the reload requested at the end of loop 3.
    EXPECT_EQ(scene.reinit_frames, (std::vector<int32_t>{1, 4}));
    EXPECT_EQ(engine->reinit, 0);
    // Frame counters and parameters stand across a re-initialisation.
    EXPECT_EQ(scene.frames, 6);

    const std::string line =
        "[demo_scene_test.cpp:" + std::to_string(scene.reinit_line) + "] \n-- RE-INITIALIZING -- ";
    size_t count = 0;
    // Searches again from one past each match to count every occurrence of the line.
    for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1))
        ++count;
    EXPECT_EQ(count, 2u) << log;
    // The camera keeps the position and far plane that the block's start placement last set.
    EXPECT_EQ(engine->camera->position.x, 0.062f);
    EXPECT_EQ(engine->camera->position.y, 0.0f);
    EXPECT_EQ(engine->camera->position.z, 1.181f);
    EXPECT_EQ(engine->camera->far, 200.0f);
}

TEST_F(EngineTest, ReinitialiseBlockDoesNothingWhileTheFlagIsClear)
{
    // With the flag clear, the block reports false and does not run its body.
    engine->reinit = 0;
    bool ran = false;
    EXPECT_FALSE(demo::reinitialise_block([&] { ran = true; }));
    EXPECT_FALSE(ran);
    engine->reinit = 1;
    // With the flag set, the body runs first and sees the flag still set; the block then clears it
    // and reports true.
    EXPECT_TRUE(demo::reinitialise_block([&] { ran = engine->reinit == 1; }));
    EXPECT_TRUE(ran); // the scene's own steps run before the flag is cleared
    EXPECT_EQ(engine->reinit, 0);
}

TEST_F(EngineTest, TestTimelineHasItsLanesAndCurvesWithTheFileKeys)
{
    TimelineSequence& timeline = engine->gui->timeline;
    // Passing true includes the "aaaa" curve. Keys come from the committed file, so the load must
    // report it as loaded.
    const demo::TestTimeline test = demo::add_test_timeline(timeline, true);
    EXPECT_EQ(test.load, TimelineLoad::loaded);

    struct LaneCase {
        const TimelineLane* lane;
        const char* name;
        std::vector<const char*> curves;
    };
    const LaneCase lanes[] = {
        {test.amogus, "Amogus", {"asdg", "gdsfgd", "gasdgsdd", "fdddd"}},
        {test.agoomba, "Agoomba", {"dg023512", "aaaa"}},
        {test.blorgus, "Blorgus", {"tgdsgg"}},
        {test.blorba, "Blorba", {"339kfawsdthj"}},
    };
    // The four lanes must sit in this order and be the same objects the returned references point
    // to.
    ASSERT_EQ(timeline.lanes.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        const LaneCase& c = lanes[i];
        ASSERT_EQ(c.lane, &timeline.lanes[i]);
        EXPECT_EQ(std::string(c.lane->name.data()), c.name);
        ASSERT_EQ(c.lane->curve_refs.size(), c.curves.size()) << c.name;
        for (size_t j = 0; j < c.curves.size(); ++j)
            EXPECT_EQ(std::string(c.lane->curve_refs[j].name->data()), c.curves[j]) << c.name;
    }
    // The returned curve references share their indices with the lane's own curve references.
    EXPECT_EQ(test.amogus_curves[3].index, test.amogus->curve_refs[3].index);
    EXPECT_EQ(test.blorba_curve.index, test.blorba->curve_refs[0].index);

    // Key counts come from the committed file, not the two seeded keys.
    struct KeyCase {
        const CurveRef& curve;
        uint64_t keys;
    };
    const KeyCase keys[] = {
        {test.amogus_curves[0], 3}, {test.amogus_curves[2], 5}, {test.agoomba_curves[1], 5},
        {test.blorgus_curve, 3},    {test.blorba_curve, 4},
    };
    for (const KeyCase& c : keys)
        EXPECT_EQ(*c.curve.key_count, c.keys) << c.curve.name->data();
}

TEST_F(EngineTest, TestTimelineWithoutAaaaOrFileKeepsSeededCurves)
{
    TempDir empty;
    TimelineSequence& timeline = engine->gui->timeline;
    // An empty directory has no timeline file, so loading reports it missing and the seeded curves
    // stay as they are.
    const demo::TestTimeline test = demo::add_test_timeline(timeline, false, empty.path);
    EXPECT_EQ(test.load, TimelineLoad::missing);
    ASSERT_EQ(timeline.lanes.size(), 4u);
    // With false, "aaaa" is left out, so Agoomba keeps one curve and its second reference stays
    // empty.
    EXPECT_EQ(test.agoomba->curve_refs.size(), 1u);
    EXPECT_TRUE(test.agoomba_curves[1].empty());
    EXPECT_EQ(*test.amogus_curves[0].key_count, 2u);
}
