// Building blocks shared by the demo scenes: the textures, framebuffers and programs a scene makes in
// `init`, the passes it runs in `loop`, the per-frame state and markers around them, the
// re-initialise block, the accumulation reset and the test timeline. Everything made here lives in
// the engine's pools or is made with new; the scene keeps the pointers. The program starts a scene
// once; the scenes that tests start again in one process (AbstractExpressionism, Bruh, Cat, Exegfx,
// Opflow) free in `init` what they made with new before (`release_programs`).
// Main thread only, with the engine's GL context current.
#pragma once

#include "engine/Engine.h"
#include "engine/Logger.h"
#include "engine/sequencer/DebugGui.h"
#include "engine/sequencer/CurveRef.h"
#include "engine/sequencer/TimelineSequence.h"
#include "gl/ShaderProgram.h"

#include <GL/glew.h>
#include <array>
#include <concepts>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <source_location>
#include <span>
#include <string>

struct Framebuffer;
struct GpuBuffer;
struct Sound;
struct Texture;
struct TimelineLane;

namespace demo {

inline constexpr const char* blue_noise_path = "src/assets/images/blue_noise_64_64_RGBA.png";
inline constexpr const char* test_timeline_file = "bruh_timeline.json";
inline constexpr float scene_far_plane = 200.0f;
// The 115 bpm loop of the composite, raymarch and stippling scenes.
inline constexpr const char* pommvet_music = "src/assets/sounds/music/pommvet.wav";

// A pool texture of the render size (`Engine::width` x `Engine::height`), zeroed.
Texture* screen_texture(uint32_t internal_format, int32_t image_access, std::string name = {});
// The same with an explicit size; a depth above 1 makes a 3D texture.
Texture* volume_texture(int32_t width, int32_t height, int32_t depth, uint32_t internal_format,
                        int32_t image_access, std::string name = {});
// A pool texture read from an image file (a missing file leaves the 1 x 1 placeholder, logged).
Texture* image_texture(const std::string& path);
Texture* blue_noise_texture();

// A buffer that shaders read and write. `mapped`: immutable storage the CPU may map for writing;
// otherwise storage that uploads update.
GpuBuffer* storage_buffer(uint32_t size, std::string name, bool mapped = true);

// Colour attachments in list order; an empty name becomes "FB Unnamed".
struct SceneFramebufferDesc {
    std::span<Texture* const> colour;
    Texture* depth = nullptr;
    bool ping_pong = false;
    bool auto_swap = true;
    std::string name;
};
Framebuffer* scene_framebuffer(const SceneFramebufferDesc& desc);
// A framebuffer of one screen texture of `internal_format` and `image_access`, the texture named
// `texture_name`.
Framebuffer* screen_texture_framebuffer(uint32_t internal_format, int32_t image_access, std::string name = {},
                                       std::string texture_name = {}, bool ping_pong = false, bool auto_swap = true);
// "main": one screen texture of `internal_format` with GL_READ_WRITE access.
Framebuffer* main_framebuffer(uint32_t internal_format = GL_RGBA32F, bool ping_pong = false, bool auto_swap = true);

// The engine's full-screen vertex stage with the fragment file at `fragment_path`.
ShaderProgram* fullscreen_program(const char* fragment_path);
// A vertex and a fragment stage from the files at the two paths.
ShaderProgram* raster_program(const char* vertex_path, const char* fragment_path);
// One compute stage from the ".comp" file at `compute_path`.
ShaderProgram* compute_program(const char* compute_path);
// The scene's own copy of the debug-texture clean program.
ShaderProgram* clean_dbg_program();
// Frees each program an earlier start of the scene made and nulls its pointer; null ones are skipped.
template <std::same_as<ShaderProgram*>... Programs>
void release_programs(Programs&... programs)
{
    (release_program(programs), ...);
}

// Binds and clears `target` (depth to 1 and stencil to 0 when it has a depth texture), then uses
// the program. `name` may be null: no marker.
void begin_fullscreen_pass(const char* name, const Framebuffer& target, ShaderProgram& program);
// The two triangles the full-screen vertex stage makes from the vertex index.
void draw_fullscreen();

template <typename SetUniforms>
void fullscreen_pass(const char* name, const Framebuffer& target, ShaderProgram& program, SetUniforms&& uniforms)
{
    begin_fullscreen_pass(name, target, program);
    uniforms(program);
    draw_fullscreen();
}

// What follows a compute pass. `texture` also issues the memory barrier: glTextureBarrier alone
// does not order image stores before later reads.
enum class PassBarrier { none, memory, texture };

// Thread counts; each is rounded up to whole work groups of the program (a z of 0 or 1 is one layer).
struct Threads {
    int32_t x = 1;
    int32_t y = 1;
    int32_t z = 1;
};

void issue_barrier(PassBarrier barrier);

template <typename SetUniforms>
void compute_pass(const char* name, ShaderProgram& program, Threads threads, PassBarrier barrier,
                  SetUniforms&& uniforms)
{
    Engine::profile_marker(g_engine, name);
    program.use();
    uniforms(program);
    program.dispatch(threads.x, threads.y, threads.z, true);
    issue_barrier(barrier);
}

// Copies `last` into the window after every earlier image and framebuffer write.
void blit_to_window(const Framebuffer& last);

// One work group of the scene's clean program, a full barrier, then every texel of `dbg_tex` zero.
void clean_debug_texture(ShaderProgram& clean_program, const Texture& dbg_tex);

// Start of a frame drawn through the scene's own framebuffers: blending off, far plane 200.
void set_frame_state();
// Watch value "mouse ndc", marker "frame_start", then a full barrier.
void mark_frame_start();
void disable_cull_and_depth();
void mark_frame_end();

// When `Engine::reinit` is set: logs "-- RE-INITIALIZING -- " from the caller's file and line, runs
// the scene's own re-initialisation and clears the flag. True when it ran.
template <typename Reinitialise>
bool reinitialise_block(Reinitialise&& reinitialise, std::source_location where = std::source_location::current())
{
    if (!g_engine->reinit)
        return false;
    g_logger->info(static_cast<int>(where.line()), where.file_name(), "-- RE-INITIALIZING -- ");
    reinitialise();
    g_engine->reinit = 0;
    return true;
}

enum class Playback { looping, once };

// Stops and releases the track an earlier re-initialisation started (null for none), then plays the
// file at `path` from its start on the mixer's first group. Two tracks never play at once.
Sound* restart_music(Sound* previous, const char* path, Playback playback = Playback::looping);

// The re-initialise block of the scenes whose only re-initialisation is their music: when
// `Engine::reinit` is set, restarts the track (then sets `volume` when one is given) and clears the
// flag, logging nothing.
void restart_music_on_reinit(Sound*& music, const char* path, std::optional<float> volume = std::nullopt,
                             Playback playback = Playback::looping);

// Registration options of a three-float colour parameter: the defaults with the colour flag on.
ParamOptions colour_param_options();

// Where the scenes that place the camera put it on re-initialisation.
void place_camera_at_start();

// One framebuffer whose accumulated result a reset throws away, on the sides listed.
struct AccumulationTarget {
    Framebuffer* framebuffer = nullptr;
    bool previous_side = false; // last frame's result (`Framebuffer::clear_previous`)
    bool current_side = false;  // the side about to be drawn (`Framebuffer::clear`)
};

struct AccumulationReset {
    bool reset_cam_on_move = false; // the scene's "reset cam on move" parameter
    bool requested = false;         // the scene's own reset request
    std::span<const AccumulationTarget> targets;
    int32_t counter_value = 0; // the frame counter after a reset
};

// Due when the camera moved with "reset cam on move" on, shaders were reloaded this frame, or the
// scene asked for it.
bool accumulation_reset_due(bool reset_cam_on_move, bool requested);
// When due: clears the targets to zero on their sides and sets the counter. True when it reset.
bool apply_accumulation_reset(const AccumulationReset& reset, int32_t& frame_counter);

// The lanes and curves of the test timeline, kept by the scene for the whole run.
struct TestTimeline {
    TimelineLane* amogus = nullptr;
    TimelineLane* agoomba = nullptr;
    TimelineLane* blorgus = nullptr;
    TimelineLane* blorba = nullptr;
    std::array<CurveRef, 4> amogus_curves;
    std::array<CurveRef, 2> agoomba_curves; // the second only with `with_aaaa`
    CurveRef blorgus_curve;
    CurveRef blorba_curve;
    TimelineLoad load = TimelineLoad::missing;
};

// Adds the lanes and curves to `timeline`, then loads "bruh_timeline.json" from the timeline folder.
TestTimeline add_test_timeline(TimelineSequence& timeline, bool with_aaaa,
                               const std::filesystem::path& folder = "src/assets/timelines/");

} // namespace demo
