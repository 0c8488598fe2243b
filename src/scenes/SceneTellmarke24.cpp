/*
 * Plays a sequence of full-screen sections timed to a music track. `init` makes the window-sized
 * "main" target, the 18 by 10 integer "names" target and one program per section. When
 * `engine->reinit` is set, `loop` first redraws the names bitmap and restarts the track. It then
 * turns the clock's seconds into beats, picks the section for that beat and draws it into "main".
 * A post pass composites "main" and "names" into the window. `DemoClock` keeps time moving from
 * the last music position whenever the track is not playing.
 */
#include "scenes/SceneTellmarke24.h"

#include "engine/Engine.h"
#include "engine/Input.h"
#include "engine/WAlloc.h"
#include "engine/audio/Sound.h"
#include "engine/sequencer/DebugGui.h"
#include "gl/Framebuffer.h"
#include "gl/ShaderProgram.h"
#include "gl/Texture.h"
#include "scenes/DemoScene.h"

#include <GL/glew.h>

namespace tellmarke24 {

Texture* blue_noise = nullptr;
Framebuffer* main_target = nullptr;
Framebuffer* names_target = nullptr;
std::array<ShaderProgram*, section_count> section_programs = {};
ShaderProgram* name_writer = nullptr;
ShaderProgram* post_program = nullptr;
ShaderProgram* thing_program = nullptr;
Sound* music = nullptr;
DemoClock demo_clock;
vec3 bg_col = {1.0f, 0.996f, 0.93f};
vec3 main_col = {0.005f, 0.007f, 0.151f};
vec3 highlight_col = {0.936f, 0.098f, 0.42f};
vec3 silent_col = {0.627f, 0.884f, 0.731f};

// Returns the index of the first bound above `beat`. Beat 100 falls under 128, giving index 2;
// anything below 64, negative beats included, gives 0; beat 224 and above gives `bubble`.
Section section_at(double beat)
{
    constexpr double upper_bounds[] = {64.0, 96.0, 128.0, 160.0, 224.0};
    for (int32_t i = 0; i < 5; ++i)
        if (beat < upper_bounds[i])
            return static_cast<Section>(i);
    return bubble;
}

// While the track plays, the pair of music position and engine time is stored. Otherwise time runs
// on from that pair by engine time alone. For example, a last pair of 30.0 and 31.5 with engine
// time now 33.0 gives 31.5.
double DemoClock::seconds(bool music_playing, double music_position, double engine_time)
{
    if (music_playing) {
        music_seconds = music_position;
        engine_seconds = engine_time;
        return music_position;
    }
    return music_seconds + (engine_time - engine_seconds);
}

} // namespace tellmarke24

namespace {

using namespace tellmarke24;

// Depth 1 and read-write image access. The other fields keep whatever `TextureDesc` gives by
// default.
TextureDesc target_texture_desc(int32_t width, int32_t height, uint32_t internal_format)
{
    TextureDesc desc;
    desc.width = width;
    desc.height = height;
    desc.depth = 1;
    desc.internal_format = internal_format;
    desc.image_access = GL_READ_WRITE;
    return desc;
}

// One colour texture from the pool, not flipped by the engine.
Framebuffer* make_target(int32_t width, int32_t height, uint32_t internal_format, const char* name)
{
    FramebufferDesc desc;
    desc.attachments = single_attachment(target_texture_desc(width, height, internal_format));
    desc.name = name;
    return new Framebuffer(desc);
}

// Draws the names bitmap and starts the track from the beginning. A track from an earlier start is
// stopped and released first, so two never play at once and no voices are held by a dead track.
void reinitialise()
{
    // The bitmap is drawn only here, so it changes once per reinit rather than every frame.
    names_target->bind();
    names_target->clear(0.0f, 0.0f, 0.0f, 0.0f);
    name_writer->use();
    demo::draw_fullscreen();

    // The old track is stopped before the new one starts, but it is deleted only after the new one
    // exists.
    Sound* previous = music;
    if (previous)
        previous->stop(-1);
    music = new Sound(g_engine->audio, "src/assets/sounds/music/dnb_peak-hour.mp3", SoundOptions{});
    delete previous;
    music->play(SoundPlayParams{.voice = -1, .volume = -1.0f, .position = {}, .has_position = false});
    music->set_volume(1.0f);
    // Cleared so the next frame does not redraw the bitmap and restart the music again.
    g_engine->reinit = 0;
}

} // namespace

void VarsTellmarke24::init()
{
    blue_noise = demo::blue_noise_texture();
    // Sized to the window as it is at `init`.
    main_target = make_target(static_cast<int32_t>(g_engine->width), static_cast<int32_t>(g_engine->height),
                              GL_RGBA32F, "main");
    // At 18 by 10 with signed integer texels, this holds the names bitmap drawn by `name_writer`.
    names_target = make_target(18, 10, GL_R32I, "names");

    section_programs[arrows] = demo::fullscreen_program("scene_tellmarke24/arrows.frag");
    section_programs[rotate_thicc] = demo::fullscreen_program("scene_tellmarke24/rotate-thicc.frag");
    section_programs[fontxor] = demo::fullscreen_program("scene_tellmarke24/fontxor.frag");
    section_programs[asym] = demo::fullscreen_program("scene_tellmarke24/asym.frag");
    name_writer = demo::fullscreen_program("scene_tellmarke24/name_writer.frag");
    section_programs[glass] = demo::fullscreen_program("scene_tellmarke24/glass.frag");
    section_programs[bubble] = demo::fullscreen_program("scene_tellmarke24/bubble.frag");
    post_program = demo::fullscreen_program("scene_tellmarke24/post.frag");
    thing_program = demo::raster_program("thing.vert", "thing.frag");
}

void VarsTellmarke24::loop()
{
    Engine* engine = g_engine;
    Engine::profile_marker(engine, "start");
    if (engine->reinit)
        reinitialise();
    // Taken before the clock update. `u_t` gets the music's own time, while the section choice
    // goes through `demo_clock`.
    const float t = music->get_playback_time();

    const ParamOptions colour = demo::colour_param_options();
    DebugGui& gui = *engine->gui;
    gui.add_vec3("bg_col", &bg_col, colour);
    gui.add_vec3("main_col", &main_col, colour);
    gui.add_vec3("highlight_col", &highlight_col, colour);
    gui.add_vec3("silent_col", &silent_col, colour);

    Engine::profile_marker(engine, "main");
    main_target->bind();
    main_target->clear(0.0f, 0.0f, 0.0f, 0.0f);
    // The section follows the music, as the pictures do through "u_t": the engine clock loses time
    // on every slow frame, the music does not.
    const double beat = demo_clock.seconds(music->is_playing(0), t, engine->time) / (60.0 / bpm);
    const Section section = section_at(beat);
    ShaderProgram* program = section_programs[section];
    program->use();
    program->set_float("u_t", t);
    program->set_float("u_bpm", static_cast<float>(bpm));
    program->set_vec3("bg_col", bg_col.x, bg_col.y, bg_col.z);
    program->set_vec3("main_col", main_col.x, main_col.y, main_col.z);
    program->set_vec3("silent_col", silent_col.x, silent_col.y, silent_col.z);
    program->set_vec3("hl_col", highlight_col.x, highlight_col.y, highlight_col.z);
    // Only the glass section samples the names bitmap.
    if (section == glass)
        program->set_texture("tex", names_target->current_texture(0));
    demo::draw_fullscreen();

    Engine::profile_marker(engine, "post");
    engine->screen_framebuffer->bind();
    engine->screen_framebuffer->clear(0.0f, 0.0f, 0.0f, 0.0f);
    post_program->use();
    // "main" is sampled through its front attachment and the names target through its current
    // side.
    post_program->set_texture("tex_render", main_target->front_attachments.items[0]);
    post_program->set_texture("tex", names_target->current_texture(0));
    demo::draw_fullscreen();

    // Escape asks the gui to quit; this frame still finishes.
    if (engine->input->key(VK_ESCAPE).pressed)
        engine->gui->quit = 1;
    Engine::profile_marker(engine, "end");
}
