// The frame that the radiance-cache and ReSTIR scenes share: an HDR-lit scene traced from a
// G-buffer, a render pass that keeps two reservoir images per pixel ("Restir A", "Restir B"),
// variance estimation, a variance pre-blur, four à-trous iterations and a post pass, blitted to the
// window. The two scenes differ only in their shader folder, where their re-initialise line comes
// from, and the "checkerboard_dbg" switch (see `ReservoirVariant`).
#pragma once

#include "engine/Vars.h"

#include <GL/glew.h>
#include <cstdint>
#include <source_location>

struct Framebuffer;
struct MsdfFont;
struct ShaderProgram;
struct Texture;

struct ReservoirVariant {
    const char* shader_folder = nullptr;
    // The "checkerboard_dbg" parameter: registered with a change callback that asks for a reset,
    // and passed to the render program.
    bool checkerboard_switch = false;
};

// The scene's tunable values; they keep their values for the whole run.
struct ReservoirParams {
    bool checkerboard_dbg = false;
    bool reset_cam_on_move = false;
    bool temporal_restir = true;
};

struct ReservoirRenderer : Vars {
    MsdfFont* font = nullptr;
    Texture* dbg_tex = nullptr;
    uint32_t depth_format = GL_DEPTH_COMPONENT32F;
    Texture* blue_noise = nullptr;
    Texture* hdri = nullptr;
    Framebuffer* g_buffer = nullptr;
    Framebuffer* pt_target = nullptr;
    Framebuffer* svgf_target = nullptr;
    Framebuffer* atrous_target = nullptr;
    Framebuffer* var_temp_target = nullptr;
    Framebuffer* hdri_prefiltered = nullptr;
    Framebuffer* restir_a = nullptr;
    Framebuffer* restir_b = nullptr;
    Framebuffer* post_target = nullptr;
    ShaderProgram* g_buff_program = nullptr;
    ShaderProgram* render_program = nullptr;
    ShaderProgram* post_program = nullptr;
    ShaderProgram* clean_dbg_program = nullptr;
    ShaderProgram* svgf_var_program = nullptr;
    ShaderProgram* hdri_prefilter_program = nullptr;
    ShaderProgram* var_preblur_program = nullptr;
    ShaderProgram* atrous_program = nullptr;
    int32_t frame = 0; // frames since the last accumulation reset
    ReservoirParams params;

    explicit ReservoirRenderer(ReservoirVariant variant);
    void init() override;

protected:
    // One frame; `where` is the scene source's place of the re-initialise log line.
    void run_frame(std::source_location where);

private:
    ReservoirVariant variant;
    void set_g_buffer_textures(ShaderProgram& program) const;
    void render_pass();
    void denoise_passes();
};
