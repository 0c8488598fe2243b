// A screen button: a rectangle with a text label and six callbacks that draw it and animate it
// towards its idle, hover and pressed looks. `Input::update_button` drives one for one frame.
#pragma once

#include "game/TextDrawer.h"
#include "gl/Drawer2D.h"

#include <cstdint>
#include <functional>

struct MenuButton {
    using Callback = std::function<void(MenuButton*)>;

    // Indices into `state`.
    static constexpr int32_t press_began = 0;
    static constexpr int32_t held = 1;
    static constexpr int32_t released = 2;

    RectDrawParams rect;
    uint8_t state[4] = {};
    Callback draw;
    Callback on_idle;
    Callback on_hover;
    Callback on_press;
    Callback on_hold;
    Callback on_activate;
    TextDrawParams label = default_label();

    static TextDrawParams default_label();
};
