/*
 * Sets up and draws the optical-flow scene. `init` deletes any earlier player, releases any
 * earlier programs, opens the video and makes three two-sided targets. Each frame `loop` updates
 * the video, then runs the flow pass. The flow pass reads last frame's flow and both luminance
 * sides. A memory barrier follows. Next comes the feedback pass, which reads its own previous
 * side, the video and this frame's flow. Last, a post pass composes flow and feedback into the
 * window. All state sits at file scope, so the pass lambdas need no captures beyond `engine`.
 */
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

using namespace opflow;

void VarsOpflow::init()
{
    // Deleting a null pointer does nothing, so the first `init` passes through here. A repeated
    // `init` replaces the earlier player rather than keeping two.
    delete video;
    demo::release_programs(post_program, flow_program, feedback_program);
    blue_noise = demo::blue_noise_texture();
    video = demo::open_video(video_path);
    flow_target = demo::main_framebuffer(GL_RGBA16F, true, true);
    luminance_target = demo::main_framebuffer(GL_R16F, true, true);
    feedback_target = demo::main_framebuffer(GL_RGBA16F, true, true);
    post_program = demo::fullscreen_program("scene_opflow/post.frag");
    flow_program = demo::fullscreen_program("scene_opflow/opflow.frag");
    feedback_program = demo::fullscreen_program("scene_opflow/feedback.frag");
}

void VarsOpflow::loop()
{
    Engine* engine = g_engine;
    // Kept across frames by `static`. The video is switched by the `on_change` callback, not by
    // reading this value, and the loop sets it false at the end of every frame.
    static bool play_pause = true;

    Engine::profile_marker(engine, "start");
    engine->gui->add_float("fov", &engine->camera->fov, ParamOptions{});
    engine->gui->add_bool("play/pause vid", &play_pause, ParamOptions{.on_change = [] { demo::toggle_video(*video); }});

    // Updated before any pass, so every pass below samples the same video picture in this frame.
    video->update();

    // With blending off, each full-screen pass replaces its target's pixels instead of mixing with
    // what was there.
    glDisable(GL_BLEND);
    demo::fullscreen_pass("opflow", *flow_target, *flow_program, [](ShaderProgram& program) {
        program.set_texture("input_tex", video->texture);
        // Previous sides hold last frame's results: the flow, and the luminance that the flow pass
        // stored.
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
        // Reads the flow side written by the pass above in this same frame.
        program.set_texture("grad_tex", flow_target->current_texture(0));
    });

    // The window size is read at draw time, so a resize reaches `res` in the next frame drawn.
    demo::fullscreen_pass("post", *engine->screen_framebuffer, *post_program, [engine](ShaderProgram& program) {
        program.set_vec2("res", static_cast<float>(engine->width), static_cast<float>(engine->height));
        program.set_texture("movec_tex", flow_target->current_texture(0));
        program.set_texture("feedback_tex", feedback_target->current_texture(0));
    });

    Engine::profile_marker(engine, "end");
    play_pause = false;
}
