/*
 * Builds zero-initialised SDL events of each kind and pushes them onto SDL's queue, stamped with
 * the current tick count. push fails the test when SDL refuses an event.
 */
#include "support/InjectEvents.h"

#include "engine/Window.h"

#include <SDL.h>
#include <gtest/gtest.h>

namespace {

void push(SDL_Event& event)
{
    event.common.timestamp = SDL_GetTicks();
    // ASSERT_EQ in this void helper returns only from push, so the calling test keeps running
    // after the failure is recorded.
    ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
}

} // namespace

void push_key(int sdl_keycode, bool down, bool repeat)
{
    SDL_Event event{};
    event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    event.key.repeat = repeat ? 1 : 0;
    event.key.keysym.sym = sdl_keycode;
    // The scancode is looked up from the keycode through SDL's keymap, so the event carries both,
    // as a real key event does.
    event.key.keysym.scancode = SDL_GetScancodeFromKey(sdl_keycode);
    push(event);
}

void push_mouse_button(int sdl_button, bool down)
{
    SDL_Event event{};
    event.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    event.button.button = static_cast<Uint8>(sdl_button);
    event.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    event.button.clicks = 1;
    push(event);
}

void push_mouse_motion()
{
    SDL_Event event{};
    event.type = SDL_MOUSEMOTION;
    // An xrel of 3 gives the motion a non-zero relative move, while the position stays at zero.
    event.motion.xrel = 3;
    push(event);
}

void push_window_event(const Engine& engine, int sdl_window_event)
{
    // Looks up the id of the engine's main window and passes it to the overload that takes an id.
    push_window_event(SDL_GetWindowID(engine.window->handle.window), sdl_window_event);
}

void push_window_event(uint32_t window_id, int sdl_window_event)
{
    SDL_Event event{};
    event.type = SDL_WINDOWEVENT;
    event.window.windowID = window_id;
    event.window.event = static_cast<Uint8>(sdl_window_event);
    push(event);
}

void push_quit()
{
    SDL_Event event{};
    event.type = SDL_QUIT;
    push(event);
}
