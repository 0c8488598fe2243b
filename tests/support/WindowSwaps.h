// Counts the buffer swaps of every window. The test program's own definition of SDL_GL_SwapWindow
// takes the calls the engine makes (a definition in the program comes before the shared library's)
// and passes each on to SDL's; it is linked in only into programs that ask for the count.
#pragma once

#include <cstdint>

int64_t window_swaps();
