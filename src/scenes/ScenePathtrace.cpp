/*
 * Sets up and draws the progressive path tracer. `init` makes blue noise, the two-sided "main"
 * target, a test timeline and the trace and post programs. Each frame `loop` may restart the mean,
 * clears "main" and draws the trace program with last frame's side and `pt_frame`. Then `post`
 * tone-maps the front attachment into the window. `pt_frame` counts frames since the last restart:
 * it is 0 in the restart frame, 1 in the next, and so on.
 */
#include "scenes/ScenePathtrace.h"

#include "engine/Camera.h"
#include "engine/Engine.h"
#include "engine/sequencer/DebugGui.h"
#include "gl/Framebuffer.h"
#include "gl/ShaderProgram.h"
#include "gl/ShaderRegistry.h"

#include <GL/glew.h>

namespace pathtrace {

Texture* blue_noise = nullptr;
Framebuffer* main_target = nullptr;
ShaderProgram* post_program = nullptr;
ShaderProgram* trace_program = nullptr;
demo::TestTimeline test_timeline;
bool reset = true;
int32_t pt_frame = 0;

// Used both as the gui's change callback and after a camera move or shader reload, so every route
// zeroes the sample count the same way.
void restart()
{
    reset = true;
    pt_frame = 0;
}

} // namespace pathtrace

using namespace pathtrace;

void VarsPathtrace::init()
{
    blue_noise = demo::blue_noise_texture();
    main_target = demo::main_framebuffer(GL_RGBA32F, true, true);
    test_timeline = demo::add_test_timeline(g_engine->gui->timeline, true);
    post_program = demo::fullscreen_program("scene_pathtrace/post.frag");
    trace_program = demo::fullscreen_program("scene_pathtrace/pt.frag");
}

void VarsPathtrace::loop()
{
    Engine* engine = g_engine;
    Engine::profile_marker(engine, "start");

    engine->gui->add_float("fov", &engine->camera->fov, ParamOptions{});
    ParamOptions reset_options;
    reset_options.on_change = restart;
    engine->gui->add_bool("reset", &reset, reset_options);

    // Any camera move restarts: a mean over two viewpoints is a smear.
    if (engine->camera->moved || engine->shader_registry->reloaded)
        restart();

    Engine::profile_marker(engine, "pathtrace");
    main_target->bind();
    // The clear only touches the side being drawn; the running mean comes in through
    // `previous_texture(0)`.
    main_target->clear(0.0f, 0.0f, 0.0f, 0.0f);
    trace_program->use();
    trace_program->set_texture("prev_frame_tex", main_target->previous_texture(0));
    trace_program->set_int("pt_frame", pt_frame);
    glDisable(GL_BLEND);
    demo::draw_fullscreen();

    demo::fullscreen_pass("post", *engine->screen_framebuffer, *post_program, [](ShaderProgram& program) {
        program.set_texture("tex_render", main_target->front_attachments.items[0]);
    });

    Engine::profile_marker(engine, "end");
    // Raised after the draw, so the frame that restarts traces with 0 and the following one with
    // 1.
    pt_frame += 1;
    reset = false;
}
