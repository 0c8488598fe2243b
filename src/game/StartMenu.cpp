/*
 * Builds the start menu's four buttons from one template and eases each towards a target look
 * through the callbacks stored as on_idle, on_hover and on_hold. The constructor sets up the first
 * button fully, then copies it down the column, so all four share its drawing and easing
 * callbacks, each capturing this menu's address. Only the last button gets an activation callback,
 * which sets the GUI's quit flag.
 */
#include "game/StartMenu.h"

#include "engine/Engine.h"
#include "engine/sequencer/DebugGui.h"

namespace {

float approach(float x, float target, float rate)
{
    // Moves x by the fraction `rate` of the remaining gap: x 0.194, target 0.214 and rate 0.2 give
    // 0.198.
    return x + (target - x) * rate;
}

vec4 approach(vec4 x, vec4 target, float rate)
{
    return x + (target - x) * rate;
}

} // namespace

void ease_button(MenuButton& button, const ButtonLook& look, float dt)
{
    const float size_rate = 20.0f * dt;
    const float colour_rate = 10.0f * dt;
    button.label.size = approach(button.label.size, look.text_size, size_rate);
    button.rect.colour = approach(button.rect.colour, look.rect_colour, colour_rate);
    // With ease_label false the label colour is set to the target at once; of the three looks,
    // only the pressed one eases it.
    button.label.colour = look.ease_label ? approach(button.label.colour, look.label_colour, colour_rate)
                                          : look.label_colour;
}

StartMenuB::StartMenuB(TextDrawer* drawer)
    : text_drawer(drawer)
{
    MenuButton& first = buttons[0];
    first.rect.colour = vec4_from(idle_colour, alpha);
    first.rect.has_colour = true;
    first.rect.centre_x = 0.0f;
    first.rect.centre_y = 0.75f;
    first.rect.half_width = 0.4f;
    first.rect.half_height = 0.2f;
    first.draw = [this](MenuButton* b) { draw_button(b); };
    first.on_idle = [this](MenuButton* b) { ease_idle(b); };
    first.on_hover = [this](MenuButton* b) { ease_hover(b); };
    first.on_hold = [this](MenuButton* b) { ease_press(b); };
    first.label.text = "Start";

    const char* labels[] = {"Pause", "Settings", "Quit"};
    for (int32_t i = 1; i < 4; ++i) {
        // Copying the previous button carries its rect, label and callbacks, so only the text and
        // height change: centres at 0.75, 0.25, -0.25 and -0.75.
        buttons[i] = buttons[i - 1];
        buttons[i].label.text = labels[i - 1];
        buttons[i].rect.centre_y = buttons[i - 1].rect.centre_y - 0.5f;
    }
    // Set after the copy loop so that only "Quit" carries it.
    buttons[3].on_activate = [this](MenuButton* b) { quit(b); };
}

void StartMenuB::draw_button(MenuButton* b)
{
    g_engine->drawer2d->draw_rect(b->rect);
    // The label is placed at the rect's centre on every draw, so moving a rect moves its label.
    b->label.x = b->rect.centre_x;
    b->label.y = b->rect.centre_y;
    text_drawer->draw(b->label);
}

ButtonLook StartMenuB::idle_look() const
{
    // Each look reads `alpha` when called, so a change to it reaches all buttons on their next
    // easing step.
    return {base_text_size, vec4_from(idle_colour, alpha), false, {1.0f, 1.0f, 1.0f, alpha}};
}

ButtonLook StartMenuB::hover_look() const
{
    return {base_text_size + 0.02f, vec4_from(hover_colour, alpha), false, {1.0f, 1.0f, 1.0f, alpha}};
}

ButtonLook StartMenuB::press_look() const
{
    return {base_text_size + 0.05f, {0.0f, 0.0f, 1.0f, alpha}, true, vec4_from(press_text_colour, alpha)};
}

void StartMenuB::ease_idle(MenuButton* b)
{
    ease_button(*b, idle_look(), static_cast<float>(g_engine->dt));
}

void StartMenuB::ease_hover(MenuButton* b)
{
    ease_button(*b, hover_look(), static_cast<float>(g_engine->dt));
}

void StartMenuB::ease_press(MenuButton* b)
{
    ease_button(*b, press_look(), static_cast<float>(g_engine->dt));
}

void StartMenuB::quit(MenuButton*)
{
    g_engine->gui->quit = 1;
}
