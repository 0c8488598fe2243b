// The mouse cursor relative to a window's client area: read it, hold it in place, hide it.
// Positions are in client pixels, y down.
#pragma once

#include "platform/GlWindow.h"

namespace platform {

struct CursorPosition {
    int x = 0;
    int y = 0;
};

// False when the cursor cannot be read (no window).
bool cursor_position(const GlWindow& window, CursorPosition& out);
void warp_cursor(const GlWindow& window, CursorPosition position);
// Hidden while the camera holds the mouse; shown again as the ordinary arrow.
void show_cursor(bool visible);

} // namespace platform
