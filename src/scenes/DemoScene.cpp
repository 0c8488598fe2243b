/*
 * Implements the shared scene building blocks: factories that wrap the engine's texture pool and
 * the buffer, framebuffer and shader constructors, pass helpers that bind, clear, draw, dispatch
 * and fence GL work, the per-frame markers, the music restart, the accumulation reset and the test
 * timeline. Textures come from the engine pool; buffers, framebuffers, programs and their new
 * shader stages are made with new and handed to the caller. Every function reads the global
 * engine, so the engine must be set up and its GL context current before any of them runs.
 */
#include "scenes/DemoScene.h"

#include "engine/Camera.h"
#include "engine/Input.h"
#include "engine/WAlloc.h"
#include "engine/audio/Sound.h"
#include "engine/sequencer/DebugGui.h"
#include "engine/sequencer/TimelineLane.h"
#include "gl/Framebuffer.h"
#include "gl/GpuBuffer.h"
#include "gl/Shader.h"
#include "gl/ShaderProgram.h"
#include "gl/ShaderRegistry.h"
#include "gl/Texture.h"

#include <utility>

namespace demo {

Texture* screen_texture(uint32_t internal_format, int32_t image_access, std::string name)
{
    // The render size is read at the time of the call, and a depth of 1 keeps the texture
    // two-dimensional.
    return volume_texture(static_cast<int32_t>(g_engine->width), static_cast<int32_t>(g_engine->height), 1,
                          internal_format, image_access, std::move(name));
}

Texture* volume_texture(int32_t width, int32_t height, int32_t depth, uint32_t internal_format,
                        int32_t image_access, std::string name)
{
    TextureDesc desc;
    desc.width = width;
    desc.height = height;
    desc.depth = depth;
    desc.internal_format = internal_format;
    desc.image_access = image_access;
    desc.name = std::move(name);
    // The pool returns a handle, and only its element pointer is passed on; the texture itself
    // stays in the pool.
    return g_engine->textures->create(desc).element;
}

Texture* image_texture(const std::string& path)
{
    return g_engine->textures->create(path).element;
}

Texture* blue_noise_texture()
{
    return image_texture(blue_noise_path);
}

GpuBuffer* storage_buffer(uint32_t size, std::string name, bool mapped)
{
    GpuBufferDesc desc;
    desc.size = size;
    // One flag drives both settings: a mapped buffer gets immutable storage with write mapping,
    // while an unmapped one gets neither and is updated by uploads.
    desc.static_storage = mapped;
    desc.map_write = mapped;
    desc.gpu_read = true;
    desc.gpu_write = true;
    desc.name = std::move(name);
    return new GpuBuffer(desc);
}

Framebuffer* scene_framebuffer(const SceneFramebufferDesc& desc)
{
    FramebufferDesc fb;
    fb.attachments.count = static_cast<int32_t>(desc.colour.size());
    // The pointers are copied in list order, so attachment i is desc.colour[i]; an empty list
    // gives a zero-length array and a count of 0, and the array goes to the Framebuffer with the
    // moved desc.
    fb.attachments.items = new Texture*[desc.colour.size()];
    for (size_t i = 0; i < desc.colour.size(); ++i)
        fb.attachments.items[i] = desc.colour[i];
    fb.depth = desc.depth;
    fb.ping_pong = desc.ping_pong;
    fb.auto_swap = desc.auto_swap;
    fb.name = desc.name;
    return new Framebuffer(std::move(fb));
}

Framebuffer* screen_texture_framebuffer(uint32_t internal_format, int32_t image_access, std::string name,
                                       std::string texture_name, bool ping_pong, bool auto_swap)
{
    // The one-element array lives only until this call returns, which is enough because
    // scene_framebuffer copies its pointers into an array of its own.
    Texture* colour[] = {screen_texture(internal_format, image_access, std::move(texture_name))};
    return scene_framebuffer(
        {.colour = colour, .ping_pong = ping_pong, .auto_swap = auto_swap, .name = std::move(name)});
}

Framebuffer* main_framebuffer(uint32_t internal_format, bool ping_pong, bool auto_swap)
{
    // The texture name is left empty, and the access is fixed to GL_READ_WRITE.
    return screen_texture_framebuffer(internal_format, GL_READ_WRITE, "main", {}, ping_pong, auto_swap);
}

ShaderProgram* fullscreen_program(const char* fragment_path)
{
    // The vertex stage is the engine's shared one rather than a new Shader, so only the fragment
    // stage is made here; the last two stage slots stay null.
    return new ShaderProgram(
        {g_engine->fullscreen_vertex_shader, new Shader(fragment_path, ShaderDefines()), nullptr, nullptr}, false);
}

ShaderProgram* raster_program(const char* vertex_path, const char* fragment_path)
{
    return new ShaderProgram(
        {new Shader(vertex_path, ShaderDefines()), new Shader(fragment_path, ShaderDefines()), nullptr, nullptr}, false);
}

ShaderProgram* compute_program(const char* compute_path)
{
    // The compute stage goes in the first slot, the one the other factories fill with a vertex
    // stage.
    return new ShaderProgram({new Shader(compute_path, ShaderDefines()), nullptr, nullptr, nullptr}, false);
}

ShaderProgram* clean_dbg_program()
{
    return compute_program("engine/clean_dbg.comp");
}

void begin_fullscreen_pass(const char* name, const Framebuffer& target, ShaderProgram& program)
{
    if (name)
        Engine::profile_marker(g_engine, name);
    // The target is bound before its clear and before the program is used, so the draw that
    // follows lands in it with its colour already zeroed.
    target.bind();
    target.clear(0.0f, 0.0f, 0.0f, 0.0f);
    program.use();
}

void draw_fullscreen()
{
    // Six vertices make two triangles of three; no vertex data is read, because the vertex stage
    // builds each position from the vertex index.
    glDrawArrays(GL_TRIANGLES, 0, 6);
}

void issue_barrier(PassBarrier barrier)
{
    // With none, no barrier is issued at all; with memory, only the full memory barrier; with
    // texture, both calls.
    if (barrier == PassBarrier::none)
        return;
    glMemoryBarrier(GL_ALL_BARRIER_BITS);
    if (barrier == PassBarrier::texture)
        glTextureBarrier();
}

void blit_to_window(const Framebuffer& last)
{
    // Both barriers come first so that every earlier image store and framebuffer write is visible
    // to the copy, which takes colour only with nearest filtering.
    glMemoryBarrier(GL_ALL_BARRIER_BITS);
    glTextureBarrier();
    last.blit_to(*g_engine->screen_framebuffer, GL_COLOR_BUFFER_BIT, GL_NEAREST);
}

void clean_debug_texture(ShaderProgram& clean_program, const Texture& dbg_tex)
{
    Engine::profile_marker(g_engine, "clean dbg");
    clean_program.use();
    // A single work group runs, and the barrier after it orders that group's writes before the
    // texture is zeroed.
    clean_program.dispatch(1, 1, 1, true);
    glMemoryBarrier(GL_ALL_BARRIER_BITS);
    dbg_tex.clear();
}

void set_frame_state()
{
    glDisable(GL_BLEND);
    // The far plane is set anew each frame, so any other change made to it does not last past the
    // next frame.
    g_engine->camera->far = scene_far_plane;
}

void mark_frame_start()
{
    g_engine->gui->show_vec2("mouse ndc", g_engine->input->mouse_ndc);
    Engine::profile_marker(g_engine, "frame_start");
    glMemoryBarrier(GL_ALL_BARRIER_BITS);
}

void disable_cull_and_depth()
{
    glDisable(GL_CULL_FACE);
    glDisable(GL_DEPTH_TEST);
}

void mark_frame_end()
{
    Engine::profile_marker(g_engine, "frame_end");
}

ParamOptions colour_param_options()
{
    ParamOptions options;
    options.colour = true;
    return options;
}

Sound* restart_music(Sound* previous, const char* path, Playback playback)
{
    if (previous)
        previous->stop(-1);
    // Deleting a null pointer does nothing, so the first start needs no special case.
    delete previous;
    Sound* music = new Sound(g_engine->audio, path, SoundOptions{});
    // Only looping playback changes the sound; once keeps the sound's default.
    if (playback == Playback::looping)
        music->set_looping(true);
    music->play(SoundPlayParams{.voice = -1, .volume = -1.0f, .position = {}, .has_position = false});
    return music;
}

void restart_music_on_reinit(Sound*& music, const char* path, std::optional<float> volume, Playback playback)
{
    // When the flag is clear the track and its volume are left untouched.
    if (!g_engine->reinit)
        return;
    music = restart_music(music, path, playback);
    // The volume is applied after play has started.
    if (volume)
        music->set_volume(*volume);
    // Clearing the flag means one request restarts the track only once.
    g_engine->reinit = 0;
}

void place_camera_at_start()
{
    // Only the position changes; the camera's orientation stays as it was.
    g_engine->camera->position = {0.062f, 0.0f, 1.181f};
}

bool accumulation_reset_due(bool reset_cam_on_move, bool requested)
{
    // For example, a camera that moved while reset_cam_on_move is off, with no reload and no
    // request, gives false.
    return (g_engine->camera->moved && reset_cam_on_move) || g_engine->shader_registry->reloaded || requested;
}

bool apply_accumulation_reset(const AccumulationReset& reset, int32_t& frame_counter)
{
    if (!accumulation_reset_due(reset.reset_cam_on_move, reset.requested))
        return false;
    // Each side is cleared on its own, so a target whose two flags are both false is left
    // untouched.
    for (const AccumulationTarget& target : reset.targets) {
        if (target.previous_side)
            target.framebuffer->clear_previous(0.0f, 0.0f, 0.0f, 0.0f);
        if (target.current_side)
            target.framebuffer->clear(0.0f, 0.0f, 0.0f, 0.0f);
    }
    // The counter changes only when a reset happens; ReservoirRenderer, for example, passes 1.
    frame_counter = reset.counter_value;
    return true;
}

namespace {

// A lane the timeline refused (it was full) takes no curves; its handles stay empty.
template <size_t N>
std::array<CurveRef, N> add_curves(TimelineLane* lane, const std::array<const char*, N>& names)
{
    std::array<CurveRef, N> curves;
    if (!lane)
        return curves;
    for (size_t i = 0; i < N; ++i)
        curves[i] = lane->add_curve(names[i]);
    return curves;
}

} // namespace

TestTimeline add_test_timeline(TimelineSequence& timeline, bool with_aaaa, const std::filesystem::path& folder)
{
    TestTimeline test;
    test.amogus = timeline.add_lane("Amogus");
    test.amogus_curves = add_curves<4>(test.amogus, {"asdg", "gdsfgd", "gasdgsdd", "fdddd"});
    test.agoomba = timeline.add_lane("Agoomba");
    // Without aaaa only the first handle is filled, and agoomba_curves[1] stays default.
    if (with_aaaa)
        test.agoomba_curves = add_curves<2>(test.agoomba, {"dg023512", "aaaa"});
    else
        test.agoomba_curves[0] = add_curves<1>(test.agoomba, {"dg023512"})[0];
    test.blorgus = timeline.add_lane("Blorgus");
    test.blorgus_curve = add_curves<1>(test.blorgus, {"tgdsgg"})[0];
    test.blorba = timeline.add_lane("Blorba");
    test.blorba_curve = add_curves<1>(test.blorba, {"339kfawsdthj"})[0];
    // The load runs last, after every lane and curve has been added, and its result is kept in
    // load.
    test.load = timeline.load(test_timeline_file, folder);
    return test;
}

} // namespace demo
