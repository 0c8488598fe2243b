/*
 * Draws the music-synchronised cloud scene. init_scene creates the scene's programs, textures and
 * framebuffers once. Each loop_scene call restarts the track when its block is re-initialised,
 * keeps the track in step with the engine clock through seek_target, and binds the three volumes
 * and two screen images to units 1 to 5. It then runs vox_program once for each entry of the
 * phases table, with a barrier after each run, and blits image_b to the screen. seek_target and
 * frame_index depend only on their arguments.
 */
#include "scenes/CloudMusicScene.h"

#include "engine/Camera.h"
#include "engine/Engine.h"
#include "engine/Input.h"
#include "engine/audio/Sound.h"
#include "engine/sequencer/DebugGui.h"
#include "gl/Framebuffer.h"
#include "gl/ProgramBindings.h"
#include "gl/ShaderProgram.h"
#include "gl/Texture.h"
#include "scenes/DemoScene.h"

#include <GL/glew.h>
#include <cmath>
#include <filesystem>

namespace cloud_music {

// Example with a 120 s track: at engine time 250 the target is 10, and a playback of 9.8 drifts by
// -0.2, so nothing is returned. At engine time 239.9 the target is 119.9; a playback of 0.2 gives
// remainder(-119.7, 120) = 0.3, so no seek happens either.
std::optional<float> seek_target(double playback, double engine_time, double track_length)
{
    double target = engine_time;
    double drift = playback - engine_time;
    if (track_length > 0.0) {
        // fmod keeps the sign of the clock: -10 gives -10, and adding 120 brings it into [0,
        // length) as 110.
        target = std::fmod(engine_time, track_length);
        if (target < 0.0)
            target += track_length;
        drift = std::remainder(playback - target, track_length);
    }
    // With an unknown length the drift is the plain difference: a playback of 3 at engine time 5
    // drifts by -2, so the track is sent to 5.
    if (std::abs(drift) > max_drift)
        return static_cast<float>(target);
    return std::nullopt;
}

ivec2 frame_index(int32_t engine_frame, int32_t phase)
{
    // Frame 123456 gives {3456, phase}; a negative frame stays negative under %.
    return {engine_frame % 10000, phase};
}

namespace {

void keep_music_in_step(Sound& music)
{
    // While the GUI freezes time the track is muted, but the drift check below still runs.
    music.set_volume(g_engine->gui->time_frozen ? 0.0f : 1.0f);
    const double playback = music.get_playback_time();
    if (const std::optional<float> target = seek_target(playback, g_engine->time, music.length))
        music.seek(*target, 0);
}

// This runs every frame from loop_scene; the GUI is given pointers into Params and the camera, so
// edits land directly in those fields.
void register_params(Params& p)
{
    DebugGui& gui = *g_engine->gui;
    Camera& camera = *g_engine->camera;
    const ParamOptions plain;
    const ParamOptions colour = demo::colour_param_options();
    gui.add_vec2("sun dir", &p.sun_dir, plain);
    gui.add_float("sun intensity", &p.sun_intensity, plain);
    gui.add_float("cloud density", &p.cloud_density, plain);
    gui.add_float("taa jitt", &camera.jitter_base, plain);
    gui.add_vec3("cloud colour", &p.cloud_colour, colour);
    gui.add_vec3("sun colour", &p.sun_colour, colour);
    gui.add_float("fov", &camera.fov, plain);
    gui.add_float("hyper", &p.hyper, plain);
}

// The scene's own units 1 to 5, as textures and as images; volumes are bound layered so every
// slice of them is reachable.
void bind_unit(uint32_t unit, const Texture& texture)
{
    // The same unit number is used for the texture unit and for the image unit.
    glBindTextureUnit(unit, texture.id);
    bind_image_unit(unit, &texture);
}

struct Phase {
    const char* marker;
    int32_t number;
    bool volume; // over the voxel volumes, else over the screen images
};

// The phases run in table order, 3 then 0, 1 and 2. Volume phases cover the whole voxel volume;
// the others cover the render image's width and height.
constexpr Phase phases[] = {
    {"compute 3", 3, true},
    {"compute 0", 0, true},
    {"compute 1", 1, false},
    {"compute 2", 2, false},
};

} // namespace

void Scene::init_scene()
{
    clean_dbg_program = demo::clean_dbg_program();
    hdri = demo::image_texture("src/assets/hdri/aristea_wreck_puresky_4k.hdr");
    image_a = demo::screen_texture_framebuffer(GL_R11F_G11F_B10F, GL_READ_WRITE);
    image_b = demo::screen_texture_framebuffer(GL_R11F_G11F_B10F, GL_READ_WRITE);
    vox_program = demo::compute_program("scene_vaskoren_2024_b/vox.comp");
    render_noise_program = demo::compute_program("scene_vaskoren_2024_b/render_noise.comp");
    render_program = demo::fullscreen_program("scene_vaskoren_2024_b/render.frag");
    post_program = demo::fullscreen_program("scene_vaskoren_2024_b/post.frag");
    vox_a = demo::volume_texture(volume_size, volume_size, volume_size, GL_R11F_G11F_B10F, GL_READ_WRITE);
    // vox_b, vox_c and noise_volume are copies of vox_a, so all four have the 256^3 size and
    // vox_a's format.
    vox_b = vox_a->clone();
    vox_c = vox_a->clone();
    noise_volume = vox_a->clone();
    blue_noise = demo::blue_noise_texture();
}

void Scene::loop_scene(std::source_location where)
{
    // The audio library is handed an absolute path; an earlier start's track is stopped and released.
    demo::reinitialise_block(
        [this] { music = demo::restart_music(music, std::filesystem::absolute(music_file).string().c_str()); },
        where);
    demo::clean_debug_texture(*clean_dbg_program, *dbg_tex);
    DebugGui& gui = *g_engine->gui;
    gui.show_vec2("mouse ndc", g_engine->input->mouse_ndc);
    gui.show_float("audio pos", music->get_playback_time());
    gui.show_float("engine time", static_cast<float>(g_engine->time));
    keep_music_in_step(*music);
    Engine::profile_marker(g_engine, "frame_start");
    // Orders all earlier shader writes before any reads in this frame.
    glMemoryBarrier(GL_ALL_BARRIER_BITS);
    register_params(params);

    // The first front attachment of each framebuffer is the colour texture that the shaders use as
    // an image.
    Texture* render_image = image_a->front_attachments.items[0];
    Texture* out_image = image_b->front_attachments.items[0];
    const Texture* units[] = {vox_a, vox_b, vox_c, render_image, out_image};
    // units[unit - 1] pairs unit 1 with vox_a and so on up to unit 5 with out_image.
    for (uint32_t unit = 1; unit <= 5; ++unit)
        bind_unit(unit, *units[unit - 1]);

    gui.add_int("reset", &params.reset, ParamOptions{});
    if (params.reset != 0) {
        // The field is set back to 0 first, so one nonzero value clears the volumes for a single
        // frame only.
        params.reset = 0;
        vox_a->clear();
        vox_b->clear();
        vox_c->clear();
    }
    demo::disable_cull_and_depth();

    ShaderProgram& program = *vox_program;
    program.use();
    // The images are the scene's units 1 to 5, bound above; the same volumes are also read through
    // filtering samplers: a name is either an image or a sampler.
    program.set_texture("vox_smp", vox_a);
    program.set_texture("vox_smpc", vox_c);
    program.set_vec2("sun_dir", params.sun_dir.x, params.sun_dir.y);
    program.set_float("sun_intensity", params.sun_intensity);
    program.set_float("ti", static_cast<float>(g_engine->time));

    for (const Phase& phase : phases) {
        Engine::profile_marker(g_engine, phase.marker);
        const ivec2 fi = frame_index(g_engine->frame, phase.number);
        program.set_ivec2("fi", fi.x, fi.y);
        if (phase.volume)
            program.dispatch(vox_a->width, vox_a->height, vox_a->depth, true);
        else
            program.dispatch(render_image->width, render_image->height, 1, true);
        // Each phase reads what the one before stored through images.
        demo::issue_barrier(demo::PassBarrier::texture);
    }

    Engine::profile_marker(g_engine, "render");
    Engine::profile_marker(g_engine, "post");
    // image_b's colour texture is out_image, bound to unit 5, and it is the only image copied to
    // the screen; no filtering is applied.
    image_b->blit_to(*g_engine->screen_framebuffer, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    demo::mark_frame_end();
}

} // namespace cloud_music
