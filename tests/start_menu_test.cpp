/*
 * Drives the start menu's buttons headlessly. A RecordingButton logs each callback name, set_mouse
 * turns a compact Step into a pointer position and left-button flags, and each test feeds
 * Input::update_button one frame at a time, then compares what was logged or the button's state
 * bytes. Other tests check that ease_button scales with the frame time, and that StartMenuB stacks
 * four non-overlapping buttons whose Quit activation sets the engine GUI's quit flag.
 */
#include "engine/Input.h"
#include "engine/sequencer/DebugGui.h"
#include "game/MenuButton.h"
#include "game/StartMenu.h"
#include "support/HeadlessEngine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A button whose callbacks write their names into `calls`.
struct RecordingButton {
    MenuButton button;
    std::vector<std::string> calls;

    RecordingButton()
    {
        // The rectangle spans x from -0.4 to 0.4 and y from 0.3 to 0.7, so set_mouse's point (0.1,
        // 0.6) lies inside it and (0.9, -0.9) lies outside.
        button.rect.centre_x = 0.0f;
        button.rect.centre_y = 0.5f;
        button.rect.half_width = 0.4f;
        button.rect.half_height = 0.2f;
        // Each callback captures this and pushes its name onto calls, so a RecordingButton must
        // stay where it was built; a copy's button would still write into the original's vector.
        auto record = [this](const char* name) { return [this, name](MenuButton*) { calls.push_back(name); }; };
        button.on_idle = record("idle");
        button.on_hover = record("hover");
        button.on_press = record("press");
        button.on_hold = record("hold");
        button.on_activate = record("activate");
    }
};

struct Step {
    bool over;     // pointer over the button
    char mouse;    // 'p' pressed this frame, 'd' held down, 'r' released this frame, 'u' up
    // Callback names expected for the step, space separated as joined produces them; the tests
    // that check state bytes instead pass an empty string.
    const char* expected;
};

void set_mouse(Input& input, const Step& step)
{
    input.mouse_ndc = step.over ? vec2{0.1f, 0.6f} : vec2{0.9f, -0.9f};
    // Clearing left first stops flags from the previous step leaking into this one; a press sets
    // both pressed and down.
    input.left = {};
    input.left.pressed = step.mouse == 'p';
    input.left.down = step.mouse == 'p' || step.mouse == 'd';
    input.left.released = step.mouse == 'r';
}

std::string joined(const std::vector<std::string>& calls)
{
    std::string text;
    for (const std::string& call : calls)
        text += (text.empty() ? "" : " ") + call;
    return text;
}

} // namespace

TEST(MenuInput, HoverIsStrictlyInsideTheRectangle)
{
    Input input;
    struct Case {
        vec2 ndc;
        bool hovered;
    };
    // Edges are excluded: x = 0.4 lies exactly on the right edge and is not hovered while 0.399
    // is, and y values 0.701 and 0.299 fall just outside 0.3 to 0.7.
    const Case cases[] = {
        {{0.0f, 0.5f}, true},   {{0.399f, 0.5f}, true}, {{0.4f, 0.5f}, false},  {{-0.41f, 0.5f}, false},
        {{0.0f, 0.699f}, true}, {{0.0f, 0.701f}, false}, {{0.0f, 0.299f}, false}, {{0.39f, 0.31f}, true},
    };
    for (const Case& c : cases) {
        input.mouse_ndc = c.ndc;
        EXPECT_EQ(input.is_hovered({0.0f, 0.5f}, {0.4f, 0.2f}), c.hovered) << c.ndc.x << "," << c.ndc.y;
    }
}

TEST(MenuInput, ButtonSequencesCallTheirCallbacks)
{
    struct Sequence {
        const char* name;
        std::vector<Step> steps;
    };
    // Hold fires whenever the button is down over the button, even for a press that began
    // elsewhere. Activate fires only on a release over the button after a press that began on it.
    // Dragging off while held gives idle.
    const Sequence sequences[] = {
        {"click on the button", {{true, 'u', "hover"}, {true, 'p', "press hold"}, {true, 'd', "hold"},
                                 {true, 'r', "activate hover"}}},
        {"press dragged off", {{true, 'p', "press hold"}, {false, 'd', "idle"}, {false, 'r', "idle"}}},
        {"press dragged off and back", {{true, 'p', "press hold"}, {false, 'd', "idle"}, {true, 'r', "hover"}}},
        {"press that began elsewhere", {{false, 'p', "idle"}, {true, 'd', "hold"}, {true, 'r', "hover"}}},
        {"idle away", {{false, 'u', "idle"}}},
    };
    for (const Sequence& sequence : sequences) {
        // A fresh button and input for each sequence, so no pressed state carries from one
        // sequence into the next.
        RecordingButton b;
        Input input;
        for (const Step& step : sequence.steps) {
            // Cleared each step so the comparison sees only this frame's callbacks.
            b.calls.clear();
            set_mouse(input, step);
            input.update_button(b.button, true);
            EXPECT_EQ(joined(b.calls), step.expected) << sequence.name;
        }
        // Every sequence ends with the button released or up, so held must be back to 0.
        EXPECT_EQ(b.button.state[MenuButton::held], 0) << sequence.name;
    }

    // A disabled button only idles, and its press is not held.
    RecordingButton b;
    Input input;
    set_mouse(input, {true, 'p', ""});
    input.update_button(b.button, false);
    EXPECT_EQ(joined(b.calls), "idle");
    EXPECT_EQ(b.button.state[MenuButton::held], 0);
}

TEST(MenuInput, StateBytesMarkPressAndReleaseForOneFrame)
{
    // press_began and released are set only on the frame of the press or release and are cleared
    // by the next update, while held lasts from press to release; here the release happens off the
    // button and still sets released.
    RecordingButton b;
    Input input;
    set_mouse(input, {true, 'p', ""});
    input.update_button(b.button, true);
    EXPECT_EQ(b.button.state[MenuButton::press_began], 1);
    EXPECT_EQ(b.button.state[MenuButton::held], 1);
    set_mouse(input, {true, 'd', ""});
    input.update_button(b.button, true);
    EXPECT_EQ(b.button.state[MenuButton::press_began], 0);
    set_mouse(input, {false, 'r', ""});
    input.update_button(b.button, true);
    EXPECT_EQ(b.button.state[MenuButton::released], 1);
    EXPECT_EQ(b.button.state[MenuButton::held], 0);
    set_mouse(input, {false, 'u', ""});
    input.update_button(b.button, true);
    EXPECT_EQ(b.button.state[MenuButton::released], 0);
}

TEST(ButtonEasing, RatesFollowTheFrameTime)
{
    MenuButton button;
    button.label.size = 0.194f;
    button.rect.colour = {0.0f, 0.0f, 0.0f, 0.0f};
    button.label.colour = {0.0f, 0.0f, 0.0f, 0.0f};
    // Fields in order: label size, rectangle colour, a flag, label colour. The flag is true here,
    // and the idle case below shows that with it false the label colour is set straight to its
    // target.
    const ButtonLook press{0.244f, {0.0f, 0.0f, 1.0f, 1.0f}, true, {1.0f, 1.0f, 1.0f, 1.0f}};

    MenuButton frozen = button;
    // A zero frame time leaves every field exactly as it was.
    ease_button(frozen, press, 0.0f);
    EXPECT_EQ(frozen.label.size, button.label.size);
    EXPECT_EQ(frozen.rect.colour, button.rect.colour);
    EXPECT_EQ(frozen.label.colour, button.label.colour);

    MenuButton clamped = button;
    ease_button(clamped, press, 0.1f); // size rate 2.0 overshoots, colours land on the target
    // The size gap is 0.244 - 0.194 = 0.05, and twice that added gives 0.194 + 0.1 = 0.294.
    EXPECT_NEAR(clamped.label.size, 0.294f, 1e-6f);
    EXPECT_NEAR(clamped.rect.colour.z, 1.0f, 1e-6f);
    EXPECT_NEAR(clamped.label.colour.x, 1.0f, 1e-6f);

    MenuButton idle = button;
    ease_button(idle, {0.194f, {}, false, {1.0f, 1.0f, 1.0f, 0.5f}}, 0.01f);
    EXPECT_EQ(idle.label.colour, (vec4{1.0f, 1.0f, 1.0f, 0.5f})); // set, not eased
}

class StartMenuTest : public EngineTest {};

TEST_F(StartMenuTest, FourStackedButtonsAndQuitEndsTheProgram)
{
    StartMenuB menu(nullptr);
    const char* labels[] = {"Start", "Pause", "Settings", "Quit"};
    // With half height 0.2, each button is 0.4 tall, and centres 0.5 apart leave a 0.1 gap; for
    // example, Start's bottom at 0.55 sits above Pause's top at 0.45.
    const float centres[] = {0.75f, 0.25f, -0.25f, -0.75f};
    for (int i = 0; i < 4; ++i) {
        const MenuButton& b = menu.buttons[i];
        EXPECT_EQ(std::string(b.label.text.data()), labels[i]);
        EXPECT_FLOAT_EQ(b.rect.centre_y, centres[i]);
        EXPECT_EQ(b.rect.half_width, 0.4f);
        EXPECT_EQ(b.rect.half_height, 0.2f);
        EXPECT_TRUE(b.rect.has_colour);
        EXPECT_TRUE(b.draw && b.on_idle && b.on_hover && b.on_hold);
        EXPECT_FALSE(b.on_press);
        EXPECT_EQ(static_cast<bool>(b.on_activate), i == 3);
        // The 1e-6 allowance keeps float rounding in the centres from failing the comparison.
        if (i > 0) { // no overlap
            EXPECT_GT(menu.buttons[i - 1].rect.centre_y - b.rect.half_height,
                      b.rect.centre_y + b.rect.half_height - 1e-6f);
        }
    }
    // Only Quit's activation flips this flag, so it has to start at 0.
    EXPECT_EQ(engine->gui->quit, 0);
    menu.buttons[3].draw = nullptr; // the menu was given no text drawer
    Input input;
    set_mouse(input, {false, 'u', ""});
    // Two frames at Quit's centre, a pressed-and-down frame and then a release frame, the
    // press-then-release order that activate needs.
    input.mouse_ndc = {0.0f, -0.75f};
    input.left.pressed = 1;
    input.left.down = 1;
    input.update_button(menu.buttons[3], true);
    input.left = {};
    input.left.released = 1;
    input.update_button(menu.buttons[3], true);
    EXPECT_EQ(engine->gui->quit, 1);
}
