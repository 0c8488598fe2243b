// The physics-debug line drawers of the tools state: vertices are written into the CPU copy of
// "Buff Physics Debug Drawer", uploaded with one sub-data call and drawn as GL_LINES in one draw.
// The picking drawer also labels entities and lights through the engine's text drawer and selects
// the one under the mouse on a right-button press.
#include "engine/Camera.h"
#include "engine/Engine.h"
#include "engine/Input.h"
#include "engine/Light.h"
#include "engine/Logger.h"
#include "engine/WAlloc.h"
#include "engine/WEntity.h"
#include "engine/sequencer/DebugGui.h"
#include "game/TextDrawer.h"
#include "gl/GpuBuffer.h"
#include "gl/Shader.h"
#include "gl/ShaderProgram.h"

#include <GL/glew.h>
#include <array>
#include <cmath>
#include <cstring>
#include <optional>
#include <span>
#include <string>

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
constexpr float picked_light_size = 0.2f;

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

// Both overlays set the line width even while hidden; shown, they draw blended over everything.
bool begin_overlay(bool shown)
{
    glLineWidth(2.0f);
    if (!shown)
        return false;
    glEnable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    return true;
}

void warn_if_overflowed(const LineWriter& out, const GpuBuffer& buffer)
{
    if (out.overflowed)
        LOG_WARN("{}: more debug lines than its {} vertices; the rest are not drawn", buffer.name,
                 DebugGui::debug_line_capacity);
}

void upload_and_draw(DebugGui& gui, const LineWriter& out)
{
    const auto bytes = static_cast<int32_t>(static_cast<size_t>(out.count) * sizeof(DebugLineVertex)) & ~3;
    gui.debug_line_buffer->upload(gui.debug_line_buffer->cpu_copy, bytes, 0);
    ShaderProgram& program = *gui.debug_line_program;
    program.use();
    program.set_buffer("buff", gui.debug_line_buffer);
    // Slot 0 is a real texture slot, so the shader is also told whether a depth texture exists.
    if (gui.debug_depth_texture) {
        const Texture* depth[] = {gui.debug_depth_texture};
        program.set_texture("depth_tex", gui.debug_depth_texture);
        program.use_slot_textures("slot_textures", depth);
    } else {
        program.set_int("depth_tex", 0);
    }
    program.set_bool("has_depth_tex", gui.debug_depth_texture != nullptr);
    glDrawArrays(GL_LINES, 0, out.count);
    glDisable(GL_BLEND);
}

// A point in front of the camera: its normalised device coordinates and its distance along the view.
struct ScreenPoint {
    float x = 0.0f;
    float y = 0.0f;
    float distance = 0.0f;
};

std::optional<ScreenPoint> in_front(const Camera& camera, vec3 world)
{
    const vec3 s = camera.world_to_screen(world);
    if (!(s.z < 0.0f))
        return std::nullopt;
    return ScreenPoint{s.x, s.y, -s.z};
}

// The entity or light nearest the mouse on screen among those whose pick radius (0.5 / distance)
// covers it; entities are met before lights and ties keep the first met.
const void* hovered_object(Engine& engine, vec2 mouse)
{
    const void* hovered = nullptr;
    float best = 1000.0f;
    auto consider = [&](const void* object, vec3 position) {
        const std::optional<ScreenPoint> p = in_front(*engine.camera, position);
        if (!p)
            return;
        const float g = std::hypot(p->x - mouse.x, p->y - mouse.y);
        if (0.5f / p->distance > g && g < best) {
            best = g;
            hovered = object;
        }
    };
    for (auto& [id, entity] : engine.entities)
        consider(entity, entity->get_position());
    const auto* lights = engine.lights;
    for (int32_t slot = 0; slot <= lights->max_slot; ++slot)
        if (lights->used[slot])
            consider(&lights->storage[slot], lights->storage[slot].position);
    return hovered;
}

std::string light_label(const Light& light, int32_t slot)
{
    const char* kind = light.type == light_point ? "PL" : light.type == light_directional ? "DL" : "";
    return fmt::format(" {}{}", kind, slot);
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
    if (!begin_overlay(show_debug_lines))
        return;

    Engine& engine = *g_engine;
    LineWriter out{reinterpret_cast<DebugLineVertex*>(debug_line_buffer->cpu_copy), 0, debug_line_capacity};
    for (auto& [id, entity] : engine.entities)
        write_entity(out, engine, *entity);
    const auto* lights = engine.lights;
    for (int32_t slot = 0; slot <= lights->max_slot; ++slot)
        if (lights->used[slot])
            write_circle(out, lights->storage[slot].position, light_circle_radius);
    warn_if_overflowed(out, *debug_line_buffer);
    upload_and_draw(*this, out);
}

void DebugGui::draw_entity_bounds_and_pick()
{
    if (!begin_overlay(show_debug_lines))
        return;

    Engine& engine = *g_engine;
    const Input& input = *engine.input;
    const void* hovered = hovered_object(engine, input.mouse_ndc);
    if (!engine.text_drawer)
        LOG_WARN("{}: the engine has no text drawer; labels are not drawn", debug_line_buffer->name);

    // Labels the object when it is in front of the camera; a right-button press on the hovered
    // object selects it. The label shows the selection as it was before this press.
    auto label = [&](const void* object, bool is_light, uint32_t generation, vec3 position, std::string text) {
        const std::optional<ScreenPoint> p = in_front(*engine.camera, position);
        if (!p)
            return;
        const bool hover = !input.captured && object == hovered;
        const bool selected =
            has_selection && selection_is_light == is_light && selection == object && selection_generation == generation;
        if (hover && input.right.pressed) {
            has_selection = true;
            selection = const_cast<void*>(object);
            selection_is_light = is_light;
            selection_generation = generation;
        }
        if (!engine.text_drawer)
            return;
        TextDrawParams params;
        params.x = p->x;
        params.y = p->y;
        params.colour = {1.0f, 1.0f, 1.0f, 1.0f};
        params.size = 1.0f / p->distance;
        params.advance_scale = 0.722f;
        params.space_factor = 2.667f;
        params.use_kerning = true;
        params.vertex_value = 1;
        params.second_colour = {hover ? 1.0f : 0.0f, 0.0f, selected ? 1.0f : 0.0f, 1.0f};
        params.anchor = 0;
        params.centre_lines = false;
        params.text.assign(text.c_str());
        engine.text_drawer->draw(params);
    };

    LineWriter out{reinterpret_cast<DebugLineVertex*>(debug_line_buffer->cpu_copy), 0, debug_line_capacity};
    for (auto& [id, entity] : engine.entities) {
        write_entity(out, engine, *entity);
        label(entity, false, entity->generation, entity->get_position(), std::to_string(entity->id));
    }
    auto* lights = engine.lights;
    for (int32_t slot = 0; slot <= lights->max_slot; ++slot) {
        if (!lights->used[slot])
            continue;
        Light& light = lights->storage[slot];
        // Circle and cross go in together so a light is never half drawn.
        if (out.room_for(circle_points + 6)) {
            write_circle(out, light.position, picked_light_size);
            write_cross(out, light.position, picked_light_size, 1.0f, light_colour);
        }
        label(&light, true, static_cast<uint32_t>(light.generation), light.position, light_label(light, slot));
    }
    warn_if_overflowed(out, *debug_line_buffer);
    upload_and_draw(*this, out);
    if (engine.text_drawer)
        engine.text_drawer->flush();
}
