/*
 * Wraps SDL_GL_SwapWindow to count swaps, finding SDL's own function once through dlsym(RTLD_NEXT)
 * and forwarding every call.
 */
#include "support/WindowSwaps.h"

#include <SDL.h>
#include <dlfcn.h>

namespace {

int64_t swaps = 0;

} // namespace

extern "C" void SDL_GL_SwapWindow(SDL_Window* window)
{
    using Swap = void (*)(SDL_Window*);
    static const Swap sdl_swap = reinterpret_cast<Swap>(dlsym(RTLD_NEXT, "SDL_GL_SwapWindow"));
    swaps += 1;
    sdl_swap(window);
}

int64_t window_swaps()
{
    return swaps;
}
