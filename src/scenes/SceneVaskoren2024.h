// Splats of a strange attractor gathered in three integer images, one per colour channel, then
// turned into the picture (see IntegerImageScene.h).
#pragma once

#include "scenes/IntegerImageScene.h"
#include "engine/Vars.h"

#include <cstdint>

struct Framebuffer;
struct GpuBuffer;
struct MsdfFont;
struct ShaderProgram;
struct Texture;

struct VarsVaskoren2024 : Vars {
    MsdfFont* font = nullptr;
    Texture* dbg_tex = nullptr;
    uint32_t pt_format = GL_RGBA16F;
    GpuBuffer* storage = nullptr;
    Texture* blue_noise = nullptr;
    Texture* hdri = nullptr;
    Texture* img_r = nullptr;
    Texture* img_g = nullptr;
    Texture* img_b = nullptr;
    Framebuffer* pt_target = nullptr;
    Framebuffer* post_target = nullptr;
    ShaderProgram* render_program = nullptr;
    ShaderProgram* post_program = nullptr;
    ShaderProgram* clean_dbg_program = nullptr;
    int32_t frame = 0;

    void init() override;
    void loop() override;
};
