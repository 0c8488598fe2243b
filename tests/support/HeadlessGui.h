// An interface context without a renderer, driven frame by frame with a simulated mouse, for tests
// of the editor widgets. Each frame opens one borderless window over the whole display with no
// padding or item spacing, so a widget's cursor starts at (0, 0). Owns its context, current while
// it lives; the context current before it (the engine's, if any) is current again afterwards.
#pragma once

#include "imgui.h"

#include <cstdint>
#include <string>

struct MouseState {
    ImVec2 position;
    bool left = false;
    bool right = false;
    bool middle = false;
    float wheel = 0.0f;
};

class HeadlessGui {
public:
    explicit HeadlessGui(ImVec2 display = ImVec2(1200, 700));
    ~HeadlessGui();
    HeadlessGui(const HeadlessGui&) = delete;
    HeadlessGui& operator=(const HeadlessGui&) = delete;

    // Starts a frame with this mouse and opens the host window.
    void begin(const MouseState& mouse);
    // Closes the window and renders the frame's draw lists.
    void end();
    ImDrawList* window_draw_list() const { return host_list; }

private:
    ImGuiContext* previous = nullptr;
    ImGuiContext* context = nullptr;
    ImDrawList* host_list = nullptr;
};

// Bounds of the vertices of `colour` in `list` (fills without anti-aliasing); empty when none.
struct Bounds {
    ImVec2 min = ImVec2(1e30f, 1e30f);
    ImVec2 max = ImVec2(-1e30f, -1e30f);
    int vertices = 0;
};
Bounds bounds_of(const ImDrawList* list, uint32_t colour);

// The characters of the text drawn in `colour` whose glyphs start left of `max_x`, in drawing
// order, without spaces (they draw no glyph). Read back from the glyphs' atlas positions.
std::string text_of(const ImDrawList* list, uint32_t colour, float max_x = 1e30f);
