/*
 * Fills three integer images, one per colour channel, with a single compute pass. A post pass then
 * composes them into "Post", which is copied to the window. init creates every target, texture and
 * program once and binds a small storage buffer. loop wraps the two passes between
 * integer_image::begin_frame and integer_image::end_frame; begin_frame is handed the frame
 * counter, the debug-texture cleaner and the call site.
 */
#include "scenes/SceneVaskoren2024.h"

#include "engine/Camera.h"
#include "engine/Engine.h"
#include "engine/sequencer/DebugGui.h"
#include "gl/Framebuffer.h"
#include "gl/GpuBuffer.h"
#include "gl/ShaderProgram.h"

#include <GL/glew.h>

namespace {

// The fixed storage binding the scene's buffer stays on for the whole run.
constexpr uint32_t storage_buffer_binding = 6;

} // namespace

void VarsVaskoren2024::init()
{
    frame = 0;
    clean_dbg_program = demo::clean_dbg_program();
    hdri = demo::image_texture("src/assets/hdri/table_mountain_split.hdr");
    font = integer_image::make_font();
    pt_target = demo::screen_texture_framebuffer(pt_format, GL_READ_WRITE, "PT", {}, true);
    const integer_image::Images images = integer_image::make_images();
    img_r = images.r;
    img_g = images.g;
    img_b = images.b;
    post_target = demo::screen_texture_framebuffer(GL_RGBA32F, GL_READ_WRITE, "Post", "Post");
    render_program = demo::compute_program("scene_vaskoren_2024_4k/render.comp");
    post_program = demo::fullscreen_program("scene_vaskoren_2024_4k/post.frag");
    storage = demo::storage_buffer(1000, {}, false);
    // Bound once to a fixed binding; no pass in loop rebinds it.
    storage->bind_storage(storage_buffer_binding);
    blue_noise = demo::blue_noise_texture();
}

void VarsVaskoren2024::loop()
{
    // Read by no pass; registered so an editor could change them.
    static bool reset_cam_on_move = false;
    static bool temporal_restir = true;

    integer_image::begin_frame(frame, *clean_dbg_program, *dbg_tex, std::source_location::current());
    DebugGui& gui = *g_engine->gui;
    Camera& camera = *g_engine->camera;
    gui.add_bool("reset cam on move", &reset_cam_on_move, ParamOptions{});
    gui.add_bool("temporal_restir", &temporal_restir, ParamOptions{});
    gui.add_float("taa jitt", &camera.jitter_base, ParamOptions{});
    demo::disable_cull_and_depth();
    gui.add_float("can_fov", &camera.fov, ParamOptions{});
    glDisable(GL_DEPTH_TEST);

    const integer_image::Images images{img_r, img_g, img_b};
    // Dispatched with the fixed size {1200, 1200, 1}, whatever the window size.
    integer_image::render_pass(*render_program, images, {1200, 1200, 1}, [&](ShaderProgram& program) {
        program.set_texture("blue_noise_tex", blue_noise);
        program.set_texture("hdri_tex", hdri);
    });
    demo::fullscreen_pass("post", *post_target, *post_program, [&](ShaderProgram& program) {
        program.set_int("frame", frame);
        // Besides the three images, the post pass reads the current texture of the "PT" target.
        program.set_texture("render_tex", pt_target->current_texture(0));
        integer_image::set_images(program, images);
    });
    demo::blit_to_window(*post_target);
    integer_image::end_frame();
}
