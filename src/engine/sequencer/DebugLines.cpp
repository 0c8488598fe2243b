// The physics-debug line drawer of the tools state: vertices are written into the CPU copy of
// "Buff Physics Debug Drawer", uploaded with one sub-data call and drawn as GL_LINES in one draw.
#include "engine/Engine.h"
#include "engine/Light.h"
#include "engine/Logger.h"
#include "engine/WAlloc.h"
#include "engine/WEntity.h"
#include "engine/sequencer/DebugGui.h"
#include "gl/GpuBuffer.h"
#include "gl/Shader.h"
#include "gl/ShaderProgram.h"

#include <GL/glew.h>
#include <array>
#include <cmath>
#include <cstring>
#include <span>

namespace {

struct LineColour {
    float red, green, blue, alpha;
};

constexpr LineColour bounds_colour{1.0f, 1.0f, 1.0f, 1.0f};
constexpr LineColour cross_colour{0.0f, 1.0f, 0.0f, 1.0f};
constexpr LineColour light_colour{1.0f, 0.2f, 0.0f, 1.0f};
constexpr int32_t circle_points = 24;
constexpr float light_circle_radius = 0.1f;
constexpr float cross_half_size = 0.5f;

// Appends whole shapes to the buffer's CPU copy; a shape that does not fit is left out, so the
// copy is never written past its end.
struct LineWriter {
    DebugLineVertex* vertices = nullptr;
    int32_t count = 0;
    int32_t capacity = 0;
    bool overflowed = false;

    bool room_for(int32_t n)
    {
        if (count + n <= capacity)
            return true;
        overflowed = true;
        return false;
    }
    void add(vec3 p, float w, LineColour c)
    {
        vertices[count++] = DebugLineVertex{p.x, p.y, p.z, w, c.red, c.green, c.blue, c.alpha};
    }
};

void write_box(LineWriter& out, vec3 lo, vec3 hi)
{
    if (!out.room_for(24))
        return;
    auto corner = [&](int i) { return vec3{i & 1 ? hi.x : lo.x, i & 2 ? hi.y : lo.y, i & 4 ? hi.z : lo.z}; };
    // Corner pairs differing in one axis bit: the four edges along x, then y, then z.
    for (int axis_bit : {1, 2, 4})
        for (int i = 0; i < 8; ++i)
            if (!(i & axis_bit)) {
                out.add(corner(i), 1.0f, bounds_colour);
                out.add(corner(i | axis_bit), 1.0f, bounds_colour);
            }
}

void write_cross(LineWriter& out, vec3 p, float half, float w, LineColour c)
{
    if (!out.room_for(6))
        return;
    out.add({p.x - half, p.y, p.z}, w, c);
    out.add({p.x + half, p.y, p.z}, w, c);
    out.add({p.x, p.y - half, p.z}, w, c);
    out.add({p.x, p.y + half, p.z}, w, c);
    out.add({p.x, p.y, p.z - half}, w, c);
    out.add({p.x, p.y, p.z + half}, w, c);
}

// 24 points round `p` in the x-y plane; drawn as pairs they give 12 dashes.
void write_circle(LineWriter& out, vec3 p, float radius)
{
    if (!out.room_for(circle_points))
        return;
    constexpr float two_pi = 6.28318530717958647692f;
    for (int32_t j = 0; j < circle_points; ++j) {
        const float angle = two_pi * static_cast<float>(j) / static_cast<float>(circle_points);
        out.add({p.x + radius * std::sin(angle), p.y + radius * std::cos(angle), p.z}, 1.0f, light_colour);
    }
}

void write_entity(LineWriter& out, Engine& engine, WEntity& entity)
{
    if (entity.has_body) {
        if (std::optional<BodyBounds> b = engine.physics.get_bounds(entity.body_id)) {
            write_box(out, {b->min.x, b->min.y, b->min.z}, {b->max.x, b->max.y, b->max.z});
            return;
        }
    }
    write_cross(out, entity.get_position(), cross_half_size, 0.0f, cross_colour);
}

} // namespace

void DebugGui::init_physics_debug_drawer()
{
    debug_line_program = new ShaderProgram({new Shader("engine/dbg_physics_lines.vert", ShaderDefines()),
                                            new Shader("engine/dbg_physics_lines.frag", ShaderDefines()), nullptr,
                                            nullptr},
                                           false);
    GpuBufferDesc desc;
    desc.size = debug_line_buffer_bytes;
    desc.gpu_read = true;
    desc.name = "Buff Physics Debug Drawer";
    debug_line_buffer = new GpuBuffer(desc);
}

void DebugGui::draw_entity_bounds()
{
    glLineWidth(2.0f);
    if (!show_debug_lines)
        return;
    glEnable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);

    Engine& engine = *g_engine;
    LineWriter out{reinterpret_cast<DebugLineVertex*>(debug_line_buffer->cpu_copy), 0, debug_line_capacity};
    for (auto& [id, entity] : engine.entities)
        write_entity(out, engine, *entity);
    const auto* lights = engine.lights;
    for (int32_t slot = 0; slot <= lights->max_slot; ++slot)
        if (lights->used[slot])
            write_circle(out, lights->storage[slot].position, light_circle_radius);
    if (out.overflowed)
        LOG_WARN("{}: more debug lines than its {} vertices; the rest are not drawn", debug_line_buffer->name,
                 debug_line_capacity);

    const auto bytes = static_cast<int32_t>(static_cast<size_t>(out.count) * sizeof(DebugLineVertex)) & ~3;
    debug_line_buffer->upload(debug_line_buffer->cpu_copy, bytes, 0);
    debug_line_program->use();
    debug_line_program->set_buffer("buff", debug_line_buffer);
    // Slot 0 is a real texture slot, so the shader is also told whether a depth texture exists.
    if (debug_depth_texture) {
        const Texture* depth[] = {debug_depth_texture};
        debug_line_program->set_texture("depth_tex", debug_depth_texture);
        debug_line_program->use_slot_textures("slot_textures", depth);
    } else {
        debug_line_program->set_int("depth_tex", 0);
    }
    debug_line_program->set_bool("has_depth_tex", debug_depth_texture != nullptr);
    glDrawArrays(GL_LINES, 0, out.count);
    glDisable(GL_BLEND);
}
