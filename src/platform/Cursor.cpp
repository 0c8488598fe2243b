#include "platform/Cursor.h"

#include <SDL.h>

namespace platform {

// SDL's last known position in the window under the mouse; every driver (offscreen included)
// keeps it, and warping updates it at once.
bool cursor_position(const GlWindow& window, CursorPosition& out)
{
    if (!window.window)
        return false;
    SDL_GetMouseState(&out.x, &out.y);
    return true;
}

void warp_cursor(const GlWindow& window, CursorPosition position)
{
    SDL_WarpMouseInWindow(window.window, position.x, position.y);
}

void show_cursor(bool visible)
{
    if (visible)
        SDL_SetCursor(SDL_GetDefaultCursor());
    SDL_ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE);
}

} // namespace platform
