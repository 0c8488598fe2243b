/*
 * Fills the CPU copy of "Buff Drawer2D" with 48-byte vertices and draws them in batches.
 * `draw_rect` turns a rectangle into six vertices through `push_vertex` and enters its texture in
 * the batch's table. `flush` uploads only the bytes from `batch_start` to the cursor and draws
 * them from vertex `drawn_count`, and `reset` rewinds both pointers and all counts. A frame's
 * batches sit one behind another in the buffer, so each flush leaves the bytes of earlier draws in
 * place.
 */
#include "gl/Drawer2D.h"

#include "engine/Logger.h"
#include "gl/GpuBuffer.h"
#include "gl/Shader.h"
#include "gl/ShaderProgram.h"
#include "gl/Texture.h"

#include <GL/glew.h>
#include <cstddef>
#include <cstring>
#include <span>

Drawer2D::Drawer2D()
{
    GpuBufferDesc desc;
    desc.size = buffer_bytes;
    desc.gpu_read = true;
    desc.name = "Buff Drawer2D";
    buffer = new GpuBuffer(desc);
    cursor = buffer->cpu_copy;
    batch_start = buffer->cpu_copy;
    program = new ShaderProgram({new Shader("engine/drawer_2d.vert", ShaderDefines()),
                                 new Shader("engine/drawer_2d.frag", ShaderDefines()), nullptr, nullptr},
                                false);
}

bool Drawer2D::draw_rect(const RectDrawParams& params)
{
    if (params.has_texture && !params.texture) {
        LOG_ERROR("Buff Drawer2D: textured rectangle without a texture dropped");
        return false;
    }
    // All six vertices are checked up front, so a rectangle is never half written. Flushing frees
    // no room: 10000 / 48 gives 208 vertices, so 34 rectangles fit per frame and the 35th, which
    // would need 210, is dropped.
    if (free_vertices() < 6) {
        LOG_WARN("Buff Drawer2D is full: rectangle dropped until the next reset");
        return false;
    }
    int32_t slot = -1;
    bool tinted = false;
    vec4 colour{1.0f, 1.0f, 1.0f, 1.0f};
    // A textured rectangle keeps white vertex colour and passes `has_colour` as the tint flag; an
    // untextured one uses slot -1.
    if (params.has_texture) {
        slot = params.texture->slot;
        tinted = params.has_colour;
        add_batch_texture(params.texture);
    } else if (params.has_colour) {
        colour = params.colour;
    }
    const float left = params.centre_x - params.half_width;
    const float right = params.centre_x + params.half_width;
    const float bottom = params.centre_y - params.half_height;
    const float top = params.centre_y + params.half_height;
    struct Corner {
        float x, y, u, v;
    };
    const Corner bl{left, bottom, 0.0f, 0.0f};
    const Corner br{right, bottom, 1.0f, 0.0f};
    const Corner tr{right, top, 1.0f, 1.0f};
    const Corner tl{left, top, 0.0f, 1.0f};
    // The order bl, br, tr then bl, tr, tl gives two counter-clockwise triangles that share the
    // bl-tr diagonal.
    for (const Corner& c : {bl, br, tr, bl, tr, tl})
        push_vertex(c.x, c.y, c.u, c.v, colour.x, colour.y, colour.z, colour.w, slot, tinted);
    return true;
}

bool Drawer2D::push_vertex(float x, float y, float u, float v, float r, float g, float b, float a, int32_t slot,
                           bool tinted)
{
    if (free_vertices() < 1) {
        LOG_WARN("Buff Drawer2D is full: vertex dropped until the next reset");
        return false;
    }
    // x, y, u, v and the four colour floats are adjacent in `Drawer2DVertex`, so one copy of eight
    // floats starting at `x` fills them all.
    const float fields[] = {x, y, u, v, r, g, b, a};
    const float flag = tinted ? 1.0f : 0.0f;
    std::memcpy(cursor + offsetof(Drawer2DVertex, x), fields, sizeof(fields));
    std::memcpy(cursor + offsetof(Drawer2DVertex, slot), &slot, sizeof(slot));
    std::memcpy(cursor + offsetof(Drawer2DVertex, tinted), &flag, sizeof(flag));
    cursor += sizeof(Drawer2DVertex);
    batch_count += 1;
    return true;
}

void Drawer2D::add_batch_texture(const Texture* texture)
{
    for (int32_t i = 0; i < batch_texture_count; ++i)
        if (batch_textures[static_cast<size_t>(i)] == texture)
            return;
    // With the table full, the texture is left out of it, but the rectangle's vertices still carry
    // the texture's own slot.
    if (batch_texture_count == slot_array_size) {
        LOG_WARN("Buff Drawer2D: more than {} textures in one batch; \"{}\" reads the first", slot_array_size,
                 texture->name);
        return;
    }
    batch_textures[static_cast<size_t>(batch_texture_count++)] = texture;
}

void Drawer2D::flush()
{
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDisable(GL_DEPTH_TEST);
    program->use_slot_textures("slot_textures",
                               std::span(batch_textures.data(), static_cast<size_t>(batch_texture_count)));
    program->use();
    program->set_buffer("drawer_2d_buff", buffer);
    // The offset is where this batch starts: after a first flush of 12 vertices, the next batch
    // uploads from byte 576 and draws from vertex 12.
    buffer->upload(batch_start, batch_count * static_cast<int32_t>(sizeof(Drawer2DVertex)),
                   static_cast<int32_t>(batch_start - buffer->cpu_copy));
    glDrawArrays(GL_TRIANGLES, drawn_count, batch_count);
    glDisable(GL_BLEND);
    drawn_count += batch_count;
    batch_start = cursor;
    batch_count = 0;
    batch_texture_count = 0;
}

void Drawer2D::reset()
{
    batch_count = 0;
    drawn_count = 0;
    batch_texture_count = 0;
    cursor = buffer->cpu_copy;
    batch_start = buffer->cpu_copy;
}
