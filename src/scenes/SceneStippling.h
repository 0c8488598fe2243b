// Stipples a picture with 100000 GPU particles that settle where the picture is dark, while a
// per-pixel track of a video's bright parts is accumulated with trails; the post pass draws the
// stipples as ink on paper with the track glowing over them. The one scene that drives the
// post-effect stack. Its state lives at file scope, made once by `init`.
#pragma once

#include "scenes/DemoScene.h"
#include "engine/Vars.h"

#include <cstdint>
#include <string>

struct BoxBlur;
struct Framebuffer;
struct GpuBuffer;
struct PostEffectStack;
struct ShaderProgram;
struct Sound;
struct Texture;
struct VideoPlayer;

struct VarsStippling : Vars {
    void init() override;
    void loop() override;
};

namespace stippling {

inline constexpr uint32_t particles_buffer_bytes = 1u << 30; // "Particles buff B"
inline constexpr uint32_t particles_binding = 12;
inline constexpr int32_t particle_threads = 100000;
inline constexpr int32_t track_iterations = 9;

// Media, relative to the working folder; the scene opens them by absolute path. Tests point them
// elsewhere before `init`.
extern std::string picture_path;
extern std::string video_path;

extern Texture* blue_noise;
extern Texture* source_picture;
extern VideoPlayer* video;
extern Framebuffer* main_target;
extern Framebuffer* track_target; // "vpt fb"
// Without its storage (the memory could not be had) the particle passes do not run.
extern GpuBuffer* particles;
extern BoxBlur* bloom;
extern PostEffectStack* post_stack;
extern demo::TestTimeline timeline;
extern ShaderProgram* default_program; // built; no pass draws with it
extern ShaderProgram* post_program;
extern ShaderProgram* particle_program;
extern ShaderProgram* track_program;
extern Sound* music;

} // namespace stippling
