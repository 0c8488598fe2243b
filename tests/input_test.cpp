/*
 * Tests the engine's event handling. SDL events are queued with the push helpers, handled through
 * pump_message one message per call, then read back from Input. Keys are stored by virtual key
 * code in a map of KeyState with down, pressed and released fields; pressed and released are
 * one-frame edges that end_frame clears. The fixture reuses the process-wide engine, so each test
 * first drains the queue, resets Input and the debug interface's pause, resume and quit flags, and
 * gives the window focus. CaptureTest adds cursor capture through Tab and the mouse positions
 * update_mouse computes from the window's real cursor.
 */
#include "engine/Camera.h"
#include "engine/Input.h"
#include "engine/Window.h"
#include "engine/sequencer/DebugGui.h"
#include "platform/Cursor.h"
#include "support/HeadlessEngine.h"
#include "support/InjectEvents.h"

#include <SDL.h>
#include <imgui.h>

namespace {

// The engine's window with the keyboard focus, as a desktop gives it, and an empty queue. The
// engine is the process's: the input and the run requests earlier tests left behind are cleared.
class InputTest : public EngineTest {
protected:
    // Points into the shared engine and is set afresh by each SetUp.
    Input* input = nullptr;

    void SetUp() override
    {
        EngineTest::SetUp();
        input = engine->input;
        // Leftover events are handled before the reset, so none of them lands in the clean state.
        pump_all();
        *input = Input();
        DebugGui& gui = *engine->gui;
        gui.pause_requested = gui.resume_requested = gui.paused = gui.quit = 0;
        // An unfocused window records no keys, so every test starts focused.
        push_window_event(*engine, SDL_WINDOWEVENT_FOCUS_GAINED);
        pump_all();
    }
    void pump_all()
    {
        // pump_message handles one queued message; the loop ends when it returns false.
        while (pump_message(*engine)) {
        }
    }
    // One key stroke of the frame: what the scene would see before the end of the frame.
    void type(int sdl_keycode)
    {
        // Both key events are queued before pumping, so they land in the same frame.
        push_key(sdl_keycode, true);
        push_key(sdl_keycode, false);
        pump_all();
    }
};

} // namespace

TEST_F(InputTest, KeysMapOntoVirtualKeyCodes)
{
    struct Case {
        int sdl;
        uint64_t vk;
    };
    // Both Alt keys give 18, Control gives 17 and Shift gives 16. Letters and digits keep their
    // upper-case character codes, such as 0x41 for a and 0x30 for 0.
    const Case cases[] = {
        {SDLK_TAB, 9},   {SDLK_ESCAPE, 27}, {SDLK_LALT, 18},  {SDLK_RALT, 18},  {SDLK_F4, 115},
        {SDLK_LCTRL, 17}, {SDLK_RSHIFT, 16}, {SDLK_a, 0x41},   {SDLK_z, 0x5A},   {SDLK_w, 87},
        {SDLK_SPACE, 32}, {SDLK_0, 0x30},    {SDLK_9, 0x39},   {SDLK_LEFT, 0x25}, {SDLK_DOWN, 0x28},
        {SDLK_RETURN, 13}, {SDLK_F12, 0x7B}, {SDLK_KP_5, 0x65},
    };
    for (const Case& c : cases) {
        push_key(c.sdl, true);
        pump_all();
        EXPECT_EQ(input->key(c.vk).pressed, 1) << SDL_GetKeyName(c.sdl);
        push_key(c.sdl, false);
        pump_all();
        // Each key is released and the frame is ended between cases, so every press starts from a
        // cleared key.
        input->end_frame();
    }
}

TEST_F(InputTest, PressAndReleaseInOneFrameShowBothEdges)
{
    type(SDLK_w);
    // VK_A + ('W' - 'A') is the code for W, which is 87.
    KeyState w = input->key(VK_A + ('W' - 'A'));
    // Released in the same frame, so the key is not down, yet both edges are set.
    EXPECT_EQ(w.down, 0);
    EXPECT_EQ(w.pressed, 1);
    EXPECT_EQ(w.released, 1);

    // The engine's end of frame clears the edges.
    engine->end_frame();
    w = input->key(VK_A + ('W' - 'A'));
    EXPECT_EQ(w.pressed, 0);
    EXPECT_EQ(w.released, 0);
}

TEST_F(InputTest, AutoRepeatGivesOnePress)
{
    push_key(SDLK_SPACE, true);
    // The third argument marks a repeat, which must add no second press in the same frame.
    push_key(SDLK_SPACE, true, true);
    pump_all();
    EXPECT_EQ(input->key(VK_SPACE).pressed, 1);
    engine->end_frame();

    // A repeat in the next frame keeps the key down but gives no press edge.
    push_key(SDLK_SPACE, true, true);
    pump_all();
    KeyState space = input->key(VK_SPACE);
    EXPECT_EQ(space.down, 1);
    EXPECT_EQ(space.pressed, 0);
}

TEST_F(InputTest, UnknownKeyReadsZeroWithoutGrowingTheMap)
{
    type(SDLK_a);
    size_t before = input->keys.size();
    // F1 + 7 was never pressed, and reading it must not insert an entry into keys.
    KeyState unknown = input->key(VK_F1 + 7);
    EXPECT_EQ(unknown.down + unknown.pressed + unknown.released, 0);
    EXPECT_EQ(input->keys.size(), before);
}

TEST_F(InputTest, MouseButtonsKeepTheirOwnEdges)
{
    push_mouse_button(SDL_BUTTON_RIGHT, true);
    pump_all();
    EXPECT_EQ(input->right.pressed, 1);
    EXPECT_EQ(input->right.down, 1);
    EXPECT_EQ(input->left.pressed, 0);
    // Clears the right button's press edge, so the release is seen on its own.
    input->end_frame();
    push_mouse_button(SDL_BUTTON_RIGHT, false);
    pump_all();
    EXPECT_EQ(input->right.released, 1);
    EXPECT_EQ(input->right.down, 0);
}

TEST_F(InputTest, TabReachesInputButNotTheInterfaceLibrary)
{
    ImGuiIO& io = ImGui::GetIO();
    push_key(SDLK_TAB, true);
    push_key(SDLK_a, true);
    pump_all();
    EXPECT_EQ(input->key(VK_TAB).down, 1);
    // The library's key array is indexed through its own KeyMap.
    EXPECT_FALSE(io.KeysDown[io.KeyMap[ImGuiKey_Tab]]);
    // Other keys reach both: the library's claim on them does not hide them from the program.
    EXPECT_EQ(input->key(VK_A).down, 1);
    EXPECT_TRUE(io.KeysDown[io.KeyMap[ImGuiKey_A]]);
}

TEST_F(InputTest, CloseAndQuitEventsSetQuitEvenWithoutFocus)
{
    // Quit must not depend on focus: both the window's close event and the application quit event
    // set it.
    push_window_event(*engine, SDL_WINDOWEVENT_FOCUS_LOST);
    pump_all();
    EXPECT_FALSE(input->focused);
    push_window_event(*engine, SDL_WINDOWEVENT_CLOSE);
    pump_all();
    EXPECT_EQ(engine->gui->quit, 1);

    engine->gui->quit = 0;
    push_quit();
    pump_all();
    EXPECT_EQ(engine->gui->quit, 1);
}

// The start dialog's last events arrive after the main window opened: they must not move its focus,
// close it or count as its size changes.
TEST_F(InputTest, EventsOfAnotherWindowAreLeftAlone)
{
    // One above the main window's id, so it is not that window.
    const uint32_t other = SDL_GetWindowID(engine->window->handle.window) + 1;
    for (int event : {SDL_WINDOWEVENT_FOCUS_LOST, SDL_WINDOWEVENT_CLOSE, SDL_WINDOWEVENT_MINIMIZED})
        push_window_event(other, event);
    pump_all();
    EXPECT_TRUE(input->focused);
    EXPECT_TRUE(engine->window->handle.active);
    EXPECT_EQ(engine->gui->quit, 0);
    EXPECT_EQ(engine->gui->resume_requested, 0);
}

TEST_F(InputTest, WindowWithoutFocusRecordsNoKeys)
{
    push_window_event(*engine, SDL_WINDOWEVENT_FOCUS_LOST);
    push_key(SDLK_a, true);
    pump_all();
    EXPECT_EQ(input->key(VK_A).down, 0);
    // Not even a zero entry is created.
    EXPECT_TRUE(input->keys.empty());
}

TEST_F(InputTest, OneMessagePerPumpWithMouseMotionSkipped)
{
    push_mouse_motion();
    push_mouse_motion();
    push_key(SDLK_a, true);
    push_key(SDLK_a, false);
    // One pump skips both motion events and handles only the key press. The release stays queued,
    // so released is still 0.
    ASSERT_TRUE(pump_message(*engine));
    KeyState a = input->key(VK_A);
    EXPECT_EQ(a.down, 1);
    EXPECT_EQ(a.released, 0);
}

TEST_F(InputTest, SizeMessagesNotifyAndOnlyRequestResume)
{
    for (int event : {SDL_WINDOWEVENT_MINIMIZED, SDL_WINDOWEVENT_RESTORED, SDL_WINDOWEVENT_MAXIMIZED}) {
        engine->gui->resume_requested = 0;
        // Compared afterwards to show that a new notification was posted.
        const int32_t posted_before = engine->gui->last_notification;
        push_window_event(*engine, event);
        pump_all();
        EXPECT_EQ(engine->gui->resume_requested, 1) << event;
        EXPECT_EQ(engine->gui->pause_requested, 0) << event;
        EXPECT_NE(engine->gui->last_notification, posted_before) << event;
        EXPECT_STREQ(engine->gui->notifications[engine->gui->last_notification].data(), "size") << event;
    }
    // Size messages must not register as middle-button input.
    EXPECT_EQ(input->middle.down + input->middle.pressed + input->middle.released, 0);
}

TEST_F(InputTest, AltF4QuitsAtTheEndOfTheFrame)
{
    // F4 alone leaves quit clear.
    push_key(SDLK_F4, true);
    pump_all();
    engine->end_frame();
    EXPECT_EQ(engine->gui->quit, 0) << "F4 without Alt";

    // F4 is released first, so the next press is a new edge with Alt held.
    push_key(SDLK_F4, false);
    push_key(SDLK_LALT, true);
    push_key(SDLK_F4, true);
    pump_all();
    engine->end_frame();
    EXPECT_EQ(engine->gui->quit, 1);
}

TEST_F(InputTest, LeftClickResumesAPausedLoop)
{
    engine->gui->paused = 1;
    // After update and end_frame, the paused flag must be clear.
    push_mouse_button(SDL_BUTTON_LEFT, true);
    engine->update();
    engine->end_frame();
    EXPECT_EQ(engine->gui->paused, 0);
}

namespace {

class CaptureTest : public InputTest {
protected:
    // The platform window that the cursor helpers act on.
    const platform::GlWindow& window() const { return engine->window->handle; }
    void frame()
    {
        // Reads the mouse for this frame before end_frame clears its edges.
        input->update_mouse();
        input->end_frame();
    }
};

} // namespace

TEST_F(CaptureTest, TabTogglesCaptureHoldingTheCursor)
{
    // The capture point is where the cursor stood when Tab was handled.
    platform::warp_cursor(window(), {100, 50});
    type(SDLK_TAB);
    input->update_mouse();
    ASSERT_TRUE(input->captured);
    EXPECT_EQ(input->capture_x, 100);
    EXPECT_EQ(input->capture_y, 50);
    input->end_frame();

    // A quarter of the width to the right: delta x is 0.25 in units of the window height.
    platform::warp_cursor(window(), {100 + 80, 50});
    frame();
    // The cursor moved 80 of 320 pixels; in units of the 180-pixel height that is 80 / 180, about
    // 0.444.
    EXPECT_NEAR(input->mouse_delta.x, 0.25f * 320.0f / 180.0f, 1e-5f);
    EXPECT_NEAR(input->mouse_delta.y, 0.0f, 1e-6f);
    platform::CursorPosition held;
    // After the frame, the cursor is back at the capture point.
    ASSERT_TRUE(platform::cursor_position(window(), held));
    EXPECT_EQ(held.x, 100);
    EXPECT_EQ(held.y, 50);

    // A second Tab releases capture.
    type(SDLK_TAB);
    frame();
    EXPECT_FALSE(input->captured);
}

TEST_F(CaptureTest, FocusLossReleasesCapture)
{
    type(SDLK_TAB);
    frame();
    ASSERT_TRUE(input->captured);
    // Focus is lost while captured, and the next frame must release the capture.
    push_window_event(*engine, SDL_WINDOWEVENT_FOCUS_LOST);
    pump_all();
    frame();
    EXPECT_FALSE(input->captured);
}

TEST_F(CaptureTest, BlockedCaptureStaysOff)
{
    // Tab must not capture while capture is blocked.
    input->capture_blocked = true;
    type(SDLK_TAB);
    frame();
    EXPECT_FALSE(input->captured);
}

TEST_F(CaptureTest, MousePositionInWindowUvAndClipUnits)
{
    // In the 320 x 180 window, (80, 135) is uv (0.25, 0.75). ndc x = 2 * 0.25 - 1 = -0.5 and ndc y
    // = 1 - 2 * 0.75 = -0.5, with y flipped so that up is positive.
    platform::warp_cursor(window(), {80, 135});
    frame();
    EXPECT_FLOAT_EQ(input->mouse_uv.x, 0.25f);
    EXPECT_FLOAT_EQ(input->mouse_uv.y, 0.75f);
    EXPECT_FLOAT_EQ(input->mouse_ndc.x, -0.5f);
    EXPECT_FLOAT_EQ(input->mouse_ndc.y, -0.5f);
}
