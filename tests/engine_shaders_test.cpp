/*
 * Runs engine-owned GPU programs directly on small float textures: the GIF program, which turns a
 * frame's palette indices into colours, and the debug drawer's compute program, which draws line
 * segments into an image; it also checks that end_frame clears the shader registry's reloaded
 * mark. The helpers make RGBA32F targets and GPU buffers filled from CPU data, and read_pixels
 * puts a full memory barrier before the readback so that shader writes to images and buffers are
 * visible.
 */
#include "engine/WAlloc.h"
#include "gl/GpuBuffer.h"
#include "gl/ShaderProgram.h"
#include "gl/ShaderRegistry.h"
#include "gl/Texture.h"
#include "support/HeadlessEngine.h"

#include <GL/glew.h>
#include <array>
#include <cstring>
#include <gtest/gtest.h>
#include <vector>

namespace {

Texture* float_target(Engine* engine, int32_t width, int32_t height)
{
    TextureDesc desc;
    desc.width = width;
    desc.height = height;
    desc.depth = 1;
    desc.internal_format = GL_RGBA32F;
    // Read-write image access lets a compute program bind the texture as an image, as the debug
    // drawer test does.
    desc.image_access = GL_READ_WRITE;
    return engine->textures->create(desc).element;
}

GpuBuffer* buffer_with(const void* data, uint32_t size)
{
    GpuBufferDesc desc;
    desc.size = size;
    desc.data = data;
    desc.has_data = true;
    desc.gpu_read = true;
    return new GpuBuffer(desc);
}

std::vector<std::array<float, 4>> read_pixels(const Texture* texture)
{
    glMemoryBarrier(GL_ALL_BARRIER_BITS);
    // One four-float, 16-byte entry per pixel, bottom row first.
    std::vector<std::array<float, 4>> pixels(static_cast<size_t>(texture->width * texture->height));
    glGetTextureImage(texture->id, 0, GL_RGBA, GL_FLOAT, static_cast<GLsizei>(pixels.size() * 16), pixels.data());
    return pixels;
}

} // namespace

using EngineShaders = EngineTest;

TEST_F(EngineShaders, GifProgramLooksFrameIndicesUpInThePalette)
{
    // A 1 x 2 canvas, two frames; the file's rows run top to bottom.
    std::vector<float> palette(4 + 4 * 256, 0.0f);
    palette[0] = 1.0f;
    palette[1] = 2.0f;
    // Entry k of the 256 starts at float 4 + 4k, with red k and alpha 1, so a pixel's red channel
    // reads back the index it was given.
    for (int k = 0; k < 256; ++k) {
        palette[static_cast<size_t>(4 + 4 * k)] = static_cast<float>(k);
        palette[static_cast<size_t>(4 + 4 * k + 3)] = 1.0f;
    }
    // Frame 0 holds indices 1 and 2 and frame 1 holds 30 and 40. With frame set to 1, the top row
    // takes 30 and the bottom row 40; GL's row 0 is the bottom, so pixels[0] is 40.
    const std::array<uint8_t, 4> indices = {1, 2, 30, 40};
    GpuBuffer* palette_buffer = buffer_with(palette.data(), static_cast<uint32_t>(palette.size() * 4));
    GpuBuffer* index_buffer = buffer_with(indices.data(), 4);
    Texture* target = float_target(engine, 1, 2);

    GLuint framebuffer = 0;
    glCreateFramebuffers(1, &framebuffer);
    glNamedFramebufferTexture(framebuffer, GL_COLOR_ATTACHMENT0, target->id, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glViewport(0, 0, 1, 2);
    ShaderProgram* program = engine->gif_program;
    program->use();
    program->set_buffer("gif_buff", palette_buffer);
    program->set_buffer("uindices", index_buffer);
    program->set_int("frame", 1);
    glDrawArrays(GL_TRIANGLES, 0, 6);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &framebuffer);

    const std::vector<std::array<float, 4>> pixels = read_pixels(target);
    EXPECT_EQ(pixels[0], (std::array<float, 4>{40.0f, 0.0f, 0.0f, 1.0f})); // bottom row: the file's last
    EXPECT_EQ(pixels[1], (std::array<float, 4>{30.0f, 0.0f, 0.0f, 1.0f}));
}

TEST_F(EngineShaders, DebugDrawerDrawsSegmentsIntoTheImage)
{
    // Identity camera: world x and y are clip coordinates.
    std::array<float, 16> identity{};
    identity[0] = identity[5] = identity[10] = identity[15] = 1.0f;
    // Writes two identity matrices at bytes 4096 and 4160 of the shared buffer's CPU copy, then
    // uploads just those 128 bytes to offset 4096.
    std::memcpy(engine->shared_buffer->cpu_copy + 4096, identity.data(), 64);
    std::memcpy(engine->shared_buffer->cpu_copy + 4160, identity.data(), 64);
    engine->shared_buffer->upload(engine->shared_buffer->cpu_copy + 4096, 128, 4096);

    // One red segment across the middle row, and an unpaired vertex that draws nothing.
    const float vertices[] = {-0.75f, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f, 1.0f,
                              0.75f,  0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f, 1.0f,
                              0.0f,   0.5f, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f, 1.0f};
    // Each vertex is eight floats, a position xyzw then a colour rgba; the first two form a
    // segment from x -0.75 to 0.75 at y 0.
    GpuBuffer* lines = buffer_with(vertices, sizeof(vertices));
    Texture* target = float_target(engine, 8, 8);

    ShaderProgram* program = engine->debug_drawer_program.program;
    program->use();
    program->set_buffer("buff", lines);
    program->set_int("vertex_count", 3);
    program->set_texture("out_tex", target);
    program->dispatch(2, 1, 1, true);

    const std::vector<std::array<float, 4>> pixels = read_pixels(target);
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            // NDC y 0 falls on row (0 + 1) x 4 = 4. x -0.75 maps to column 1 and 0.75 to column 7,
            // so columns 1 to 7 of row 4 are red.
            const bool on_line = y == 4 && x >= 1 && x <= 7;
            const std::array<float, 4>& pixel = pixels[static_cast<size_t>(y * 8 + x)];
            EXPECT_EQ(pixel[0], on_line ? 1.0f : 0.0f) << x << ", " << y;
            EXPECT_EQ(pixel[1], 0.0f) << x << ", " << y;
        }
    }
}

TEST_F(EngineShaders, EndOfFrameClearsTheReloadedMark)
{
    ShaderRegistry* registry = engine->shader_registry;
    ASSERT_NE(registry, nullptr);
    // A fresh registry holds no shaders or programs and is not marked as changed.
    EXPECT_EQ(registry->shaders.count, 0);
    EXPECT_EQ(registry->programs.count, 0);
    EXPECT_FALSE(registry->changed);
    // Set by hand; end_frame must clear it.
    registry->reloaded = true;
    engine->end_frame();
    EXPECT_FALSE(registry->reloaded);
}
