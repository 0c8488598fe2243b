/*
 * Sets up and draws the stippling scene. `init` loads the picture and the video by absolute path,
 * makes the targets and the particle buffer, hangs the bloom on the post-effect stack and builds
 * the programs. Each frame `loop` restarts the music on reinit and registers the parameters. It
 * rebuilds the track target when `reset` is up, then runs the three particle passes if the buffer
 * has storage. After that come the nine track passes, the post stack over "main" and the final
 * post pass into the window. `reset` starts true, so the first frame rebuilds and seeds, and it is
 * lowered at the end of each frame.
 */
#include "scenes/SceneStippling.h"

#include "engine/BoxBlur.h"
#include "engine/Engine.h"
#include "engine/Logger.h"
#include "engine/Math.h"
#include "engine/PostEffectStack.h"
#include "engine/audio/VideoPlayer.h"
#include "engine/sequencer/DebugGui.h"
#include "gl/Framebuffer.h"
#include "gl/GpuBuffer.h"
#include "gl/ShaderProgram.h"
#include "gl/Texture.h"
#include "platform/VideoDecoder.h"

#include <algorithm>
#include <filesystem>

namespace stippling {

std::string picture_path = "src/assets/images/still_life.png";
std::string video_path = "src/assets/videos/orbits.mp4";

Texture* blue_noise = nullptr;
Texture* source_picture = nullptr;
VideoPlayer* video = nullptr;
Framebuffer* main_target = nullptr;
Framebuffer* track_target = nullptr;
GpuBuffer* particles = nullptr;
BoxBlur* bloom = nullptr;
PostEffectStack* post_stack = nullptr;
demo::TestTimeline timeline;
ShaderProgram* default_program = nullptr;
ShaderProgram* post_program = nullptr;
ShaderProgram* particle_program = nullptr;
ShaderProgram* track_program = nullptr;
Sound* music = nullptr;

} // namespace stippling

using namespace stippling;

namespace {

GpuBuffer* make_particles_buffer()
{
    // The request is the smaller of 1 << 30 bytes (1 GiB) and the engine's scene buffer limit. For
    // example, a 256 MiB limit gives a 256 MiB buffer.
    GpuBuffer* buffer =
        demo::storage_buffer(std::min(particles_buffer_bytes, g_engine->scene_buffer_limit_bytes), "Particles buff B");
    // The buffer is logged and returned, not dropped, so the loop's `has_storage` check can skip
    // the particle passes and tell the post shader.
    if (!buffer->has_storage)
        LOG_ERROR("Stippling: \"Particles buff B\" could not be had; the scene runs without particles");
    return buffer;
}

void particle_passes(bool reset)
{
    particle_program->use();
    // The previous side of the track target is sampled here, since the track passes write the
    // current side later in the frame.
    particle_program->set_bool("reset", reset);
    particle_program->set_texture("tex_vpt", track_target->previous_texture(0));
    particle_program->set_texture("source_tex", source_picture);
    const char* markers[] = {"sim particles", "spawn particles", "kill particles"};
    // The three passes run in the fixed order sim, spawn, kill on one program, told apart by
    // "pass" 0, 1 and 2. Each pass ends with a memory barrier so the next one sees its buffer
    // writes.
    for (int32_t pass = 0; pass < 3; ++pass)
        demo::compute_pass(markers[pass], *particle_program, {particle_threads, 1, 1}, demo::PassBarrier::memory,
                           [pass](ShaderProgram& program) { program.set_int("pass", pass); });
}

void track_passes()
{
    Engine::profile_marker(g_engine, "vpt track");
    // Written as an image through "out_tex" while the previous side is sampled, so one iteration
    // never reads what it writes.
    const Texture& out = *track_target->current_texture(0);
    track_program->use();
    track_program->set_texture("tex_vpt_prev", track_target->previous_texture(0));
    track_program->set_texture("source_tex", video->texture);
    track_program->set_texture("out_tex", &out);
    track_program->set_int("tech", 1);
    track_program->set_int("iters", track_iterations);
    // There are nine dispatches over out's width by height. Each is told its index and followed by
    // a full barrier, so iteration n+1 sees iteration n's stores.
    for (int32_t iter = 0; iter < track_iterations; ++iter) {
        track_program->set_int("iter", iter);
        track_program->dispatch(out.width, out.height, 1, true);
        glMemoryBarrier(GL_ALL_BARRIER_BITS);
    }
}

} // namespace

void VarsStippling::init()
{
    blue_noise = demo::blue_noise_texture();
    // The paths are resolved against the working folder at the moment `init` runs, so tests must
    // set them before this.
    source_picture = demo::image_texture(std::filesystem::absolute(picture_path).string());
    video = new VideoPlayer(platform::file_location(std::filesystem::absolute(video_path).string()).c_str());
    // Updated once here so the video's texture is already filled before the first frame.
    video->update();
    main_target = demo::main_framebuffer();
    track_target = demo::screen_texture_framebuffer(GL_R32UI, GL_READ_WRITE, "vpt fb", {}, true);
    particles = make_particles_buffer();
    timeline = demo::add_test_timeline(g_engine->gui->timeline, true);
    bloom = new BoxBlur();
    post_stack = new PostEffectStack();
    post_stack->add(bloom);
    // The callback captures nothing; it reaches the stack through the file-scope pointer.
    post_stack->run = [](Texture* input) { return post_stack->run_effects(input); };
    default_program = demo::fullscreen_program("scene_stippling/default.frag");
    post_program = demo::fullscreen_program("scene_stippling/post.frag");
    particle_program = demo::compute_program("scene_stippling/sim_particles.comp");
    track_program = demo::compute_program("scene_stippling/vpt.comp");
}

void VarsStippling::loop()
{
    static vec3 some_col = {1.0f, 1.0f, 1.0f};
    static float some_val = 0.1f;
    static bool reset = true;

    Engine::profile_marker(g_engine, "start");
    demo::restart_music_on_reinit(music, demo::pommvet_music, 0.1f);
    g_engine->gui->add_vec3("some_col", &some_col, demo::colour_param_options());
    g_engine->gui->add_float("some_val", &some_val, ParamOptions{});
    ParamOptions reset_options;
    reset_options.on_change = [] { reset = true; };
    g_engine->gui->add_bool("reset", &reset, reset_options);

    // Rebuilt at the window's current size on the first frame and whenever "reset" is ticked. The
    // previous side read by the track and particle passes is rebuilt with it.
    if (reset)
        track_target->recreate(static_cast<int32_t>(g_engine->width), static_cast<int32_t>(g_engine->height));

    // Read once per frame so the binding, the passes and the post shader's "particles_on" all
    // agree.
    const bool with_particles = particles->has_storage;
    if (with_particles)
        particles->bind_storage(particles_binding);
    // Updated before the track passes, which sample `video->texture`.
    video->update();
    if (with_particles)
        particle_passes(reset);
    track_passes();

    post_stack->run(main_target->current_texture(0));

    demo::fullscreen_pass("post", *g_engine->screen_framebuffer, *post_program, [with_particles](ShaderProgram& program) {
        program.set_texture("tex_vpt", track_target->current_texture(0));
        program.set_texture("source_tex", source_picture);
        program.set_bool("particles_on", with_particles);
    });
    Engine::profile_marker(g_engine, "end");
    reset = false;
}
