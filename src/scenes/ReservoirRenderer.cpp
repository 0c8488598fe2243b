/*
 * Renders each frame as a chain of full-screen passes: a mipmapped prefilter of the HDRI, a
 * depth-tested G-buffer, a render pass that reads the current and previous sides of restir_a,
 * restir_b and pt_target, then a variance pass, a pre-blur and four à-trous iterations, and
 * finally a post pass that combines pt_target with the à-trous result and is blitted to the
 * window. init must run before run_frame, because it creates every framebuffer and program, with
 * the shaders taken from the variant's folder. An accumulation reset clears both sides of the two
 * reservoir targets and the previous side of pt_target, and restarts the frame counter at 1.
 */
#include "scenes/ReservoirRenderer.h"

#include "engine/Camera.h"
#include "engine/Engine.h"
#include "engine/sequencer/DebugGui.h"
#include "game/MsdfFont.h"
#include "gl/Drawer2D.h"
#include "gl/Drawer3D.h"
#include "gl/Framebuffer.h"
#include "gl/ShaderProgram.h"
#include "gl/Texture.h"
#include "scenes/DemoScene.h"

#include <string>

namespace {

constexpr const char* hdri_path = "src/assets/hdri/table_mountain_split.hdr";
constexpr int32_t atrous_iterations = 4;

} // namespace

ReservoirRenderer::ReservoirRenderer(ReservoirVariant variant)
    : variant(variant)
{
}

void ReservoirRenderer::init()
{
    // Starting at 0 means the first run_frame works with frame 1.
    frame = 0;
    clean_dbg_program = demo::clean_dbg_program();
    hdri = demo::image_texture(hdri_path);
    font = new MsdfFont("Vintage_Stylist.otf");

    // The prefilter target draws into a clone of the HDRI texture, and it neither ping-pongs nor
    // swaps.
    Texture* prefiltered[] = {hdri->clone()};
    hdri_prefiltered = demo::scene_framebuffer(
        {.colour = prefiltered, .ping_pong = false, .auto_swap = false, .name = "HDRI prefiltered"});
    restir_a = demo::screen_texture_framebuffer(GL_RGBA32F, GL_READ_WRITE, "Restir A", {}, true);
    restir_b = demo::screen_texture_framebuffer(GL_RGBA32F, GL_READ_WRITE, "Restir B", {}, true);
    // This target ping-pongs but does not swap itself, because denoise_passes swaps it once per
    // iteration.
    atrous_target = demo::screen_texture_framebuffer(GL_RGBA32F, GL_READ_WRITE, "Atrous", {}, true, false);
    svgf_target = demo::screen_texture_framebuffer(GL_RGBA32F, GL_READ_WRITE, "Restir B", {}, true);
    pt_target = demo::screen_texture_framebuffer(GL_RGBA32F, GL_READ_ONLY, "PT", {}, true);
    Texture* g_colour[] = {demo::screen_texture(GL_RGBA16F, GL_READ_ONLY),
                           demo::screen_texture(GL_RGBA32F, GL_READ_ONLY)};
    // Attachment 0 is RGBA16F and attachment 1 is RGBA32F, with a depth texture; ping-pong keeps
    // last frame's sides readable for set_g_buffer_textures.
    g_buffer = demo::scene_framebuffer({.colour = g_colour,
                                        .depth = demo::screen_texture(depth_format, GL_READ_ONLY),
                                        .ping_pong = true,
                                        .auto_swap = true,
                                        .name = "G"});
    post_target = demo::screen_texture_framebuffer(GL_RGBA32F, GL_READ_WRITE, "Post");
    var_temp_target = demo::screen_texture_framebuffer(GL_RGBA32F, GL_READ_WRITE, "Var temp");

    // With a shader_folder of "a", for example, the render program is loaded from "a/render.frag".
    const std::string folder = std::string(variant.shader_folder) + "/";
    // The temporary path string lasts until the end of the full expression, so its c_str pointer
    // is valid for the whole fullscreen_program call.
    auto program = [&](const char* file) { return demo::fullscreen_program((folder + file).c_str()); };
    g_buff_program = program("g_buff.frag");
    render_program = program("render.frag");
    post_program = program("post.frag");
    svgf_var_program = program("svgf_var.frag");
    hdri_prefilter_program = program("hdri_prefilter.frag");
    atrous_program = program("atrous.frag");
    var_preblur_program = program("var_preblur.frag");

    blue_noise = demo::blue_noise_texture();
}

void ReservoirRenderer::set_g_buffer_textures(ShaderProgram& program) const
{
    // Both the current side and last frame's side are bound, for depth and for both colour
    // attachments.
    program.set_texture("g_buff_depth", g_buffer->current_depth());
    program.set_texture("g_buff_depth_prev", g_buffer->previous_depth());
    program.set_texture("g_buff_tex_a", g_buffer->current_texture(0));
    program.set_texture("g_buff_tex_b", g_buffer->current_texture(1));
    program.set_texture("g_buff_tex_a_prev", g_buffer->previous_texture(0));
    program.set_texture("g_buff_tex_b_prev", g_buffer->previous_texture(1));
}

void ReservoirRenderer::render_pass()
{
    demo::fullscreen_pass("render", *pt_target, *render_program, [&](ShaderProgram& p) {
        p.set_int("frame", frame);
        p.set_texture("restir_tex", restir_a->current_texture(0));
        p.set_texture("restir_tex_b", restir_b->current_texture(0));
        p.set_texture("restir_tex_prev", restir_a->previous_texture(0));
        p.set_texture("restir_tex_b_prev", restir_b->previous_texture(0));
        p.set_texture("pt_prev_frame", pt_target->previous_texture(0));
        p.set_texture("blue_noise_tex", blue_noise);
        p.set_texture("hdri_tex", hdri);
        p.set_texture("hdri_tex_filtered", hdri_prefiltered->current_texture(0));
        p.set_bool("temporal_restir", params.temporal_restir);
        // The checkerboard uniform is set only for variants that have the switch.
        if (variant.checkerboard_switch)
            p.set_bool("checkerboard_dbg", params.checkerboard_dbg);
        set_g_buffer_textures(p);
    });
}

void ReservoirRenderer::denoise_passes()
{
    // The variance pass reads its own previous side together with this frame's path-traced result.
    demo::fullscreen_pass("SVGF var calc", *svgf_target, *svgf_var_program, [&](ShaderProgram& p) {
        set_g_buffer_textures(p);
        p.set_texture("svgf_tex_prev", svgf_target->previous_texture(0));
        p.set_texture("pt_tex", pt_target->current_texture(0));
    });
    // A null name means no profiling marker is placed for the pre-blur.
    demo::fullscreen_pass(nullptr, *var_temp_target, *var_preblur_program,
                          [&](ShaderProgram& p) { p.set_texture("svgf_tex", svgf_target->current_texture(0)); });

    // The inputs that stay the same across iterations are set once; inside the loop only
    // atrous_tex_prev and iter change.
    Engine::profile_marker(g_engine, "atrous");
    atrous_program->use();
    atrous_program->set_texture("var_tex_in", var_temp_target->current_texture(0));
    set_g_buffer_textures(*atrous_program);
    atrous_program->set_texture("svgf_tex", svgf_target->current_texture(0));
    atrous_program->set_texture("pt_tex", pt_target->current_texture(0));
    // Each iteration reads the one before from the other side; the engine never flips this target.
    for (int32_t i = 0; i < atrous_iterations; ++i) {
        // The swap comes before the draw, so the side the last iteration wrote becomes the one it
        // reads; after the four iterations the current side holds the output of iter 3, and the
        // post pass reads that side.
        atrous_target->swap();
        atrous_target->bind();
        // The current side is cleared on every iteration before it is drawn into.
        atrous_target->clear(0.0f, 0.0f, 0.0f, 0.0f);
        atrous_program->set_texture("atrous_tex_prev", atrous_target->previous_texture(0));
        atrous_program->set_int("iter", i);
        demo::draw_fullscreen();
    }
}

void ReservoirRenderer::run_frame(std::source_location where)
{
    Engine* engine = g_engine;
    demo::set_frame_state();
    // The camera start function is passed as the re-initialisation itself.
    demo::reinitialise_block(demo::place_camera_at_start, where);
    frame += 1;
    demo::clean_debug_texture(*clean_dbg_program, *dbg_tex);
    demo::mark_frame_start();

    // The checkerboard toggle's change callback sets this flag, and it feeds the accumulation
    // reset below.
    bool reset_requested = false;
    if (variant.checkerboard_switch) {
        ParamOptions checkerboard_options;
        checkerboard_options.on_change = [&reset_requested] { reset_requested = true; };
        engine->gui->add_bool("checkerboard_dbg", &params.checkerboard_dbg, checkerboard_options);
    }
    engine->gui->add_bool("reset cam on move", &params.reset_cam_on_move, ParamOptions{});
    engine->gui->add_bool("temporal_restir", &params.temporal_restir, ParamOptions{});
    engine->gui->add_float("taa jitt", &engine->camera->jitter_base, ParamOptions{});
    // Culling and depth testing are off for the full-screen passes; depth testing is turned on
    // only around the G-buffer pass.
    demo::disable_cull_and_depth();

    // Both sides of the reservoirs go, and last frame's accumulated lighting.
    const demo::AccumulationTarget targets[] = {{.framebuffer = restir_a, .previous_side = true, .current_side = true},
                                                {.framebuffer = restir_b, .previous_side = true, .current_side = true},
                                                {.framebuffer = pt_target, .previous_side = true}};
    // When the reset is due, frame becomes 1, so the later passes see the reset value this same
    // frame.
    demo::apply_accumulation_reset(
        {.reset_cam_on_move = params.reset_cam_on_move, .requested = reset_requested, .targets = targets, .counter_value = 1},
        frame);
    engine->gui->add_float("can_fov", &engine->camera->fov, ParamOptions{});

    demo::fullscreen_pass("hdri prefilter", *hdri_prefiltered, *hdri_prefilter_program,
                          [&](ShaderProgram& p) { p.set_texture("hdri_tex", hdri); });
    // The mipmaps are rebuilt every frame, right after the prefilter has written the texture.
    hdri_prefiltered->current_texture(0)->generate_mipmaps();
    // Depth testing is on only while the G-buffer pass draws.
    glEnable(GL_DEPTH_TEST);

    demo::fullscreen_pass("gbuff", *g_buffer, *g_buff_program, [&](ShaderProgram& p) {
        p.set_int("frame", frame);
        p.set_texture("blue_noise_tex", blue_noise);
        p.set_texture("hdri_tex", hdri);
    });
    glDisable(GL_DEPTH_TEST);

    // The order matters: render reads the G-buffer, and the denoise passes read the pt_target side
    // that render has just written.
    render_pass();
    denoise_passes();

    demo::fullscreen_pass("post", *post_target, *post_program, [&](ShaderProgram& p) {
        p.set_int("frame", frame);
        p.set_texture("render_tex", pt_target->current_texture(0));
        p.set_texture("atrous_tex", atrous_target->current_texture(0));
    });
    // The window receives the post result after blit_to_window's barriers.
    demo::blit_to_window(*post_target);
    demo::mark_frame_end();
    engine->drawer3d->reset();
    engine->drawer2d->reset();
}
