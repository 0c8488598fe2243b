// The compositing test bench: a raymarched picture, its GIF-like dithered half-size copy, a
// JPEG-like block-compressed copy of that, a GIF animation, a decoded video and a command-driven
// compositor, shown side by side by the post pass. Apart from the members below, the scene's state
// lives at file scope, made once by `init`.
#pragma once

#include "scenes/DemoScene.h"
#include "engine/Vars.h"

#include <cstddef>
#include <cstdint>
#include <string>

struct Framebuffer;
struct GifPlayer;
struct GpuBuffer;
struct ShaderProgram;
struct Sound;
struct Texture;
struct VideoPlayer;

struct VarsBruh : Vars {
    uint32_t width = 0; // the render size, taken at the end of `init`
    uint32_t height = 0;
    Sound* music = nullptr;
    Framebuffer* render_target = nullptr;
    ShaderProgram* default_program = nullptr;

    void init() override;
    void loop() override;
};

namespace bruh {

inline constexpr float bpm = 115.0f;
inline constexpr uint32_t command_buffer_bytes = 10000;

// How a command's texture is placed over the target (word 6).
enum class CompositeFit : int32_t { stretch = 0, contain = 1, cover = 2 };

// One record of the compositor's command list, 28 bytes as the shader reads them: the texture's
// handle-table slot, its blend mode (0 over, 1 add), a colour it is multiplied by, and its fit.
struct CompositeCommand {
    int32_t texture_slot = 0;
    int32_t blend = 0;
    float tint[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    CompositeFit fit = CompositeFit::cover;
};
static_assert(sizeof(CompositeCommand) == 28);
static_assert(offsetof(CompositeCommand, blend) == 4);
static_assert(offsetof(CompositeCommand, tint) == 8);
static_assert(offsetof(CompositeCommand, fit) == 24);

// The command the frame writes: the GIF player's picture, over, untinted, covering the target.
CompositeCommand gif_command(const Texture& gif_texture);

// Media the scene plays, relative to the working folder; the players get absolute locations.
// Tests point them elsewhere before `init`.
extern std::string gif_path;
extern std::string video_path;

extern Texture* blue_noise;
extern GifPlayer* gif;
extern VideoPlayer* video;
extern Framebuffer* jpg_target;       // 2
extern Framebuffer* gif_target;       // 3, half the window size
extern Framebuffer* spare_target;     // 4, bound by no pass
extern Framebuffer* composite_target; // 5
extern Framebuffer* spare_target_b;   // 6, bound by no pass
extern demo::TestTimeline timeline;
extern ShaderProgram* jpg_program;
extern ShaderProgram* png_program;  // built; no pass dispatches it
extern ShaderProgram* png2_program; // built; no pass dispatches it
extern ShaderProgram* gif_program;
extern ShaderProgram* post_program;
extern ShaderProgram* compositor_program;
extern GpuBuffer* composite_commands;

} // namespace bruh
