#include "scenes/SceneOpflow.h"

#include "engine/Camera.h"
#include "engine/Engine.h"
#include "engine/audio/VideoPlayer.h"
#include "engine/sequencer/DebugGui.h"
#include "gl/Framebuffer.h"
#include "gl/ShaderProgram.h"
#include "gl/Texture.h"
#include "scenes/DemoScene.h"
#include "scenes/DemoVideo.h"

namespace opflow {

Texture* blue_noise = nullptr;
VideoPlayer* video = nullptr;
Framebuffer* flow_target = nullptr;
Framebuffer* luminance_target = nullptr;
Framebuffer* feedback_target = nullptr;
ShaderProgram* post_program = nullptr;
ShaderProgram* flow_program = nullptr;
ShaderProgram* feedback_program = nullptr;

} // namespace opflow

namespace {

using namespace opflow;

// One window-size texture in a "main" framebuffer that the engine flips every unpaused frame.
Framebuffer* history_target(uint32_t internal_format)
{
    Texture* colour[] = {demo::screen_texture(internal_format, GL_READ_WRITE)};
    return demo::scene_framebuffer({.colour = colour, .ping_pong = true, .auto_swap = true, .name = "main"});
}

} // namespace

void VarsOpflow::init()
{
    blue_noise = demo::blue_noise_texture();
    video = demo::open_video(video_path);
    flow_target = history_target(GL_RGBA16F);
    luminance_target = history_target(GL_R16F);
    feedback_target = history_target(GL_RGBA16F);
    post_program = demo::fullscreen_program("scene_opflow/post.frag");
    flow_program = demo::fullscreen_program("scene_opflow/opflow.frag");
    feedback_program = demo::fullscreen_program("scene_opflow/feedback.frag");
}

void VarsOpflow::loop()
{
    Engine* engine = g_engine;
    static bool play_pause = true;

    Engine::profile_marker(engine, "start");
    engine->gui->add_float("fov", &engine->camera->fov, ParamOptions{});
    engine->gui->add_bool("play/pause vid", &play_pause, ParamOptions{.on_change = [] { demo::toggle_video(*video); }});

    video->update();

    glDisable(GL_BLEND);
    demo::fullscreen_pass("opflow", *flow_target, *flow_program, [](ShaderProgram& program) {
        program.set_texture("input_tex", video->texture);
        program.set_texture("prev_grad_tex", flow_target->previous_texture(0));
        program.set_texture("prev_lum_tex", luminance_target->previous_texture(0));
        program.set_texture("curr_lum_tex", luminance_target->current_texture(0));
    });
    // The flow pass stores this frame's luminance as an image; next frame samples it as
    // "prev_lum_tex", and image stores are only visible to texture fetches after a barrier.
    demo::issue_barrier(demo::PassBarrier::memory);

    demo::fullscreen_pass("feedback", *feedback_target, *feedback_program, [](ShaderProgram& program) {
        program.set_texture("prev_frame", feedback_target->previous_texture(0));
        program.set_texture("input_tex", video->texture);
        program.set_texture("grad_tex", flow_target->current_texture(0));
    });

    demo::fullscreen_pass("post", *engine->screen_framebuffer, *post_program, [engine](ShaderProgram& program) {
        program.set_vec2("res", static_cast<float>(engine->width), static_cast<float>(engine->height));
        program.set_texture("movec_tex", flow_target->current_texture(0));
        program.set_texture("feedback_tex", feedback_target->current_texture(0));
    });

    Engine::profile_marker(engine, "end");
    play_pause = false;
}
