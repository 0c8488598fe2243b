// An SDL window with an OpenGL 4.5 core context and GLEW loaded: the one place that creates GL
// contexts. Under SDL_VIDEODRIVER=offscreen (tests) the same calls give an llvmpipe context with no
// X server; without that variable a display is required. The caller owns the GlWindow and closes it.
#pragma once

#include <string>

struct SDL_Window;

namespace platform {

struct GlWindowDesc {
    const char* title = "";
    int x = 0;
    int y = 0;
    int width = 1280;
    int height = 720;
    bool fullscreen = false;
    bool borderless = false;
    bool debug_context = false;
};

struct GlWindow {
    SDL_Window* window = nullptr;
    void* context = nullptr;
    bool multisampled = false;
    bool active = false; // has the keyboard focus; follows the focus messages (see WindowMessage.h)
};

// A rectangle of the desktop, in the desktop's coordinates: a display need not start at (0, 0).
struct DisplayRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// A display's whole bounds, and the part of them that windows may cover: without the panels and docks
// the desktop keeps for itself, or the whole bounds where it keeps none.
struct Display {
    DisplayRect bounds;
    DisplayRect usable;
};

// Starts SDL's video subsystem once per process; false with `error` set when it cannot, which
// means there is no display to open (SDL's reason is in the text).
bool init_video(std::string& error);

// The primary display (the offscreen driver's virtual display under tests).
Display primary_display();

// Where a window of `width` x `height` opens on `display`: centred on its bounds, or covering them
// when fullscreen. A window larger than the display keeps its top-left corner in the usable part,
// so its title bar and left edge stay within reach; what does not fit hangs off right and bottom.
DisplayRect place_window(const Display& display, int width, int height, bool fullscreen);

// Opens the window, raises it and makes its context current: GL 4.5 core, double buffered, depth 24,
// stencil 8, 4x MSAA, retried without MSAA. Never forward-compatible (wide lines are an error there).
// Fullscreen is a borderless window covering the primary display. On failure `error` is one
// line naming the cause: no display, no window, a driver without 4.5 core (with the version and
// renderer it does offer), or the entry points not loading.
bool open_gl_window(const GlWindowDesc& desc, GlWindow& out, std::string& error);

// Starts the interface library's SDL2 and OpenGL3 back ends for the window (its context must exist).
void init_gui_backends(const GlWindow& window, const char* glsl_version);
// Builds the interface font atlas and its texture; false when either cannot be made.
bool create_gui_fonts();
// One interface frame: begin_gui_frame starts it (back ends, then ImGui::NewFrame); render_gui ends
// it (ImGui::Render) and draws it into the current context's window.
void begin_gui_frame();
void render_gui();
void shutdown_gui_backends();

void swap_buffers(const GlWindow& window);
void set_window_title(const GlWindow& window, const char* title);
void close_gl_window(GlWindow& window);

// A blocking message box where a display exists; the same text always goes to standard error.
void show_message_box(const char* caption, const char* text);

} // namespace platform
