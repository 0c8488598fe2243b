// The start menu: a column of four buttons, "Start", "Pause", "Settings" and "Quit", each eased
// towards its idle, hover and pressed looks; "Quit" ends the program. The game builds one and keeps it.
#pragma once

#include "engine/Math.h"
#include "game/MenuButton.h"

#include <array>

struct TextDrawer;

// What one easing callback moves the button towards.
struct ButtonLook {
    float text_size = 0.0f;
    vec4 rect_colour;
    bool ease_label = false; // the label colour eases towards `label_colour` instead of being set to it
    vec4 label_colour;
};

// One step of the label size at 20 × dt and the colours at 10 × dt towards `look`, not clamped.
void ease_button(MenuButton& button, const ButtonLook& look, float dt);

struct StartMenuB {
    std::array<MenuButton, 4> buttons;
    TextDrawer* text_drawer = nullptr;
    float alpha = 0.0f;
    vec3 idle_colour{0.0f, 0.0f, 0.0f};
    vec3 hover_colour{0.1f, 0.1f, 0.1f};
    vec3 press_text_colour{1.0f, 1.0f, 1.0f};
    float base_text_size = 0.194f;

    explicit StartMenuB(TextDrawer* drawer);
    // The buttons' callbacks hold this menu's address.
    StartMenuB(const StartMenuB&) = delete;
    StartMenuB& operator=(const StartMenuB&) = delete;

    void draw_button(MenuButton* b);
    void ease_idle(MenuButton* b);
    void ease_hover(MenuButton* b);
    void ease_press(MenuButton* b);
    void quit(MenuButton* b);

    ButtonLook idle_look() const;
    ButtonLook hover_look() const;
    ButtonLook press_look() const;
};
