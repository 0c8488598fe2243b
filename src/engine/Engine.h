// The single engine object, reached through `g_engine`. Its constructor asks for a resolution,
// opens the window with its GL context and builds every engine-wide object in a fixed order; the
// run loop then drives one scene frame by frame. Nothing it owns is ever destroyed.
#pragma once

#include "engine/ContactEvent.h"
#include "engine/EntityMap.h"
#include "engine/MdiBuffers.h"
#include "engine/PhysicsWorld.h"
#include "engine/ResolutionChoice.h"
#include "engine/model/DecodedModel.h"
#include "platform/AudioDevice.h"
#include "platform/AudioFile.h"
#include "platform/Clock.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

struct AudioMixer;
struct Camera;
struct DebugGui;
struct Drawer2D;
struct Drawer3D;
struct Framebuffer;
struct GpuBuffer;
struct Input;
struct Light;
struct MdiBuffers;
struct Model;
struct Shader;
struct ShaderProgram;
struct ShaderRegistry;
struct TextDrawer;
struct Texture;
struct Vars;
struct WEntity;
struct Window;
template <typename T, int32_t N>
struct WAlloc;

// Who asked for a scene reload: the model's file changed (its watcher), or the scene asked (the game's
// level change). When the file is refused, only a scene's request still rebuilds the scene.
enum class ReloadCause : uint8_t { file_changed, scene_asked };

// The engine's debug-drawing compute program, held by one pointer.
struct DebugDrawerProgram {
    ShaderProgram* program = nullptr;
};

// What a caller may fix instead of the start-up dialog and the process clock.
struct EngineOptions {
    std::optional<ResolutionChoice> resolution; // set: the dialog is skipped
    uint8_t fullscreen = 0;
    uint8_t borderless = 0;
    int32_t (*clock)() = platform::clock_ms;
    bool gl_debug_context = false;
    platform::AudioDeviceDesc audio_device; // the default device, or a loopback a test renders by hand
    // The longest music or sound file decoded, in frames (10 minutes at 48 kHz); a longer one is
    // refused with a line naming it and plays nothing.
    int64_t max_track_frames = platform::default_max_track_frames;
    // Size of each large multi-draw buffer; tests that draw few objects take less than 200 MiB.
    uint32_t mdi_buffer_bytes = MdiBuffers::default_buffer_bytes;
    // Sizes of "Buff shared" and "Buff lights". Smaller ones are raised to what the texture handle
    // table and frame values, and every light of the pool, need.
    uint32_t shared_buffer_bytes = 8'388'608;
    uint32_t light_buffer_bytes = 33'554'432;
    // Largest storage a scene gives a buffer sized for its worst case (the stippling scene's 1 GiB
    // particle buffer, of which its shaders use under 4 MiB). A software rasteriser zero-fills
    // every byte, so a run that needs less than the worst case lowers it.
    uint32_t scene_buffer_limit_bytes = 1u << 30;
    // What a model file may hold; a file past a limit is refused with a line naming it.
    ModelLimits model_limits;
};

struct Engine {
    std::vector<Framebuffer*> framebuffers;
    uint8_t fullscreen = 0;
    uint8_t borderless = 0;
    Camera* camera = nullptr;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t screen_width = 0;
    uint32_t screen_height = 0;
    AudioMixer* audio = nullptr;
    PhysicsWorld physics;
    float ambient_light = 1.0f;
    Window* window = nullptr;
    Framebuffer* screen_framebuffer = nullptr;
    ShaderRegistry* shader_registry = nullptr;
    DebugDrawerProgram debug_drawer_program;
    ShaderProgram* clean_dbg_program = nullptr;
    ShaderProgram* gif_program = nullptr;
    TextDrawer* text_drawer = nullptr;
    Drawer3D* drawer3d = nullptr;
    Drawer2D* drawer2d = nullptr;
    MdiBuffers* mdi = nullptr;
    WAlloc<Model, 10>* models = nullptr;
    WAlloc<Texture, 500>* textures = nullptr;
    WAlloc<Light, 10000>* lights = nullptr;
    WAlloc<WEntity, 10000>* entity_pool = nullptr;
    std::vector<GpuBuffer*> gpu_buffers;
    Model* model = nullptr;
    Input* input = nullptr;
    DebugGui* gui = nullptr;
    Shader* shadow_fragment_shader = nullptr;
    Shader* shadow_geometry_shader = nullptr;
    Shader* fullscreen_vertex_shader = nullptr;
    GpuBuffer* shared_buffer = nullptr;
    GpuBuffer* light_buffer = nullptr;
    bool reload_pending = false;
    BodyEntityMap bodies = make_body_entity_map();
    EntityMap entities = make_entity_map();
    std::vector<WEntity*> pending_destroy;
    std::vector<ContactEvent> contact_events;
    std::atomic<bool> reload_requested = false;
    std::mutex contact_mutex;
    uint32_t next_entity_id = 0;
    uint8_t reinit = 1;
    int32_t last_ticks = 0;
    double time = 0.0;
    double dt = 0.0;
    double raw_dt = 0.0;
    int32_t frame = 0;
    void* gif_module = nullptr;
    void* vlc_module = nullptr;

    // The process clock in milliseconds; a seam so tests can drive the frame clock.
    int32_t (*clock)() = platform::clock_ms;
    // Exit code of the process once the run loop returns: non-zero when it ended on an error.
    int exit_code = 0;
    // From the options: the most a scene's worst-case buffer gets.
    uint32_t scene_buffer_limit_bytes = 1u << 30;
    // From the options: what a model file may hold.
    ModelLimits model_limits;

    explicit Engine(const EngineOptions& options = {});
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // Builds the scene the program entry chose with `make_scene`, handing it "dbg tex", and runs
    // frames until quit; then shuts the engine down.
    void run(Vars* (*make_scene)(Texture* dbg_tex));
    // The same loop over another scene type (tests run small scenes of their own).
    template <typename Scene>
    void run_scene()
    {
        Scene scene;
        scene.dbg_tex = create_debug_texture();
        run_loop(scene);
    }
    void run_loop(Vars& scene);
    Texture* create_debug_texture();

    // The start of a run: the scene's init, the master volume handed to the device, face culling off.
    void start_scene(Vars& scene);
    // One frame of the run loop short of showing it: `update`, the scene's loop unless paused, `end_frame`.
    // The picture stays in the window's back buffer until `present_frame`.
    void draw_frame(Vars& scene);
    // Shows the frame just drawn, unless the engine is paused (a paused frame draws nothing).
    void present_frame();
    // The end of the engine's run: destroys the window and closes the audio device, which finishes
    // its output (a recording device writes its file's final header). The process ends without
    // destructors, so nothing else would close it. Nothing may draw or play afterwards.
    void shut_down();

    void update();
    void end_frame();
    void tick_time();
    // Writes the per-frame globals and the lights into their buffers and uploads both.
    void upload_frame_data();
    // Ends the run after the current frame because of an error: quit, with a non-zero exit code.
    void fail();
    // Takes the entity's body out of the physics world, drops it from both maps and frees its pool
    // slot (no destructor runs). An entity whose slot is no longer in use is left alone.
    void destroy_entity(WEntity* entity);
    // Imports the model's file again; when it imports, throws away every entity, light, shadow map
    // and model-owned texture, builds the model anew from it and sets `reinit`. A refused file is
    // reported in one line and keeps the model as it is: a file change then leaves the running scene
    // alone, while a scene's request still releases entities and lights and sets `reinit`, so the
    // scene rebuilds on the model in memory. Only `end_frame` calls it, on a request.
    void reload_scene(ReloadCause cause);
    // Everything built from the scene file thrown away, and the model emptied for `load`.
    void release_scene();
    // The part of `release_scene` that the scene built: entities, lights and their shadow maps.
    void release_entities_and_lights();

    // Marks a pass for profilers; nothing listens.
    static void profile_marker(Engine* engine, const char* zone) { (void)engine, (void)zone; }
};

extern Engine* g_engine;
