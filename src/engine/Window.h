// The main window: an SDL window with the OpenGL 4.5 core context that stays current on the main
// thread for the whole run, the interface library's context and back ends, and the one vertex
// array object every draw uses (geometry is pulled from storage buffers, never from attributes).
#pragma once

#include "platform/GlWindow.h"
#include "platform/WindowMessage.h"

#include <cstdint>

struct Engine;

struct Window {
    platform::GlWindow handle;
    uint32_t vertex_array = 0;

    // Opens the window for the engine's size and placement. A failed context or loader shows a
    // message and ends the process with a non-zero code: nothing can run without a context.
    Window(Engine& engine, bool debug_context);

    void swap() const;
    void set_title(const char* title) const;
    void destroy();
};

// Routes one message of the main window: focus to Input's focused flag, close to the quit flag
// (whether or not the window is active), then for the active window the interface library (never
// Tab, which belongs to camera capture) followed by Input. True when Input or close handled it.
bool window_proc(Engine& engine, const platform::WindowMessage& message);

// Takes at most one pending message (mouse motion is skipped) and routes it; false when none was pending.
bool pump_message(Engine& engine);
