/*
 * Declares the cat scene's file-scope state and runs its frame. init releases the three programs,
 * then builds the main framebuffer, a test timeline and the programs again. loop restarts the
 * music on re-initialise, registers some_col and some_val, raymarches into main_target with the
 * time, bpm and some_col, and the post pass reads main_target's texture into the window.
 */
#include "scenes/SceneCat.h"

#include "engine/Engine.h"
#include "engine/Math.h"
#include "engine/sequencer/DebugGui.h"
#include "gl/Framebuffer.h"
#include "gl/ShaderProgram.h"

namespace cat {

Texture* blue_noise = nullptr;
Framebuffer* main_target = nullptr;
demo::TestTimeline timeline;
ShaderProgram* raymarch_program = nullptr;
ShaderProgram* post_program = nullptr;
ShaderProgram* thing_program = nullptr;
Sound* music = nullptr;

} // namespace cat

using namespace cat;

void VarsCat::init()
{
    demo::release_programs(raymarch_program, post_program, thing_program);
    blue_noise = demo::blue_noise_texture();
    main_target = demo::main_framebuffer();
    timeline = demo::add_test_timeline(g_engine->gui->timeline, false);
    raymarch_program = demo::fullscreen_program("scene_cat/default.frag");
    post_program = demo::fullscreen_program("scene_cat/post.frag");
    thing_program = demo::raster_program("thing.vert", "thing.frag");
}

void VarsCat::loop()
{
    // Static, so GUI edits survive across frames and the raymarch lambda, which captures nothing,
    // can read some_col.
    static vec3 some_col = {1.0f, 1.0f, 1.0f};
    static float some_val = 0.1f;

    Engine::profile_marker(g_engine, "start");
    demo::restart_music_on_reinit(music, demo::pommvet_music, 0.1f);
    g_engine->gui->add_vec3("some_col", &some_col, demo::colour_param_options());
    g_engine->gui->add_float("some_val", &some_val, ParamOptions{});

    demo::fullscreen_pass("raymarch", *main_target, *raymarch_program, [](ShaderProgram& program) {
        program.set_float("u_t", static_cast<float>(g_engine->time));
        program.set_float("u_bpm", bpm);
        program.set_vec3("some_col", some_col.x, some_col.y, some_col.z);
    });
    demo::fullscreen_pass("post", *g_engine->screen_framebuffer, *post_program, [](ShaderProgram& program) {
        program.set_texture("tex_render", main_target->current_texture(0));
    });
    Engine::profile_marker(g_engine, "end");
}
