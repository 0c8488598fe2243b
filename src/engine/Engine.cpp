/*
 * Constructs the engine and runs its frame loop. The constructor sets g_engine before anything
 * else is made, so code reached from it can already use the global. It then takes the resolution
 * from the options or the picker and creates the window, shaders, camera, per-frame buffers,
 * drawers and audio mixer. Each frame runs update (time, window messages, GUI, mouse, camera,
 * frame data upload), then the scene's loop unless paused, then end_frame. end_frame clears
 * per-frame state, destroys deferred entities, reloads the scene when asked and applies pause
 * requests. The window buffers are swapped afterwards unless paused.
 */
#include "engine/Engine.h"

#include "engine/Camera.h"
#include "engine/FrameData.h"
#include "engine/Input.h"
#include "engine/Light.h"
#include "engine/MdiBuffers.h"
#include "engine/ResolutionPicker.h"
#include "engine/WAlloc.h"
#include "engine/WEntity.h"
#include "engine/Window.h"
#include "engine/audio/AudioMixer.h"
#include "engine/model/Model.h"
#include "engine/sequencer/DebugGui.h"
#include "game/TextDrawer.h"
#include "gl/Drawer2D.h"
#include "gl/Drawer3D.h"
#include "gl/Framebuffer.h"
#include "gl/GpuBuffer.h"
#include "gl/Shader.h"
#include "gl/ShaderProgram.h"
#include "gl/ShaderRegistry.h"
#include "gl/Texture.h"
#include "platform/Clock.h"
#include "engine/Vars.h"

#include <GL/glew.h>
#include <algorithm>

Engine* g_engine = nullptr;

namespace {

// The per-frame buffers' CPU copies are written without bounds checks up to these sizes.
constexpr uint32_t shared_buffer_min_bytes = frame_globals_offset + sizeof(FrameGlobals);
// Room for Light::pool_capacity records after the header words, at four bytes each.
constexpr uint32_t light_buffer_min_bytes = light_header_words * 4 + Light::pool_capacity * sizeof(PackedLight);
// The uniform binding covers only the header and the first uniform_light_records records.
constexpr uint32_t light_uniform_block_bytes = light_header_words * 4 + uniform_light_records * sizeof(PackedLight);

} // namespace

Engine::Engine(const EngineOptions& options)
    : clock(options.clock),
      scene_buffer_limit_bytes(options.scene_buffer_limit_bytes),
      model_limits(options.model_limits)
{
    models = WAlloc<Model, 10>::instance();
    textures = WAlloc<Texture, 500>::instance();
    lights = WAlloc<Light, 10000>::instance();
    entity_pool = WAlloc<WEntity, 10000>::instance();
    // Reserved so that appends during a frame do not reallocate until these counts are passed.
    contact_events.reserve(10000);
    pending_destroy.reserve(5000);

    ResolutionChoice choice;
    g_engine = this;
    if (options.resolution) {
        choice = *options.resolution;
        fullscreen = options.fullscreen;
        borderless = options.borderless;
    } else {
        ResolutionPicker picker = run_resolution_picker();
        choice = picker.choice;
        fullscreen = picker.fullscreen;
        borderless = picker.borderless;
    }
    width = static_cast<uint32_t>(choice.width);
    height = static_cast<uint32_t>(choice.height);

    shader_registry = new ShaderRegistry();
    input = new Input();
    gui = new DebugGui();
    window = new Window(*this, options.gl_debug_context);
    // Image rows are tightly packed whatever their width (RGB files of odd widths).
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);

    ShaderDefines shadow_defines;
    shadow_defines.add("SHADOW_MAP", "");
    shadow_fragment_shader = new Shader("engine/passthru.frag", shadow_defines);
    shadow_geometry_shader = new Shader("engine/geom_shader.geom", shadow_defines);
    fullscreen_vertex_shader = new Shader("engine/fullscreen_quad.vert", ShaderDefines());
    clean_dbg_program =
        new ShaderProgram({new Shader("engine/clean_dbg.comp", ShaderDefines()), nullptr, nullptr, nullptr}, false);
    gif_program = new ShaderProgram(
        {fullscreen_vertex_shader, new Shader("engine/gif.frag", ShaderDefines()), nullptr, nullptr}, false);
    gui->init_physics_debug_drawer();

    screen_framebuffer = Framebuffer::make_default();
    camera = new Camera();

    GpuBufferDesc shared_desc;
    // The options may ask for more than the minimum, never less.
    shared_desc.size = std::max(options.shared_buffer_bytes, shared_buffer_min_bytes);
    shared_desc.gpu_read = true;
    shared_desc.name = "Buff shared";
    shared_buffer = new GpuBuffer(shared_desc);
    GpuBufferDesc light_desc;
    light_desc.size = std::max(options.light_buffer_bytes, light_buffer_min_bytes);
    light_desc.gpu_read = true;
    light_desc.name = "Buff lights";
    light_buffer = new GpuBuffer(light_desc);
    // The light buffer is bound at storage point 2 and at uniform point 2; the two binding spaces
    // are separate.
    shared_buffer->bind_storage(0);
    light_buffer->bind_storage(2);
    light_buffer->bind_uniform(2, light_uniform_block_bytes);

    debug_drawer_program.program = new ShaderProgram(
        {new Shader("engine/debug_drawer.comp", ShaderDefines()), nullptr, nullptr, nullptr}, false);
    drawer2d = new Drawer2D();
    drawer3d = new Drawer3D();

    mdi = new MdiBuffers(options.mdi_buffer_bytes);

    // Seeded here so the first frame's dt measures from construction, not from zero.
    last_ticks = clock();

    AudioMixerDesc audio_desc;
    audio_desc.device = options.audio_device;
    audio_desc.max_track_frames = options.max_track_frames;
    // Read on each call, so the mixer follows the camera; the lambda holds this engine, which must
    // outlive the mixer's use of it.
    audio_desc.camera_position = [this] {
        return std::array<float, 3>{camera->position.x, camera->position.y, camera->position.z};
    };
    audio = new AudioMixer(audio_desc);
}

Texture* Engine::create_debug_texture()
{
    TextureDesc desc;
    desc.width = static_cast<int32_t>(width);
    desc.height = static_cast<int32_t>(height);
    desc.depth = 1;
    desc.internal_format = GL_R32UI;
    desc.name = "dbg tex";
    return textures->create(desc).element;
}

void Engine::run(Vars* (*make_scene)(Texture* dbg_tex))
{
    run_loop(*make_scene(create_debug_texture()));
}

void Engine::run_loop(Vars& scene)
{
    start_scene(scene);
    // The body runs once even if quit is already set.
    do {
        draw_frame(scene);
        present_frame();
    } while (!gui->quit);
    shut_down();
}

void Engine::start_scene(Vars& scene)
{
    scene.init();
    audio->set_master_volume(audio->master_volume);
    glDisable(GL_CULL_FACE);
}

void Engine::draw_frame(Vars& scene)
{
    update();
    if (!gui->paused)
        scene.loop();
    end_frame();
}

void Engine::present_frame()
{
    if (!gui->paused)
        window->swap();
}

void Engine::shut_down()
{
    window->destroy();
    audio->device.close();
}

void Engine::tick_time()
{
    int32_t t = clock();
    // clock counts milliseconds, as the division shows: going from 1000 to 1016 gives a raw 0.016
    // s.
    double raw = static_cast<double>(t - last_ticks) / 1000.0;
    raw_dt = raw;
    double d = 0.0;
    if (!gui->paused) {
        frame += 1;
        d = gui->time_frozen ? 0.0 : raw;
    }
    // A 250 ms stall advances time by only 0.1 s. While paused, frame and time stand still; while
    // frozen, the frame advances but dt is 0. raw_dt is kept either way.
    d = std::clamp(d, 0.0, 0.1);
    time += d;
    dt = d;
    last_ticks = t;
    // Minutes times bpm: 30 s at 120 bpm is beat 60.
    gui->beat = (time / 60.0) * static_cast<double>(gui->timeline.bpm);
}

void Engine::update()
{
    tick_time();
    pump_message(*this);
    // Slows the loop while paused, since no scene frame is drawn.
    if (gui->paused)
        platform::sleep_ms(40);
    // Set whether or not the engine is paused; end_frame applies it only when no pause was
    // requested in the same frame.
    if (input->left.pressed)
        gui->resume_requested = 1;
    gui->draw();
    input->update_mouse();
    camera->tick();
    // Runs after camera->tick, so the upload sees this frame's camera.
    upload_frame_data();
}

void Engine::end_frame()
{
    drawer2d->reset();
    drawer3d->reset();
    if (text_drawer)
        text_drawer->reset();
    shader_registry->reloaded = false;
    // Cleared only after the scene loop has read it for this frame.
    camera->moved = 0;
    if (input->key(VK_MENU).down && input->key(VK_F4).pressed)
        gui->quit = 1;
    input->end_frame();
    // Entities queued for destruction during the frame are destroyed only here, after the scene
    // loop, so pointers taken earlier in the frame stay usable until then.
    for (WEntity* entity : pending_destroy)
        destroy_entity(entity);
    pending_destroy.clear();
    const int32_t now = clock();
    // Every used slot up to max_slot is asked, and any model whose take_settled_change(now) is
    // true raises the request.
    for (int32_t slot = 0; slot <= models->max_slot; ++slot)
        if (models->used[slot] && models->storage[slot].take_settled_change(now))
            reload_requested = true;
    // Taken before the reload runs, so a request raised while it runs is kept for the next frame.
    const bool file_changed = reload_requested.exchange(false);
    if (file_changed || reload_pending) {
        // A scene request wins when both are set, and one reload serves both.
        const ReloadCause cause = reload_pending ? ReloadCause::scene_asked : ReloadCause::file_changed;
        reload_pending = false;
        reload_scene(cause);
    }
    // Only ping-pong framebuffers marked auto_swap change sides, and none change while paused.
    if (!gui->paused)
        for (Framebuffer* framebuffer : framebuffers)
            if (framebuffer->ping_pong && framebuffer->auto_swap)
                framebuffer->swap();
    // A pause request beats a resume in the same frame; both are cleared every frame.
    if (gui->pause_requested) {
        window->set_title("--------- PAUSED RENDERING ---------");
        gui->paused = 1;
    } else if (gui->resume_requested) {
        window->set_title("Quorrelstane");
        gui->paused = 0;
    }
    gui->pause_requested = 0;
    gui->resume_requested = 0;
}

void Engine::fail()
{
    // The loop ends after the current frame, and exit_code becomes 1.
    gui->quit = 1;
    exit_code = 1;
}
