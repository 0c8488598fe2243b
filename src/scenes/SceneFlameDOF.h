// A flame fractal with depth of field: chaos-game points splatted through a thin-lens camera into
// three integer images, one per colour channel, then tone-mapped by density (see
// IntegerImageScene.h).
#pragma once

#include "scenes/IntegerImageScene.h"
#include "engine/Vars.h"

#include <cstdint>

struct Framebuffer;
struct MsdfFont;
struct ShaderProgram;
struct Texture;

struct VarsFlameDOF : Vars {
    MsdfFont* font = nullptr;
    Texture* dbg_tex = nullptr;
    Texture* blue_noise = nullptr;
    Texture* hdri = nullptr;
    Texture* img_r = nullptr;
    Texture* img_g = nullptr;
    Texture* img_b = nullptr;
    Framebuffer* post_target = nullptr;
    ShaderProgram* render_program = nullptr;
    ShaderProgram* post_program = nullptr;
    ShaderProgram* clean_dbg_program = nullptr;
    int32_t frame = 0;

    void init() override;
    void loop() override;
};
