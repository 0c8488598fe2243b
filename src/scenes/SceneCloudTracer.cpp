/*
 * Renders the cloud scene from 128³ voxel volumes each frame. init loads a LUT library and an HDRI
 * and creates the GI and Post targets, the volumes, the shadow map and the programs. loop clears
 * the debug texture, registers the parameters and rebuilds the noise volume. It then runs either
 * the shadow-map pass or the voxel pass, chosen by enable_bsm and never both, renders into the GI
 * target, grades that through the LUT in the post pass and blits Post to the window. A texture
 * barrier follows each compute pass so later passes sample finished data.
 */
#include "scenes/SceneCloudTracer.h"

#include "engine/Camera.h"
#include "engine/Engine.h"
#include "engine/LUT.h"
#include "engine/sequencer/DebugGui.h"
#include "gl/Framebuffer.h"
#include "gl/ShaderProgram.h"
#include "gl/Texture.h"
#include "scenes/DemoScene.h"

#include <GL/glew.h>

namespace {

// 128³ gives 2,097,152 voxels per voxel-pass dispatch; the shadow map is a 128×128 plane.
constexpr int32_t volume_size = 128;
constexpr int32_t shadow_map_size = 128;

Texture* make_shadow_map()
{
    return demo::volume_texture(shadow_map_size, shadow_map_size, 1, GL_RGBA16F, GL_READ_WRITE, "Cloud shadow map");
}

// Run every frame; the GUI holds pointers into params and into the camera's jitter_base, so edits
// land directly in those fields.
void register_params(CloudTracerParams& p)
{
    DebugGui& gui = *g_engine->gui;
    const ParamOptions plain;
    const ParamOptions colour = demo::colour_param_options();
    gui.add_bool("enable henyey BSDF", &p.enable_henyey, plain);
    gui.add_bool("enable indirect", &p.enable_indirect, plain);
    gui.add_bool("enable bsm", &p.enable_bsm, plain);
    gui.add_vec2("sun dir", &p.sun_dir, plain);
    gui.add_float("sun intensity", &p.sun_intensity, plain);
    gui.add_float("cloud density", &p.cloud_density, plain);
    gui.add_float("taa jitt", &g_engine->camera->jitter_base, plain);
    gui.add_vec3("cloud colour", &p.cloud_colour, colour);
    gui.add_vec3("sun colour", &p.sun_colour, colour);
}

// The light uniforms every pass after the noise receives.
void set_light(ShaderProgram& program, const CloudTracerParams& p)
{
    program.set_vec2("sun_dir", p.sun_dir.x, p.sun_dir.y);
    program.set_float("sun_intensity", p.sun_intensity);
    program.set_float("cloud_density", p.cloud_density);
    program.set_vec3("cloud_colour", p.cloud_colour.x, p.cloud_colour.y, p.cloud_colour.z);
    // The sun colour is premultiplied by the intensity: colour (1, 0.5, 0.25) at intensity 4 is
    // sent as (4, 2, 1), and sun_intensity is also sent on its own.
    program.set_vec3("sun_colour", p.sun_colour.x * p.sun_intensity, p.sun_colour.y * p.sun_intensity,
                     p.sun_colour.z * p.sun_intensity);
}

// Uses `program` with what both voxel passes read: the three volumes, the pass's own texture, the
// light and the noise.
void set_volumes(ShaderProgram& program, const VarsCloudTracer& scene, const char* own_name, const Texture* own)
{
    // Used first, so the dispatch the caller issues next runs this program with these inputs.
    program.use();
    program.set_texture("vox_tex", scene.vox_a);
    program.set_texture("vox_texb", scene.vox_b);
    program.set_texture("vox_texc", scene.vox_c);
    program.set_texture(own_name, own);
    set_light(program, scene.params);
    program.set_texture("noise_tex", scene.noise_volume);
}

} // namespace

void VarsCloudTracer::init()
{
    // Registered with the GUI; the post pass samples this library's texture.
    lut = new LutLibrary("Canon_EE_709_CL1_WDR.cube");
    g_engine->gui->add_lut_library(lut);
    clean_dbg_program = demo::clean_dbg_program();
    hdri = demo::image_texture("src/assets/hdri/aristea_wreck_puresky_4k.hdr");
    render_target = demo::screen_texture_framebuffer(GL_RGBA32F, GL_READ_WRITE, "GI");
    post_target = demo::screen_texture_framebuffer(GL_RGBA32F, GL_READ_WRITE, "Post", "Post");
    vox_program = demo::compute_program("cloud_tracer/vox.comp");
    bsm_program = demo::compute_program("cloud_tracer/bsm.comp");
    render_noise_program = demo::compute_program("cloud_tracer/render_noise.comp");
    render_program = demo::fullscreen_program("cloud_tracer/render.frag");
    post_program = demo::fullscreen_program("cloud_tracer/post.frag");
    // Clones keep this size and format: vox_b, vox_c and noise_volume are also 128³ RGBA32F.
    vox_a = demo::volume_texture(volume_size, volume_size, volume_size, GL_RGBA32F, GL_READ_WRITE);
    vox_b = vox_a->clone();
    vox_c = vox_a->clone();
    shadow_map = make_shadow_map();
    noise_volume = vox_a->clone();
    blue_noise = demo::blue_noise_texture();
}

void VarsCloudTracer::loop()
{
    demo::reinitialise_block([] {});
    demo::clean_debug_texture(*clean_dbg_program, *dbg_tex);
    demo::mark_frame_start();
    register_params(params);
    demo::disable_cull_and_depth();
    const CloudTracerParams& p = params;

    // Rebuilt every frame, before either volume pass or the render pass binds it.
    demo::compute_pass("render noise", *render_noise_program,
                       {noise_volume->width, noise_volume->height, noise_volume->depth}, demo::PassBarrier::texture,
                       [&](ShaderProgram& program) { program.set_texture("noise_tex", noise_volume); });

    Engine::profile_marker(g_engine, "BSM");
    // Exactly one of this pass and the voxel pass below runs each frame.
    if (p.enable_bsm) {
        set_volumes(*bsm_program, *this, "bsm_tex", shadow_map);
        bsm_program->dispatch(shadow_map->width, shadow_map->height, 1, true);
        demo::issue_barrier(demo::PassBarrier::texture);
    }

    Engine::profile_marker(g_engine, "compute rad cache");
    if (!p.enable_bsm) {
        set_volumes(*vox_program, *this, "hdri_tex", hdri);
        vox_program->dispatch(vox_a->width, vox_a->height, vox_a->depth, true);
        // Shows the dispatch size, 128×128×128 with the sizes above.
        g_engine->gui->show_vec3("vox disp sz", {static_cast<float>(vox_a->width), static_cast<float>(vox_a->height),
                                                 static_cast<float>(vox_a->depth)});
        demo::issue_barrier(demo::PassBarrier::texture);
    }

    // vox_a and the shadow map are bound whether or not their pass ran this frame; enable_bsm is
    // passed along with them.
    demo::fullscreen_pass("render", *render_target, *render_program, [&](ShaderProgram& program) {
        program.set_texture("vox_tex", vox_a);
        program.set_texture("blue_noise_tex", blue_noise);
        program.set_texture("hdri_tex", hdri);
        set_light(program, p);
        program.set_texture("noise_tex", noise_volume);
        program.set_texture("bsm_tex", shadow_map);
        program.set_bool("enable_bsm", p.enable_bsm);
        program.set_bool("enable_indirect", p.enable_indirect);
        program.set_bool("enable_henyey", p.enable_henyey);
    });

    demo::fullscreen_pass("post", *post_target, *post_program, [&](ShaderProgram& program) {
        program.set_texture("render_tex", render_target->current_texture(0));
        program.set_texture("lut_tex", lut->texture);
    });
    // Post holds the LUT-graded picture, which reaches the window only through this blit.
    demo::blit_to_window(*post_target);
    demo::mark_frame_end();
}
