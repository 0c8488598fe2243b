// Screen-space rectangles, plain-coloured or textured, batched into the storage buffer
// "Buff Drawer2D": callers append rectangles during the frame, `flush` draws what was appended since
// the previous flush into whatever framebuffer is bound, and `reset` (end of frame) starts the buffer
// over. Made with new by the engine and never destroyed; main thread only.
#pragma once

#include "engine/Math.h"
#include "gl/ProgramBindings.h"

#include <array>
#include <cstdint>

struct GpuBuffer;
struct ShaderProgram;
struct Texture;

// One rectangle in normalised device coordinates (-1 to 1, y up), given by centre and half size.
struct RectDrawParams {
    vec4 colour;
    bool has_colour = false; // else the rectangle is white
    float centre_x = 0.0f;
    float centre_y = 0.0f;
    float half_width = 0.0f;
    float half_height = 0.0f;
    Texture* texture = nullptr;
    bool has_texture = false; // textured rectangles are drawn with white, whatever `colour` says
};

// The GPU record of one vertex, read by "engine/drawer_2d.vert" through "drawer_2d_buff".
struct Drawer2DVertex {
    float x;
    float y;
    float u; // 0 at the left edge, 1 at the right
    float v; // 0 at the bottom edge, 1 at the top
    float colour[4];
    int32_t slot;        // texture table slot, -1 for none
    float tinted;        // 1.0 for a textured rectangle that was given a colour
    uint32_t reserved[2]; // never written
};
static_assert(sizeof(Drawer2DVertex) == 48);

struct Drawer2D {
    static constexpr int32_t buffer_bytes = 10000;
    static constexpr int32_t vertex_capacity = buffer_bytes / static_cast<int32_t>(sizeof(Drawer2DVertex));

    GpuBuffer* buffer = nullptr;
    uint8_t* cursor = nullptr;      // where the next vertex is written in the CPU copy
    uint8_t* batch_start = nullptr; // first vertex not yet drawn
    ShaderProgram* program = nullptr;
    int32_t batch_count = 0; // vertices appended since the last flush
    int32_t drawn_count = 0; // vertices drawn since the last reset
    // The distinct textures the pending batch refers to, handed to the program's slot array.
    std::array<const Texture*, slot_array_size> batch_textures{};
    int32_t batch_texture_count = 0;

    Drawer2D();
    Drawer2D(const Drawer2D&) = delete;
    Drawer2D& operator=(const Drawer2D&) = delete;

    // Appends two counter-clockwise triangles. False, with a log line, when the buffer cannot take
    // six more vertices before the next reset or the texture is missing: the rectangle is dropped.
    bool draw_rect(const RectDrawParams& params);
    // False, with a log line, when the buffer is full: the vertex is dropped.
    bool push_vertex(float x, float y, float u, float v, float r, float g, float b, float a, int32_t slot,
                     bool tinted);
    // Draws the pending batch with alpha blending and no depth test, then leaves blending off.
    void flush();
    // The next frame writes from the buffer start again; nothing is uploaded or cleared.
    void reset();

private:
    int32_t free_vertices() const { return vertex_capacity - drawn_count - batch_count; }
    void add_batch_texture(const Texture* texture);
};
