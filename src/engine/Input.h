// Keyboard and mouse state of the main window with one-frame edges, the mouse position in window,
// uv and clip units, and mouse capture for camera look (Tab toggles it). One instance, owned by the
// engine: the window routes messages into it, the frame calls update_mouse first and end_frame last.
#pragma once

#include "engine/Math.h"
#include "platform/VirtualKeys.h"
#include "platform/WindowMessage.h"

#include <cstdint>
#include <map>

struct MenuButton;

struct KeyState {
    uint8_t down = 0;     // held now
    uint8_t pressed = 0;  // went down this frame
    uint8_t released = 0; // went up this frame
};

struct Input {
    int32_t cursor_x = 0; // client pixels, refreshed by update_mouse
    int32_t cursor_y = 0;
    std::map<uint64_t, KeyState> keys; // by virtual-key code, one entry per key ever seen
    vec2 mouse_position;               // cursor / window size: 0 to 1, y down
    vec2 mouse_delta;                  // movement since the reference position, x scaled by width / height
    KeyState left;
    KeyState right;
    KeyState middle;
    int32_t capture_x = 0; // client pixels at which the cursor is held while captured
    int32_t capture_y = 0;
    vec2 mouse_ndc; // y up
    vec2 mouse_uv;  // y down
    bool captured = false;
    bool capture_blocked = false; // capture cannot be turned on while set
    bool focused = false;         // the window has the keyboard focus
    // Where mouse_delta is measured from: last update's position, or the capture position.
    vec2 reference;

    // Records one message of the active window; false for messages it does not handle.
    bool handle_message(platform::MessageKind kind, uint64_t first_param);
    void update_mouse();
    void end_frame();
    // A key never seen reads all zero and is not added.
    KeyState key(uint64_t virtual_key) const;
    void set_capture(bool on);
    // The pointer lies strictly inside the rectangle given by centre and half size, in normalised
    // device coordinates.
    bool is_hovered(vec2 centre, vec2 half_size) const;
    // Drives one button for one frame: its press, hold, hover and idle callbacks, then its draw. A
    // press activates the button when it ends over the button it began on.
    void update_button(MenuButton& button, bool enabled) const;
};
