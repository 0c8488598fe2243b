/*
 * Checks the start-up resolution dialog at three levels: its choice logic fed with commands and
 * keys directly, its drawn check boxes through a headless interface context, and the real
 * offscreen dialog fed with queued SDL events. The helpers first set the field a control would set
 * and then send the matching command, so the picker sees the same order of steps as from its
 * window. A fresh picker holds 1920 x 1080 windowed with outcome open; start and Enter move it to
 * started, while quit, Escape and close move it to quit. The placement cases check where a window
 * of the chosen size lands on a display.
 */
#include "engine/ResolutionPicker.h"
#include "platform/GlWindow.h"
#include "platform/VirtualKeys.h"
#include "support/HeadlessGui.h"
#include "support/InjectEvents.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <string>

namespace {

void start(ResolutionPicker& picker)
{
    picker.command(picker_start_id, picker_clicked);
}

void choose(ResolutionPicker& picker, int32_t index)
{
    // The selection is written before the notification, so the picker can read it when the change
    // arrives.
    picker.selection = index;
    picker.command(picker_list_id, picker_selection_changed);
}

void toggle(ResolutionPicker& picker, int id)
{
    // Any id other than the fullscreen one flips the borderless box.
    bool& box = id == picker_fullscreen_id ? picker.fullscreen_ticked : picker.borderless_ticked;
    box = !box;
    picker.command(id, picker_clicked);
}

} // namespace

TEST(ResolutionPicker, StartWithoutTouchingGivesFullHdWindowed)
{
    ResolutionPicker picker;
    start(picker);
    EXPECT_EQ(picker.outcome, PickerOutcome::started);
    EXPECT_TRUE(picker.choice.started);
    EXPECT_EQ(picker.choice.width, 1920);
    EXPECT_EQ(picker.choice.height, 1080);
    // The window flags are numbers kept apart from the ticked booleans; they read 0 here because
    // no box was toggled.
    EXPECT_EQ(picker.fullscreen, 0);
    EXPECT_EQ(picker.borderless, 0);
}

TEST(ResolutionPicker, EachEntrySelectsItsSize)
{
    struct Case {
        int32_t index;
        int32_t width;
        int32_t height;
    };
    // An index outside the list (no selection) leaves the size as it was.
    const Case cases[] = {{0, 1280, 720}, {1, 1920, 1080}, {2, 2560, 1440}, {3, 3840, 2160}, {-1, 1920, 1080}, {4, 1920, 1080}};
    for (const Case& c : cases) {
        ResolutionPicker picker;
        choose(picker, c.index);
        EXPECT_EQ(picker.choice.width, c.width) << c.index;
        EXPECT_EQ(picker.choice.height, c.height) << c.index;
    }
    // Index 3 is the last entry, which makes 4 the first index past the list.
    EXPECT_STREQ(resolution_entries[3].text, "4k (3840x2160)");
}

TEST(ResolutionPicker, FourKWithBorderless)
{
    ResolutionPicker picker;
    choose(picker, 3);
    toggle(picker, picker_borderless_id);
    picker.key_down(VK_RETURN);
    EXPECT_EQ(picker.outcome, PickerOutcome::started);
    EXPECT_EQ(picker.choice.width, 3840);
    EXPECT_EQ(picker.choice.height, 2160);
    EXPECT_EQ(picker.borderless, 1);
    EXPECT_EQ(picker.fullscreen, 0);
}

TEST(ResolutionPicker, FullscreenTickedTwiceIsOff)
{
    ResolutionPicker picker;
    toggle(picker, picker_fullscreen_id);
    EXPECT_EQ(picker.fullscreen, 1);
    toggle(picker, picker_fullscreen_id);
    EXPECT_EQ(picker.fullscreen, 0);
    // Ticking a box changes only its flag and leaves the dialog open.
    EXPECT_EQ(picker.outcome, PickerOutcome::open);
}

TEST(ResolutionPicker, QuitEscapeAndCloseQuit)
{
    ResolutionPicker quit;
    quit.command(picker_quit_id, picker_clicked);
    ResolutionPicker escape;
    escape.key_down(VK_ESCAPE);
    ResolutionPicker closed;
    closed.destroyed();
    for (const ResolutionPicker* picker : {&quit, &escape, &closed}) {
        EXPECT_EQ(picker->outcome, PickerOutcome::quit);
        EXPECT_FALSE(picker->choice.started);
    }
    // Keys other than Enter and Escape do nothing.
    ResolutionPicker other;
    other.key_down(VK_SPACE);
    EXPECT_EQ(other.outcome, PickerOutcome::open);
}

// A click on each box of the drawn dialog reaches the choice it is labelled with, and only that one.
TEST(ResolutionPicker, EachCheckBoxSetsItsOwnChoice)
{
    struct Case {
        const char* box;
        ImVec2 at; // inside the box, whose corner the dialog places
        uint8_t fullscreen;
        uint8_t borderless;
    };
    // Both points sit 115 pixels down in the 300 x 200 display, one inside each box.
    const Case cases[] = {{"Fullscreen", {35.0f, 115.0f}, 1, 0}, {"Borderless", {195.0f, 115.0f}, 0, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.box);
        // The interface context only: the dialog's window is the only one, as when it runs.
        const HeadlessGui gui({300.0f, 200.0f});
        ResolutionPicker picker;
        for (const bool down : {false, false, true, false}) { // a new window shows from its second frame
            // The mouse rests on the box in all four frames; the press in the third frame and the
            // release in the fourth make one click.
            ImGui::GetIO().MousePos = c.at;
            ImGui::GetIO().MouseDown[0] = down;
            ImGui::NewFrame();
            draw_resolution_picker(picker);
            ImGui::Render();
        }
        EXPECT_EQ(picker.fullscreen, c.fullscreen);
        EXPECT_EQ(picker.borderless, c.borderless);
        EXPECT_EQ(picker.outcome, PickerOutcome::open);
    }
}

namespace {

// Runs the real dialog (offscreen) with events already waiting in the queue.
class PickerDialog : public testing::Test {
protected:
    void SetUp() override
    {
        // The threadsafe style makes each death test's child run the test binary again from the
        // start instead of forking this process, so it does not inherit the video state or threads
        // set up here.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        std::string error;
        ASSERT_TRUE(platform::init_video(error)) << error;
    }
};

} // namespace

TEST_F(PickerDialog, EnterStartsWithTheDefaults)
{
    // The key is queued before the dialog runs, so its event loop finds it already waiting.
    push_key(SDLK_RETURN, true);
    ResolutionPicker picker = run_resolution_picker();
    EXPECT_EQ(picker.outcome, PickerOutcome::started);
    EXPECT_EQ(picker.choice.width, 1920);
    EXPECT_EQ(picker.choice.height, 1080);
}

TEST_F(PickerDialog, CloseAndEscapeEndTheProcessWithZero)
{
    // Quitting ends the whole process instead of returning a picker, so each case runs in a child
    // process that must exit with code 0; the empty pattern accepts any standard error.
    EXPECT_EXIT(
        {
            push_quit();
            run_resolution_picker();
        },
        testing::ExitedWithCode(0), "");
    EXPECT_EXIT(
        {
            push_key(SDLK_ESCAPE, true);
            run_resolution_picker();
        },
        testing::ExitedWithCode(0), "");
}

TEST(WindowPlacement, CentredOnTheDisplayWithTheTopLeftCornerOnIt)
{
    using platform::DisplayRect;
    struct Case {
        const char* name;
        platform::Display display;
        int width;
        int height;
        bool fullscreen;
        DisplayRect expected;
    };
    const DisplayRect qhd = {0, 0, 2560, 1440};
    const DisplayRect wxga = {0, 0, 1280, 800};
    // This display starts at x 1920, so every position expected on it includes that offset.
    const DisplayRect right_of_another = {1920, 0, 1280, 1024};
    // Each expected rectangle centres the window on the display's first rectangle and then clamps
    // it so the top-left corner is not before the start of the second rectangle. For "centred
    // clear of a top panel", y = (800 - 720) / 2 = 40, which is already below 27. For "below a top
    // panel", the centred y is negative, so it becomes 27. A fullscreen window takes the whole
    // first rectangle.
    const Case cases[] = {
        {"1080p on 1440p", {qhd, qhd}, 1920, 1080, false, {320, 180, 1920, 1080}},
        {"720p on 1440p", {qhd, qhd}, 1280, 720, false, {640, 360, 1280, 720}},
        {"fullscreen 1080p on 1440p", {qhd, qhd}, 1920, 1080, true, {0, 0, 2560, 1440}},
        {"fullscreen 4k on 1440p", {qhd, qhd}, 3840, 2160, true, {0, 0, 2560, 1440}},
        {"4k on 1440p", {qhd, qhd}, 3840, 2160, false, {0, 0, 3840, 2160}},
        {"1080p on 1280 x 800", {wxga, wxga}, 1920, 1080, false, {0, 0, 1920, 1080}},
        {"720p on 1280 x 800", {wxga, wxga}, 1280, 720, false, {0, 40, 1280, 720}},
        {"too wide only", {{0, 0, 1024, 768}, {0, 0, 1024, 768}}, 1280, 720, false, {0, 24, 1280, 720}},
        {"too tall only", {{0, 0, 1920, 1000}, {0, 0, 1920, 1000}}, 1280, 1080, false, {320, 0, 1280, 1080}},
        {"below a top panel", {wxga, {0, 27, 1280, 773}}, 1920, 1080, false, {0, 27, 1920, 1080}},
        {"centred clear of a top panel", {wxga, {0, 27, 1280, 773}}, 1280, 720, false, {0, 40, 1280, 720}},
        {"display right of another", {right_of_another, right_of_another}, 1920, 1080, false, {1920, 0, 1920, 1080}},
        {"720p on a display right of another", {right_of_another, right_of_another}, 1280, 720, false,
         {1920, 152, 1280, 720}},
        {"fullscreen on a display right of another", {right_of_another, right_of_another}, 1280, 720, true,
         right_of_another},
    };
    for (const Case& c : cases) {
        const DisplayRect p = platform::place_window(c.display, c.width, c.height, c.fullscreen);
        EXPECT_EQ(p.x, c.expected.x) << c.name;
        EXPECT_EQ(p.y, c.expected.y) << c.name;
        EXPECT_EQ(p.width, c.expected.width) << c.name;
        EXPECT_EQ(p.height, c.expected.height) << c.name;
    }
}
