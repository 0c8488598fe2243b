// What the integer-image accumulation scenes (`VarsVaskoren2024`, `VarsFlameDOF`) share: three
// 32-bit unsigned images, one per colour channel, cleared every frame, that one large compute
// dispatch adds its samples into atomically, and a post pass that turns the counts into the
// picture blitted to the window.
#pragma once

#include "scenes/DemoScene.h"

#include <cstdint>
#include <source_location>

struct MsdfFont;
struct ShaderProgram;
struct Texture;

namespace integer_image {

inline constexpr const char* font_file = "Vintage_Stylist.otf";

struct Images {
    Texture* r = nullptr;
    Texture* g = nullptr;
    Texture* b = nullptr;
};

Images make_images();
MsdfFont* make_font();

// Blending off and far plane 200; the re-initialise block (camera to its start, logged from
// `where`); frame += 1; the clean pass; "mouse ndc", "frame_start" and a full barrier.
void begin_frame(int32_t& frame, ShaderProgram& clean_program, const Texture& dbg_tex, std::source_location where);

void clear_images(const Images& images);
void set_images(ShaderProgram& program, const Images& images);

// Clears the three images, then the render dispatch of `threads` with the images and `uniforms`,
// then a full barrier so the post pass sees every value added.
template <typename SetUniforms>
void render_pass(ShaderProgram& program, const Images& images, demo::Threads threads, SetUniforms&& uniforms)
{
    Engine::profile_marker(g_engine, "render");
    clear_images(images);
    program.use();
    uniforms(program);
    set_images(program, images);
    program.dispatch(threads.x, threads.y, threads.z, true);
    demo::issue_barrier(demo::PassBarrier::memory);
}

// "frame_end", then the 3D and 2D drawer resets.
void end_frame();

} // namespace integer_image
