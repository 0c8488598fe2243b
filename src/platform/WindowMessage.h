// Window messages: each SDL event becomes one small record of the layer's own (kind, virtual-key
// code, first parameter), numbered like the Windows messages the input logic is written against.
// The record keeps the SDL event so the interface library can be offered the same event.
#pragma once

#include "platform/GlWindow.h"

#include <cstdint>

namespace platform {

enum class MessageKind : uint32_t {
    other = 0,
    size = 0x0005,
    set_focus = 0x0007,
    kill_focus = 0x0008,
    close = 0x0010,
    key_down = 0x0100,
    key_up = 0x0101,
    mouse_move = 0x0200,
    lbutton_down = 0x0201,
    lbutton_up = 0x0202,
    rbutton_down = 0x0204,
    rbutton_up = 0x0205,
    mbutton_down = 0x0207,
    mbutton_up = 0x0208,
};

// First parameters of size messages.
inline constexpr uint64_t SIZE_RESTORED = 0;
inline constexpr uint64_t SIZE_MINIMIZED = 1;
inline constexpr uint64_t SIZE_MAXIMIZED = 2;

struct WindowMessage {
    MessageKind kind = MessageKind::other;
    uint32_t key = 0;   // virtual-key code of key and button messages, 0 for an unmapped key
    uint64_t param = 0; // key messages: the virtual-key code; size messages: SIZE_*; others 0
    alignas(8) unsigned char native[64] = {}; // the SDL event it came from
};

// Takes at most one pending event and translates it; false when none is pending. Mouse-motion
// events are skipped when `drop_mouse_motion` is set (the program reads the cursor directly).
// Focus events also update `window.active`.
bool poll_message(GlWindow& window, WindowMessage& out, bool drop_mouse_motion);

// As poll_message, but waits up to `timeout_ms` for an event; keeps mouse motion.
bool wait_message(GlWindow& window, WindowMessage& out, int timeout_ms);

// Offers the message's event to the interface library's SDL back end. Its answer is not returned:
// the back end claims every key and mouse event, which would hide them from the program.
void offer_to_gui(const WindowMessage& message);

} // namespace platform
