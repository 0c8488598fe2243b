/*
 * Opens the main window with its OpenGL context and routes its messages. The constructor works in
 * a fixed order: it starts video, places and opens the window, makes the interface library's
 * context and theme, creates the shared vertex array, starts the interface back ends, and records
 * the display size on the engine. `pump_message` takes one message and passes it to `window_proc`.
 * That function updates Input's focus flag, sets the quit flag on close, and hands the rest to the
 * interface and Input.
 */
#include "engine/Window.h"

#include "engine/Engine.h"
#include "engine/Input.h"
#include "engine/sequencer/DebugGui.h"
#include "engine/sequencer/GuiTheme.h"
#include "platform/Process.h"

#include <GL/glew.h>
#include <imgui.h>
#include <string>

// Ask hybrid-graphics drivers for the discrete card.
extern "C" {
// Drivers look for these exported non-zero symbols in the executable.
__attribute__((visibility("default"))) int32_t NvOptimusEnablement = 1;
__attribute__((visibility("default"))) int32_t AmdPowerXpressRequestHighPerformance = 1;
}

Window::Window(Engine& engine, bool debug_context)
{
    std::string error;
    if (!platform::init_video(error)) {
        platform::show_message_box("Error", error.c_str());
        platform::exit_process(1);
    }
    const platform::Display display = platform::primary_display();
    // Gives a rectangle for the engine's size and fullscreen flag on the primary display, and the
    // window opens at it.
    const platform::DisplayRect placement = platform::place_window(
        display, static_cast<int>(engine.width), static_cast<int>(engine.height), engine.fullscreen != 0);

    platform::GlWindowDesc desc;
    desc.title = "Quorrelstane";
    desc.x = placement.x;
    desc.y = placement.y;
    desc.width = placement.width;
    desc.height = placement.height;
    desc.fullscreen = engine.fullscreen != 0;
    desc.borderless = engine.borderless != 0;
    desc.debug_context = debug_context;
    if (!platform::open_gl_window(desc, handle, error)) {
        platform::show_message_box("", error.c_str());
        platform::exit_process(1);
    }

    IMGUI_CHECKVERSION();
    // The context must exist before `GetIO` here and before `init_gui_backends` below.
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    if (engine.gui)
        engine.gui->io = &io;
    // Keyboard navigation does not mark the keyboard as captured by the interface.
    io.ConfigFlags |= ImGuiConfigFlags_NavNoCaptureKeyboard;
    ImGui::StyleColorsDark();
    ImGui::GetStyle().WindowRounding = 0.0f;
    apply_gui_theme();

    // Made and bound once while the new context is current; it stays bound.
    glCreateVertexArrays(1, &vertex_array);
    glBindVertexArray(vertex_array);

    platform::init_gui_backends(handle, "#version 450");

    // This is the display's size, not the window's: a 1280 x 720 window on a 1920 x 1080 display
    // records 1920 x 1080.
    engine.screen_width = static_cast<uint32_t>(display.bounds.width);
    engine.screen_height = static_cast<uint32_t>(display.bounds.height);
}

void Window::swap() const
{
    platform::swap_buffers(handle);
}

void Window::set_title(const char* title) const
{
    platform::set_window_title(handle, title);
}

void Window::destroy()
{
    platform::close_gl_window(handle);
}

bool window_proc(Engine& engine, const platform::WindowMessage& message)
{
    using platform::MessageKind;
    if (engine.input && message.kind == MessageKind::set_focus)
        engine.input->focused = true;
    if (engine.input && message.kind == MessageKind::kill_focus)
        engine.input->focused = false;
    // Closing ends the run even while another window has the focus; the run loop destroys the
    // window after its last frame.
    if (message.kind == MessageKind::close && engine.gui) {
        engine.gui->quit = 1;
        return true;
    }
    // Focus and close are already handled by this point, so an inactive window drops everything
    // else.
    if (!engine.window->handle.active)
        return false;
    if (message.param != VK_TAB)
        platform::offer_to_gui(message);
    if (engine.gui && engine.input)
        return engine.input->handle_message(message.kind, message.param);
    return false;
}

bool pump_message(Engine& engine)
{
    platform::WindowMessage message;
    if (!platform::poll_message(engine.window->handle, message, true))
        return false;
    // The routing result is dropped, so true means only that a message was taken; a caller can
    // loop until this returns false.
    window_proc(engine, message);
    return true;
}
