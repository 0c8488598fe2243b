// The tools state: run-state flags that the window, input, scenes and run loop use to ask for
// pause, resume and quit, the beat of the frame, the interface library's IO record, the timeline,
// named watch values and a ring of 20 notifications. The engine makes one and never destroys it.
// No interface frame is ever drawn: parameter registrations keep nothing, the rest is plain state.
// The five flags come first and are plain bytes of the main thread, read once per frame.
#pragma once

#include "engine/InlineString.h"
#include "engine/Math.h"
#include "engine/sequencer/TimelineSequence.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

struct ImGuiIO;
struct GpuBuffer;
struct LutLibrary;
struct ShaderProgram;
struct ShaderRegistry;
struct Texture;

// Options of a parameter registration; `kind` is set by the registration, not by the caller.
struct ParamOptions {
    float min = 0.0f;
    float max = 0.0f;
    int32_t kind = 0; // 0 one float, 2 two floats, 3 three floats, 4 bool
    float step = 0.01f;
    std::function<void()> on_change;
    bool colour = false; // show a three-float value as a colour
};

// One watch value; components beyond `kind` keep whatever they held.
struct NamedValue {
    std::string name;
    int32_t kind = 0; // 0 one float, 2 two floats, 3 three floats
    std::array<float, 3> value = {0.0f, 0.0f, 0.0f};
};

// One vertex of "Buff Physics Debug Drawer"; consecutive pairs are drawn as separate segments.
struct DebugLineVertex {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float w = 0.0f;
    float red = 0.0f;
    float green = 0.0f;
    float blue = 0.0f;
    float alpha = 0.0f;
};
static_assert(sizeof(DebugLineVertex) == 32);

struct DebugGui {
    static constexpr int32_t notification_count = 20;
    static constexpr uint32_t debug_line_buffer_bytes = 81'920;
    static constexpr int32_t debug_line_capacity = debug_line_buffer_bytes / sizeof(DebugLineVertex);
    // Age of a ring slot that was never posted to; a fresh post has age 0.
    static constexpr float never_posted_age = 100.0f;

    uint8_t time_frozen = 0;
    uint8_t pause_requested = 0;
    uint8_t resume_requested = 0;
    uint8_t paused = 0;
    uint8_t quit = 0;

    bool show_debug_lines = false;
    ImGuiIO* io = nullptr;
    double beat = 0.0;
    GpuBuffer* debug_line_buffer = nullptr;
    ShaderProgram* debug_line_program = nullptr;
    Texture* debug_depth_texture = nullptr;
    TimelineSequence timeline;
    std::vector<LutLibrary*> lut_libraries;
    // Picking state: `selection` is a `Light` when `selection_is_light`, else a `WEntity`.
    bool selection_is_light = false;
    void* selection = nullptr;
    bool has_selection = false;
    // Generation of the selected object when it was selected: a slot reused since is not selected.
    uint32_t selection_generation = 0;
    std::vector<NamedValue> values;
    std::vector<InlineString<256>> notifications = std::vector<InlineString<256>>(notification_count);
    std::vector<float> notification_ages = std::vector<float>(notification_count, never_posted_age);
    int32_t last_notification = 0;

    // The engine's timeline draws expanded lanes with the curve editor.
    DebugGui();

    // Scene parameters are registered every frame; nothing edits them, so nothing is kept and
    // `on_change` is never called.
    void add_int(std::string_view name, int32_t* value, ParamOptions options);
    void add_float(std::string_view name, float* value, ParamOptions options);
    void add_vec2(std::string_view name, vec2* value, ParamOptions options);
    void add_vec3(std::string_view name, vec3* value, ParamOptions options);
    void add_bool(std::string_view name, bool* value, ParamOptions options);

    void add_lut_library(LutLibrary* library);

    // The watch value of that name (byte-for-byte match), appended when absent. The reference
    // is valid until the next append.
    NamedValue& find_or_add_value(std::string_view name);
    NamedValue& show_float(std::string_view name, float value);
    NamedValue& show_vec2(std::string_view name, vec2 value);
    NamedValue& show_vec3(std::string_view name, vec3 value);

    // Posts a copy of `text` into the next ring slot, with age 0.
    void notify(std::string_view text);

    // The run loop begins no interface frame, so nothing is drawn.
    void draw() {}

    // Builds the debug-line program and "Buff Physics Debug Drawer"; called once by the engine.
    void init_physics_debug_drawer();
    // While `show_debug_lines` is set, draws the bounds of every entity's body (a cross for an
    // entity without one) and a dashed circle round every light, over the bound framebuffer
    // without depth test. Shapes beyond the buffer's 2,560 vertices are left out.
    void draw_entity_bounds();
    // The same lines, with a cross round each light as well, plus a label per entity and light in
    // front of the camera (drawn with the engine's text drawer, which must be set). The object
    // nearest the mouse is highlighted; a right-button press while the mouse is free selects it.
    void draw_entity_bounds_and_pick();
    // Recompiles the registered shaders named in the registry's changed list (all of them with
    // `reload_all`), relinks their programs, sets `reloaded` and posts "Shader Reloaded".
    void reload_changed_shaders(ShaderRegistry& registry);
};
