/*
 * Tracks keyboard and mouse state for the frame and drives menu buttons from it. handle_message
 * turns window messages into quit, pause or resume requests on the debug GUI and into key and
 * button transitions. update_mouse samples the cursor into normalised positions and manages
 * pointer capture. update_button reads this frame's edges to run a button's callbacks, and
 * end_frame clears the pressed and released edges so each is seen for one frame only.
 */
#include "engine/Input.h"

#include "engine/Engine.h"
#include "engine/Window.h"
#include "engine/sequencer/DebugGui.h"
#include "game/MenuButton.h"
#include "platform/Cursor.h"

#include <algorithm>
#include <cmath>

namespace {

// The edge rises only when the state goes from up to down; clear_edges lowers it again.
void press(KeyState& state)
{
    if (!state.down)
        state.pressed = 1;
    state.down = 1;
}

// Raises `released` only for a state that was down, so an up with no earlier down leaves no edge.
void release(KeyState& state)
{
    if (state.down)
        state.released = 1;
    state.down = 0;
}

void clear_edges(KeyState& state)
{
    state.pressed = 0;
    state.released = 0;
}

} // namespace

bool Input::handle_message(platform::MessageKind kind, uint64_t first_param)
{
    using platform::MessageKind;
    DebugGui* gui = g_engine->gui;
    switch (kind) {
    case MessageKind::close:
        gui->quit = 1;
        return true;
    case MessageKind::size:
        gui->notify("size");
        // 0xF020 is the minimise command, which never arrives as a size type: every size
        // message, minimising included, asks for a resume.
        if ((first_param & 0xFFF0) == 0xF020)
            gui->pause_requested = 1;
        else
            gui->resume_requested = 1;
        return true;
    case MessageKind::key_down:
        // Auto-repeat arrives as further downs of a held key and changes nothing.
        press(keys[first_param]);
        return true;
    case MessageKind::key_up:
        release(keys[first_param]);
        return true;
    case MessageKind::lbutton_down: press(left); return true;
    case MessageKind::rbutton_down: press(right); return true;
    case MessageKind::mbutton_down: press(middle); return true;
    case MessageKind::lbutton_up: release(left); return true;
    case MessageKind::rbutton_up: release(right); return true;
    case MessageKind::mbutton_up: release(middle); return true;
    default: return false;
    }
}

void Input::update_mouse()
{
    const platform::GlWindow& window = g_engine->window->handle;
    platform::CursorPosition cursor;
    // When the position can't be read, every mouse value and the capture state keep last frame's
    // values.
    if (!platform::cursor_position(window, cursor))
        return;
    cursor_x = cursor.x;
    cursor_y = cursor.y;

    float width = static_cast<float>(g_engine->width);
    float height = static_cast<float>(g_engine->height);
    float u = static_cast<float>(cursor.x) / width;
    float v = static_cast<float>(cursor.y) / height;
    // The x difference is scaled by width over height so that equal pixel moves give equal deltas:
    // at 1600 by 900, 16 pixels right and 16 pixels down both give about 0.0178.
    mouse_delta = {(width / height) * (u - reference.x), v - reference.y};
    // While not captured the delta spans two updates; only the camera reads it, and only captured.
    reference = mouse_position;
    mouse_ndc = {2.0f * u - 1.0f, -(2.0f * v - 1.0f)};
    mouse_position = {u, v};
    mouse_uv = {u, v};

    // Tab toggles capture and losing focus drops it. While captured, the cursor is put back on the
    // capture point each frame, and the reference becomes that point so the next delta is measured
    // from it.
    if (key(VK_TAB).pressed)
        set_capture(!captured);
    if (!focused && captured)
        set_capture(false);
    if (captured) {
        platform::warp_cursor(window, {capture_x, capture_y});
        platform::show_cursor(false);
        reference = {static_cast<float>(capture_x) / width, static_cast<float>(capture_y) / height};
    }
}

void Input::end_frame()
{
    clear_edges(left);
    clear_edges(right);
    clear_edges(middle);
    for (auto& [code, state] : keys)
        clear_edges(state);
}

// Looks the key up without adding an entry; a key never seen reads as all zeros.
KeyState Input::key(uint64_t virtual_key) const
{
    auto found = keys.find(virtual_key);
    return found == keys.end() ? KeyState{} : found->second;
}

void Input::set_capture(bool on)
{
    if (on == captured)
        return;
    const platform::GlWindow& window = g_engine->window->handle;
    if (!on) {
        platform::show_cursor(true);
        platform::warp_cursor(window, {capture_x, capture_y});
        captured = false;
        return;
    }
    // The block only stops capture from starting; releasing still works while it is set.
    if (capture_blocked)
        return;
    capture_x = cursor_x;
    capture_y = cursor_y;
    captured = true;
    platform::show_cursor(false);
}

bool Input::is_hovered(vec2 centre, vec2 half_size) const
{
    // Strictly inside the box in NDC: with centre 0,0 and half size 0.5 by 0.25, a mouse at
    // 0.4,0.1 gives max(-0.1, -0.15) < 0 and hovers, while a point on the edge does not.
    return std::max(std::abs(mouse_ndc.x - centre.x) - half_size.x, std::abs(mouse_ndc.y - centre.y) - half_size.y) <
           0.0f;
}

namespace {

void call(const MenuButton::Callback& callback, MenuButton& button)
{
    if (callback)
        callback(&button);
}

} // namespace

void Input::update_button(MenuButton& button, bool enabled) const
{
    uint8_t* state = button.state;
    // press_began and released are one-call flags, cleared on every call and set only on the call
    // where the change happens.
    state[MenuButton::press_began] = 0;
    state[MenuButton::released] = 0;
    const RectDrawParams& rect = button.rect;
    const bool hovered = is_hovered({rect.centre_x, rect.centre_y}, {rect.half_width, rect.half_height});
    if (hovered && enabled) {
        if (left.pressed) {
            if (!state[MenuButton::held]) {
                call(button.on_press, button);
                state[MenuButton::press_began] = 1;
            }
            state[MenuButton::held] = 1;
        } else if (left.released && state[MenuButton::held]) {
            // Only a press that began on this button activates it.
            state[MenuButton::held] = 0;
            state[MenuButton::released] = 1;
            call(button.on_activate, button);
        }
        // A disabled button takes the other branch, so a press held on it is given up rather than
        // activated.
        call(left.down ? button.on_hold : button.on_hover, button);
    } else {
        // A press dragged off the button is given up, not activated.
        if (state[MenuButton::held]) {
            state[MenuButton::held] = 0;
            state[MenuButton::released] = 1;
        }
        call(button.on_idle, button);
    }
    call(button.draw, button);
}
