// Volumetric clouds under an HDR sky: a compute pass fills a 128^3 noise volume every frame, then
// either the cloud shadow map ("enable bsm" on) or the radiance cache over three 128^3 voxel
// volumes is brought up to date, a full-screen pass marches the clouds, and a post pass grades
// the picture through a colour table before the window blit.
#pragma once

#include "engine/Math.h"
#include "engine/Vars.h"

struct Framebuffer;
struct LutLibrary;
struct ShaderProgram;
struct Texture;

// The scene's tunable values with their initial values; the loop registers each one every frame.
struct CloudTracerParams {
    bool enable_henyey = true;
    bool enable_indirect = true;
    bool enable_bsm = true;
    vec2 sun_dir{-0.2f, -0.2f};
    float sun_intensity = 1.0f;
    float cloud_density = 1.0f;
    vec3 cloud_colour{1.0f, 1.0f, 1.0f};
    vec3 sun_colour{1.0f, 1.0f, 1.0f};
};

struct VarsCloudTracer : Vars {
    Texture* dbg_tex = nullptr;
    LutLibrary* lut = nullptr;
    Texture* noise_volume = nullptr;
    Texture* vox_a = nullptr;
    Texture* vox_b = nullptr;
    Texture* vox_c = nullptr;
    Texture* blue_noise = nullptr;
    Texture* hdri = nullptr;
    Texture* shadow_map = nullptr;
    Framebuffer* render_target = nullptr;
    Framebuffer* post_target = nullptr;
    ShaderProgram* bsm_program = nullptr;
    ShaderProgram* render_noise_program = nullptr;
    ShaderProgram* vox_program = nullptr;
    ShaderProgram* render_program = nullptr;
    ShaderProgram* post_program = nullptr;
    ShaderProgram* clean_dbg_program = nullptr;
    // Kept with the scene rather than in the loop so a caller can change them between frames.
    CloudTracerParams params;

    void init() override;
    void loop() override;
};
