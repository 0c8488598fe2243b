/*
 * Turns SDL events into WindowMessage records and hands them back to the interface library.
 * poll_message and wait_message each fetch one event, and translate copies the raw event into the
 * record's native bytes before filling kind, key and param by event type. Key, button and window
 * events each go through their own helper. Any event or key that no helper matches leaves the
 * record at kind other, key 0 and param 0. offer_to_gui later copies the native bytes back into an
 * SDL_Event, so the interface library sees exactly the event the program saw.
 */
#include "platform/WindowMessage.h"

#include "platform/VirtualKeys.h"

#include <SDL.h>
#include <cstring>
#include <imgui.h>
#include <imgui/backends/imgui_impl_sdl.h>

namespace platform {

// translate and offer_to_gui copy sizeof(SDL_Event) bytes into and out of the 64-byte native
// field, so an SDL_Event larger than that stops the build here.
static_assert(sizeof(SDL_Event) <= sizeof(WindowMessage::native));

namespace {

// SDL key codes are lower-case characters or scancode-based values; the program's tables use the
// Windows virtual-key numbers. Keys with no virtual key give 0 and are not recorded.
uint32_t virtual_key(SDL_Keycode key)
{
    // Letter key codes are the lower-case characters, which run consecutively: 'c' is SDLK_a + 2
    // and gives VK_A + 2 = 0x43.
    if (key >= SDLK_a && key <= SDLK_z)
        return VK_A + static_cast<uint32_t>(key - SDLK_a);
    if (key >= SDLK_0 && key <= SDLK_9)
        return VK_0 + static_cast<uint32_t>(key - SDLK_0);
    // F1 to F12 are consecutive in SDL, so F4 is SDLK_F1 + 3 and gives VK_F1 + 3 = 0x73, the value
    // of VK_F4.
    if (key >= SDLK_F1 && key <= SDLK_F12)
        return VK_F1 + static_cast<uint32_t>(key - SDLK_F1);
    // Keypad 1 to 9 are consecutive in SDL, but keypad 0 is not at their start, so it is handled
    // in the switch; keypad 3 gives VK_NUMPAD0 + 1 + 2 = 0x63.
    if (key >= SDLK_KP_1 && key <= SDLK_KP_9)
        return VK_NUMPAD0 + 1 + static_cast<uint32_t>(key - SDLK_KP_1);
    switch (key) {
    case SDLK_KP_0: return VK_NUMPAD0;
    case SDLK_BACKSPACE: return VK_BACK;
    case SDLK_TAB: return VK_TAB;
    // Both Enter keys share VK_RETURN, and each left and right modifier pair below shares one
    // code, so the program cannot tell them apart.
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return VK_RETURN;
    case SDLK_LSHIFT:
    case SDLK_RSHIFT: return VK_SHIFT;
    case SDLK_LCTRL:
    case SDLK_RCTRL: return VK_CONTROL;
    case SDLK_LALT:
    case SDLK_RALT: return VK_MENU;
    case SDLK_PAUSE: return VK_PAUSE;
    case SDLK_CAPSLOCK: return VK_CAPITAL;
    case SDLK_ESCAPE: return VK_ESCAPE;
    case SDLK_SPACE: return VK_SPACE;
    case SDLK_PAGEUP: return VK_PRIOR;
    case SDLK_PAGEDOWN: return VK_NEXT;
    case SDLK_END: return VK_END;
    case SDLK_HOME: return VK_HOME;
    case SDLK_LEFT: return VK_LEFT;
    case SDLK_UP: return VK_UP;
    case SDLK_RIGHT: return VK_RIGHT;
    case SDLK_DOWN: return VK_DOWN;
    case SDLK_PRINTSCREEN: return VK_SNAPSHOT;
    case SDLK_INSERT: return VK_INSERT;
    case SDLK_DELETE: return VK_DELETE;
    case SDLK_LGUI: return VK_LWIN;
    case SDLK_RGUI: return VK_RWIN;
    case SDLK_KP_MULTIPLY: return VK_MULTIPLY;
    case SDLK_KP_PLUS: return VK_ADD;
    case SDLK_KP_MINUS: return VK_SUBTRACT;
    case SDLK_KP_PERIOD: return VK_DECIMAL;
    case SDLK_KP_DIVIDE: return VK_DIVIDE;
    case SDLK_SEMICOLON: return VK_OEM_1;
    case SDLK_EQUALS: return VK_OEM_PLUS;
    case SDLK_COMMA: return VK_OEM_COMMA;
    case SDLK_MINUS: return VK_OEM_MINUS;
    case SDLK_PERIOD: return VK_OEM_PERIOD;
    case SDLK_SLASH: return VK_OEM_2;
    case SDLK_BACKQUOTE: return VK_OEM_3;
    case SDLK_LEFTBRACKET: return VK_OEM_4;
    case SDLK_BACKSLASH: return VK_OEM_5;
    case SDLK_RIGHTBRACKET: return VK_OEM_6;
    case SDLK_QUOTE: return VK_OEM_7;
    // 0 is the "no virtual key" answer that translate_key checks for.
    default: return 0;
    }
}

void translate_key(const SDL_KeyboardEvent& event, WindowMessage& out)
{
    uint32_t key = virtual_key(event.keysym.sym);
    // The record stays kind other with key 0, but translate has already stored the native event,
    // so offer_to_gui can still pass the key on.
    if (key == 0)
        return;
    out.kind = event.type == SDL_KEYDOWN ? MessageKind::key_down : MessageKind::key_up;
    out.key = key;
    // param repeats the code, matching the header's rule that key messages carry the virtual-key
    // code as their first parameter.
    out.param = key;
}

void translate_button(const SDL_MouseButtonEvent& event, WindowMessage& out)
{
    bool down = event.type == SDL_MOUSEBUTTONDOWN;
    switch (event.button) {
    case SDL_BUTTON_LEFT:
        out.kind = down ? MessageKind::lbutton_down : MessageKind::lbutton_up;
        out.key = VK_LBUTTON;
        break;
    case SDL_BUTTON_RIGHT:
        out.kind = down ? MessageKind::rbutton_down : MessageKind::rbutton_up;
        out.key = VK_RBUTTON;
        break;
    case SDL_BUTTON_MIDDLE:
        out.kind = down ? MessageKind::mbutton_down : MessageKind::mbutton_up;
        out.key = VK_MBUTTON;
        break;
    // Buttons other than left, right and middle leave the record at kind other with key 0.
    default: break;
    }
}

// Events of another window (the start dialog's last ones) must not move this window's focus or close it.
void translate_window_event(const SDL_WindowEvent& event, GlWindow& window, WindowMessage& out)
{
    // SDL_WindowEvent carries the id of the window it concerns; comparing it with this window's id
    // keeps the focus flag and close tied to this window alone.
    if (event.windowID != SDL_GetWindowID(window.window))
        return;
    switch (event.event) {
    case SDL_WINDOWEVENT_FOCUS_GAINED:
        out.kind = MessageKind::set_focus;
        window.active = true;
        break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
        out.kind = MessageKind::kill_focus;
        window.active = false;
        break;
    case SDL_WINDOWEVENT_CLOSE: out.kind = MessageKind::close; break;
    // Size changes and restores both become SIZE_RESTORED; the new dimensions are not copied into
    // key or param.
    case SDL_WINDOWEVENT_SIZE_CHANGED:
    case SDL_WINDOWEVENT_RESTORED:
        out.kind = MessageKind::size;
        out.param = SIZE_RESTORED;
        break;
    case SDL_WINDOWEVENT_MINIMIZED:
        out.kind = MessageKind::size;
        out.param = SIZE_MINIMIZED;
        break;
    case SDL_WINDOWEVENT_MAXIMIZED:
        out.kind = MessageKind::size;
        out.param = SIZE_MAXIMIZED;
        break;
    default: break;
    }
}

WindowMessage translate(const SDL_Event& event, GlWindow& window)
{
    WindowMessage out;
    // The copy comes before the switch, so events that are not recognised still keep their bytes.
    std::memcpy(out.native, &event, sizeof(event));
    switch (event.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP: translate_key(event.key, out); break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: translate_button(event.button, out); break;
    case SDL_MOUSEMOTION: out.kind = MessageKind::mouse_move; break;
    case SDL_WINDOWEVENT: translate_window_event(event.window, window, out); break;
    // Quit arrives when the last window is closed or the process is asked to end (SIGTERM, SIGINT).
    case SDL_QUIT: out.kind = MessageKind::close; break;
    default: break;
    }
    return out;
}

} // namespace

bool poll_message(GlWindow& window, WindowMessage& out, bool drop_mouse_motion)
{
    SDL_Event event;
    // Only dropped motion events make the loop go on, and they are consumed and lost; the first
    // kept event is translated and returned, so each call takes at most one kept event.
    while (SDL_PollEvent(&event)) {
        if (drop_mouse_motion && event.type == SDL_MOUSEMOTION)
            continue;
        out = translate(event, window);
        return true;
    }
    return false;
}

bool wait_message(GlWindow& window, WindowMessage& out, int timeout_ms)
{
    SDL_Event event;
    // A timeout and an SDL error both return false here and cannot be told apart; motion events
    // are never filtered.
    if (!SDL_WaitEventTimeout(&event, timeout_ms))
        return false;
    out = translate(event, window);
    return true;
}

void offer_to_gui(const WindowMessage& message)
{
    SDL_Event event;
    // Rebuilds the SDL event from the bytes that translate stored.
    std::memcpy(&event, message.native, sizeof(event));
    ImGui_ImplSDL2_ProcessEvent(&event);
}

} // namespace platform
