// Puts window-system events into SDL's queue, as a desktop would deliver them, for the engine's
// message pump (or the start dialog) to take. Keys are SDL key codes, so the tests also cover the
// mapping onto virtual keys. Window events need the engine's main window; the others go to any window.
#pragma once

#include "engine/Engine.h"

void push_key(int sdl_keycode, bool down, bool repeat = false);
void push_mouse_button(int sdl_button, bool down);
void push_mouse_motion();
// An SDL_WINDOWEVENT_* of the engine's main window (focus, close, size changes), or of the window
// with the given id.
void push_window_event(const Engine& engine, int sdl_window_event);
void push_window_event(uint32_t window_id, int sdl_window_event);
// What SDL queues when the last window is closed or the process gets SIGTERM or SIGINT.
void push_quit();
