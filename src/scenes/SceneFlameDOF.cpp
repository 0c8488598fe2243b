/*
 * Builds and draws the flame scene through the shared integer-image helpers. `init` zeroes
 * `frame`, builds the font and the three per-channel images, the post target, the render and post
 * programs, and blue noise. Each frame `loop` is framed by `integer_image::begin_frame` and
 * `end_frame`. It runs the render compute pass over {10200, 1, 1} with blue noise, then a
 * full-screen post pass into `post_target` that reads the same three images. Finally it blits
 * `post_target` to the window.
 */
#include "scenes/SceneFlameDOF.h"

#include "engine/Camera.h"
#include "engine/Engine.h"
#include "engine/sequencer/DebugGui.h"
#include "gl/Framebuffer.h"
#include "gl/ShaderProgram.h"

#include <GL/glew.h>

void VarsFlameDOF::init()
{
    frame = 0;
    clean_dbg_program = demo::clean_dbg_program();
    hdri = demo::image_texture("src/assets/hdri/table_mountain_split.hdr");
    font = integer_image::make_font();
    const integer_image::Images images = integer_image::make_images();
    img_r = images.r;
    img_g = images.g;
    img_b = images.b;
    post_target = demo::screen_texture_framebuffer(GL_RGBA32F, GL_READ_WRITE, "Post", "Post");
    render_program = demo::compute_program("scene_flame_dof/render.comp");
    post_program = demo::fullscreen_program("scene_flame_dof/post.frag");
    blue_noise = demo::blue_noise_texture();
}

void VarsFlameDOF::loop()
{
    integer_image::begin_frame(frame, *clean_dbg_program, *dbg_tex, std::source_location::current());
    DebugGui& gui = *g_engine->gui;
    Camera& camera = *g_engine->camera;
    gui.add_float("taa jitt", &camera.jitter_base, ParamOptions{});
    gui.add_vec3("cam pos", &camera.position, ParamOptions{});
    demo::disable_cull_and_depth();
    gui.add_float("can_fov", &camera.fov, ParamOptions{});
    glDisable(GL_DEPTH_TEST);

    // Rebuilt from the three fields each frame, so the render pass and the post pass are handed
    // the same images.
    const integer_image::Images images{img_r, img_g, img_b};
    integer_image::render_pass(*render_program, images, {10200, 1, 1}, [&](ShaderProgram& program) {
        program.set_texture("blue_noise_tex", blue_noise);
    });
    // `frame` is passed by value here; this file changes it only in `init`.
    demo::fullscreen_pass("post", *post_target, *post_program, [&](ShaderProgram& program) {
        program.set_int("frame", frame);
        integer_image::set_images(program, images);
    });
    demo::blit_to_window(*post_target);
    integer_image::end_frame();
}
