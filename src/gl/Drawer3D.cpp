/*
 * Batches coloured vertices in the same way as the 2D drawer, but with 32-byte vertices of
 * position and colour: 10000 / 32 gives 312 vertices, or 156 lines per frame. `flush` and
 * `flush_points` share `draw_batch` and differ only in primitive mode. `flush` also sets a line
 * width of 2 and leaves it set.
 */
#include "gl/Drawer3D.h"

#include "engine/Logger.h"
#include "gl/GpuBuffer.h"
#include "gl/Shader.h"
#include "gl/ShaderProgram.h"

#include <GL/glew.h>
#include <cstddef>
#include <cstring>

Drawer3D::Drawer3D()
{
    GpuBufferDesc desc;
    desc.size = buffer_bytes;
    desc.gpu_read = true;
    desc.name = "Buff Drawer3D";
    buffer = new GpuBuffer(desc);
    cursor = buffer->cpu_copy;
    batch_start = buffer->cpu_copy;
    program = new ShaderProgram({new Shader("engine/drawer_3d.vert", ShaderDefines()),
                                 new Shader("engine/drawer_3d.frag", ShaderDefines()), nullptr, nullptr},
                                false);
}

bool Drawer3D::line(const LinePoint& a, const LinePoint& b)
{
    // Both vertices are checked before either is written, so a line is never half written.
    if (vertex_capacity - drawn_count - batch_count < 2) {
        LOG_WARN("Buff Drawer3D is full: line dropped until the next reset");
        return false;
    }
    push_vertex(a);
    push_vertex(b);
    return true;
}

bool Drawer3D::push_vertex(const LinePoint& point)
{
    if (vertex_capacity - drawn_count - batch_count < 1) {
        LOG_WARN("Buff Drawer3D is full: vertex dropped until the next reset");
        return false;
    }
    // The reserved word after the position is skipped, so colour starts at byte 16.
    const float position[] = {point.position.x, point.position.y, point.position.z};
    const float colour[] = {point.colour.x, point.colour.y, point.colour.z, point.colour.w};
    std::memcpy(cursor + offsetof(Drawer3DVertex, position), position, sizeof(position));
    std::memcpy(cursor + offsetof(Drawer3DVertex, colour), colour, sizeof(colour));
    cursor += sizeof(Drawer3DVertex);
    batch_count += 1;
    return true;
}

void Drawer3D::flush()
{
    glLineWidth(2.0f);
    draw_batch(GL_LINES);
}

void Drawer3D::flush_points()
{
    draw_batch(GL_POINTS);
}

void Drawer3D::draw_batch(uint32_t mode)
{
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDisable(GL_DEPTH_TEST);
    program->use();
    program->set_buffer("drawer_3d_buff", buffer);
    // Uploads only this batch, at its own offset, and draws it from vertex `drawn_count`, which is
    // where it lies in the buffer.
    buffer->upload(batch_start, batch_count * static_cast<int32_t>(sizeof(Drawer3DVertex)),
                   static_cast<int32_t>(batch_start - buffer->cpu_copy));
    glDrawArrays(mode, drawn_count, batch_count);
    glDisable(GL_BLEND);
    drawn_count += batch_count;
    batch_start = cursor;
    batch_count = 0;
}

// Only the pointers and counts rewind; the old GPU bytes stay until they are overwritten.
void Drawer3D::reset()
{
    batch_count = 0;
    drawn_count = 0;
    cursor = buffer->cpu_copy;
    batch_start = buffer->cpu_copy;
}
