// The music-synchronised cloud scenes: one compute program run in four phases per frame over three
// 256^3 voxel volumes and two screen images while a looping track plays, kept in step with the
// engine clock. `VarsVaskoren2025` and `VarsVaskoren2024B` are this scene under two names; each
// derives from `cloud_music::Scene` and forwards `init` and `loop` here.
#pragma once

#include "engine/Math.h"

#include <cstdint>
#include <optional>
#include <source_location>

struct Framebuffer;
struct ShaderProgram;
struct Sound;
struct Texture;

namespace cloud_music {

inline constexpr const char* music_file = "src/assets/sounds/music/cloud_drift.ogg";
inline constexpr int32_t volume_size = 256;
// The track and the picture drift apart by more than this before the track is moved.
inline constexpr double max_drift = 0.5;

// Where to seek the track, or nothing: `playback` is the track's position, `engine_time` the
// engine clock, `track_length` the track's length in seconds (0: unknown, no wrapping). The clock
// is compared within the looping track (time modulo the length), and the drift is measured the
// short way round the loop, so a track just past its loop point is not seeked back.
std::optional<float> seek_target(double playback, double engine_time, double track_length);

// The "fi" pair of a phase: the engine frame modulo 10000, then the phase number.
ivec2 frame_index(int32_t engine_frame, int32_t phase);

struct Params {
    vec2 sun_dir{0.0f, 0.0f};
    float sun_intensity = 1.0f;
    float cloud_density = 1.0f;
    vec3 cloud_colour{1.0f, 1.0f, 1.0f};
    vec3 sun_colour{1.0f, 1.0f, 1.0f};
    float hyper = 0.0f;
    int32_t reset = 0; // not 0: the voxel volumes are cleared this frame
};

struct Scene {
    Sound* music = nullptr;
    Texture* dbg_tex = nullptr;
    Texture* noise_volume = nullptr;
    Texture* vox_a = nullptr;
    Texture* vox_b = nullptr;
    Texture* vox_c = nullptr;
    Texture* blue_noise = nullptr;
    Texture* hdri = nullptr;
    Framebuffer* image_a = nullptr;
    Framebuffer* image_b = nullptr;
    ShaderProgram* render_noise_program = nullptr;
    ShaderProgram* vox_program = nullptr;
    ShaderProgram* render_program = nullptr;
    ShaderProgram* post_program = nullptr;
    ShaderProgram* clean_dbg_program = nullptr;
    // Each twin has its own values; kept with the scene so a caller can change them between frames.
    Params params;

    void init_scene();
    // `where` is the twin's own source line, named by the re-initialise statement.
    void loop_scene(std::source_location where);
};

} // namespace cloud_music
