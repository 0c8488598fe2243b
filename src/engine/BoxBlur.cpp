/*
 * Runs the bloom passes over a chain of RGBA32F framebuffers, each half the size of the one
 * before, starting from half the render size. Each down pass samples the previous level, or the
 * source for the first. Each up pass adds the next smaller level onto a larger one. The final pass
 * reads level 0 together with the source into the target. The constructor makes the levels and the
 * program, and the destructor releases them.
 */
#include "engine/BoxBlur.h"

#include "engine/Engine.h"
#include "gl/Framebuffer.h"
#include "gl/Shader.h"
#include "gl/ShaderProgram.h"
#include "gl/Texture.h"

#include <GL/glew.h>
#include <algorithm>

namespace {

// Float colour, so the sums from the additive up passes are not clamped at 1.
Framebuffer* make_level(uint32_t width, uint32_t height)
{
    TextureDesc texture_desc;
    texture_desc.width = static_cast<int32_t>(width);
    texture_desc.height = static_cast<int32_t>(height);
    texture_desc.depth = 1;
    texture_desc.internal_format = GL_RGBA32F;
    FramebufferDesc desc;
    desc.attachments = single_attachment(texture_desc);
    return new Framebuffer(desc);
}

Texture* level_texture(const Framebuffer* level)
{
    return level->current_texture(0);
}

void draw_fullscreen()
{
    glDrawArrays(GL_TRIANGLES, 0, 6);
}

} // namespace

BoxBlur::BoxBlur()
{
    program = new ShaderProgram(
        {g_engine->fullscreen_vertex_shader, new Shader("engine/boxblur.frag", ShaderDefines()), nullptr, nullptr},
        false);
    uint32_t width = g_engine->width;
    uint32_t height = g_engine->height;
    // At 1920×1080 the nine levels are 960×540, 480×270, 240×135, 120×67, 60×33, 30×16, 15×8, 7×4
    // and 3×2.
    for (int32_t k = 0; k < iterations; ++k) {
        // GL refuses textures of size 0, which small render sizes reach within nine halvings.
        width = std::max(width >> 1, 1u);
        height = std::max(height >> 1, 1u);
        levels.append(make_level(width, height));
    }
}

BoxBlur::~BoxBlur()
{
    for (uint64_t k = 0; k < levels.count; ++k)
        delete levels[k];
    release_program(program);
}

int32_t BoxBlur::pass_count() const
{
    // With iterations set to 12 over nine levels this gives 9 passes; 0 or less gives 1.
    return std::clamp(iterations, 1, static_cast<int32_t>(levels.count));
}

void BoxBlur::apply(Texture* source, Framebuffer* target)
{
    const int32_t n = pass_count();
    glDisable(GL_DEPTH_TEST);
    program->use();
    program->set_float("uThreshold", threshold);
    program->set_float("uRamp", ramp);
    program->set_float("uAmount", amount);
    program->set_int("uIterationCnt", n);
    program->set_int("uIsDownsampling", 1);
    program->set_int("uIsUpsampling", 0);

    for (int32_t k = 0; k < n; ++k) {
        program->set_int("uCurrIter", k);
        glDisable(GL_BLEND);
        program->set_texture("s_InputTex", k == 0 ? source : level_texture(levels[k - 1]));
        levels[k]->bind();
        levels[k]->clear(0.0f, 0.0f, 0.0f, 0.0f);
        draw_fullscreen();
    }

    // Each up pass adds onto the level's own down-pass result, so those levels are not cleared.
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ONE);
    program->set_int("uIsDownsampling", 0);
    program->set_int("uIsUpsampling", 1);
    // For n = 9 the up passes read level 8 into level 7 and go on down to level 1 into level 0,
    // with uCurrIter 9 to 16; the final pass then uses 17.
    for (int32_t k = 0; k < n - 1; ++k) {
        program->set_int("uCurrIter", n + k);
        program->set_texture("s_InputTex", level_texture(levels[n - 1 - k]));
        levels[n - 2 - k]->bind();
        draw_fullscreen();
    }

    program->set_int("uCurrIter", 2 * n - 1);
    glDisable(GL_BLEND);
    target->bind();
    target->clear(0.0f, 0.0f, 0.0f, 0.0f);
    program->set_texture("s_OrigTex", source);
    program->set_texture("s_InputTex", level_texture(levels[0]));
    draw_fullscreen();
    glDisable(GL_BLEND);
}

void BoxBlur::resize(int32_t width, int32_t height)
{
    const auto count = static_cast<uint64_t>(std::max(iterations, 0));
    // Only existing levels are touched: an iterations of 12 over nine levels rebuilds nine, and a
    // negative count rebuilds none.
    for (uint64_t k = 0; k < std::min(count, levels.count); ++k)
        levels[k]->recreate(width, height);
}

void BoxBlur::recreate_all_levels()
{
    for (uint64_t k = 0; k < levels.count; ++k)
        levels[k]->recreate(levels[k]->current_texture(0)->width, levels[k]->current_texture(0)->height);
}
