// Coloured 3D line segments (or points), batched into the storage buffer "Buff Drawer3D" and drawn
// through the engine camera's matrices: callers append during the frame, `flush` draws what was
// appended since the previous flush into whatever framebuffer is bound, and `reset` (end of frame)
// starts the buffer over. Made with new by the engine and never destroyed; main thread only.
#pragma once

#include "engine/Math.h"

#include <cstdint>

struct GpuBuffer;
struct ShaderProgram;

struct LinePoint {
    vec3 position;
    vec4 colour;
};

// The GPU record of one vertex, read by "engine/drawer_3d.vert" through "drawer_3d_buff".
struct Drawer3DVertex {
    float position[3];
    uint32_t reserved; // never written
    float colour[4];
};
static_assert(sizeof(Drawer3DVertex) == 32);

struct Drawer3D {
    static constexpr int32_t buffer_bytes = 10000;
    static constexpr int32_t vertex_capacity = buffer_bytes / static_cast<int32_t>(sizeof(Drawer3DVertex));

    GpuBuffer* buffer = nullptr;
    uint8_t* cursor = nullptr;      // where the next vertex is written in the CPU copy
    uint8_t* batch_start = nullptr; // first vertex not yet drawn
    ShaderProgram* program = nullptr;
    int32_t batch_count = 0; // vertices appended since the last flush
    int32_t drawn_count = 0; // vertices drawn since the last reset

    Drawer3D();
    Drawer3D(const Drawer3D&) = delete;
    Drawer3D& operator=(const Drawer3D&) = delete;

    // Appends a, then b. False, with a log line, when the buffer cannot take both before the next
    // reset: the line is dropped whole.
    bool line(const LinePoint& a, const LinePoint& b);
    // False, with a log line, when the buffer is full: the vertex is dropped.
    bool push_vertex(const LinePoint& point);
    // Draws the pending batch as lines 2 pixels wide, with alpha blending and no depth test, then
    // leaves blending off.
    void flush();
    // The same as points.
    void flush_points();
    // The next frame writes from the buffer start again; nothing is uploaded or cleared.
    void reset();

private:
    void draw_batch(uint32_t mode);
};
