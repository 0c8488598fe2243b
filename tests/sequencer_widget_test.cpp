#include "engine/Input.h"
#include "engine/sequencer/DebugGui.h"
#include "engine/sequencer/ImCurveEdit.h"
#include "engine/sequencer/ImSequencer.h"
#include "engine/sequencer/TimelineSequence.h"
#include "support/HeadlessEngine.h"
#include "support/HeadlessGui.h"

#include "imgui.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

// The display is 1200 × 700: the widget's cursor starts at (0, 0) with the whole display to use,
// so 1090 pixels of frames right of the 110-pixel legend, 109 frames at 10 pixels each.
constexpr float legend = 110.0f;

Input g_input;

int32_t editor_with_test_input(CurveEditDelegate& delegate, ImVec2 size, uint32_t id, const ImRect* clip,
                               ImVector<EditPoint>* selection, TimelineLane* lane)
{
    return ImCurveEdit::edit(g_input, delegate, size, id, clip, selection, lane);
}

struct SequencerFixture : testing::Test {
    std::unique_ptr<TimelineSequence> timeline = std::make_unique<TimelineSequence>();
    HeadlessGui gui;
    double time = -1.0;
    int32_t current_frame = 0;
    int32_t first_frame = 0;
    bool expanded = true;
    int32_t options = ImSequencer::change_frame;

    SequencerFixture()
    {
        // The widget keeps its zoom and drag state between calls; each test starts from none.
        ImSequencer::reset_state();
        ImCurveEdit::reset_state();
        g_input = Input();
        timeline->bpm = 120.0f;
        timeline->curve_editor = editor_with_test_input;
        for (const char* name : {"zero", "one", "two"})
            timeline->add_lane(name);
    }

    ImSequencer::Host host() { return ImSequencer::Host{&time, 0.0, timeline.get(), &g_input}; }

    // Where the widget starts; the view is what the window leaves right of and below it.
    ImVec2 cursor = ImVec2(0, 0);
    bool pass_first_frame = true;

    bool frame(const MouseState& mouse)
    {
        gui.begin(mouse);
        ImGui::SetCursorScreenPos(cursor);
        bool result = ImSequencer::sequencer(host(), timeline.get(), &current_frame, &expanded, nullptr,
                                             pass_first_frame ? &first_frame : nullptr, options);
        gui.end();
        g_input.end_frame();
        return result;
    }

    // A full click: pressed in one frame, released in the next.
    void click(ImVec2 at)
    {
        frame({at, true});
        frame({at, false});
    }

    Bounds thumb() const
    {
        Bounds bounds = bounds_of(gui.window_draw_list(), 0xFF505050u);
        return bounds.vertices ? bounds : bounds_of(gui.window_draw_list(), 0xFF606060u);
    }
};

} // namespace

TEST_F(SequencerFixture, NoItemsDrawsNothing)
{
    timeline->lanes.clear();
    gui.begin({ImVec2(300, 10), true});
    EXPECT_FALSE(ImSequencer::sequencer(host(), timeline.get(), &current_frame, &expanded, nullptr, &first_frame,
                                        options));
    EXPECT_EQ(gui.window_draw_list()->VtxBuffer.Size, 0);
    gui.end();
    EXPECT_EQ(time, -1.0);
}

TEST_F(SequencerFixture, CollapsedShowsFrameAndItemCountAndItsButtonExpands)
{
    expanded = false;
    frame({ImVec2(600, 300)});
    EXPECT_EQ(text_of(gui.window_draw_list(), 0xFFFFFFFFu), "1000Frames/3entries");
    EXPECT_EQ(bounds_of(gui.window_draw_list(), 0xFF3D3837u).max.y, 20.0f) << "one row";

    click(ImVec2(10, 10));
    EXPECT_TRUE(expanded);
    click(ImVec2(10, 10));
    EXPECT_FALSE(expanded);
}

TEST_F(SequencerFixture, HoldingTheLeftButtonOnTheTopRowScrubsTheClock)
{
    struct Case {
        float mouse_x;
        int32_t first;
        double time;
        int32_t current_frame;
    };
    // Frame position 80 at 120 beats per minute is 4 s; over the legend the clock still moves
    // but the current frame does not.
    const Case cases[] = {
        {legend + 800.0f, 0, 4.0, 80},
        {legend + 805.0f, 0, 4.025, 80},
        {50.0f, 20, 0.7, 0},
        {legend + 100.0f, 30, 2.0, 40},
    };
    for (const Case& c : cases) {
        current_frame = 0;
        first_frame = c.first;
        frame({ImVec2(c.mouse_x, 10), true});
        EXPECT_NEAR(time, c.time, 1e-5) << c.mouse_x;
        EXPECT_EQ(current_frame, c.current_frame) << c.mouse_x;
        frame({ImVec2(c.mouse_x, 300), false});
    }
}

TEST_F(SequencerFixture, CurrentFrameFollowsADragAndStopsAtTheEnds)
{
    frame({ImVec2(legend + 300, 10), true});
    EXPECT_EQ(current_frame, 30);
    // Still held: the frame follows the mouse anywhere, clamped to the frame range.
    frame({ImVec2(0, 400), true});
    EXPECT_EQ(current_frame, 0);
    first_frame = 995;
    frame({ImVec2(1100, 400), true});
    EXPECT_EQ(current_frame, 1000);
    frame({ImVec2(1100, 400), false});
    frame({ImVec2(legend + 300, 400), false});
    EXPECT_EQ(current_frame, 1000) << "released: the frame stays";
}

TEST_F(SequencerFixture, TicksEveryFiveFramesLabelledWithTheBeat)
{
    frame({ImVec2(600, 300)});
    // Base ticks every 10 frames carry the beat number; frame 0 on the legend edge has none.
    EXPECT_EQ(text_of(gui.window_draw_list(), 0xFFBBBBBBu, 1200.0f), "12345678910");
    // Grey tick marks in the top bar: frames 0, 5, ..., 105 on screen, and fmin again.
    int marks = 0;
    for (const ImDrawVert& v : gui.window_draw_list()->VtxBuffer)
        marks += v.col == 0xFF606060u && v.pos.y < 20.0f;
    EXPECT_EQ(marks, 4 * 23);
}

TEST_F(SequencerFixture, ClickingALaneRowExpandsItAndItsRowHostsTheCurveEditor)
{
    TimelineLane& lane = timeline->lanes[1];
    CurveRef curve = lane.add_curve("curve");
    timeline->lanes[0].expanded = true;

    // Lane 1's row lies below lane 0's 300-pixel editor row.
    click(ImVec2(600, 20 + 300 + 20 + 5));
    EXPECT_FALSE(timeline->lanes[0].expanded);
    EXPECT_TRUE(timeline->lanes[1].expanded);

    // Lane 1 now sits at row 1; its editor spans frames 0..1000 over (1000 + 1.5) × 10 pixels from
    // x 115, and values 0..1 over 300 pixels below the row. Key 0 lies at (0.5, 0.7).
    const float view_width = 1001.5f * 10.0f;
    const ImVec2 key(115.0f - 6.0f + 0.5f / 1001.0f * view_width, 20.0f + 21.0f + 20.0f + 300.0f - 0.7f * 300.0f);
    g_input.left.pressed = 1;
    frame({key, true});
    ASSERT_EQ(timeline->selection.Size, 1);
    EXPECT_EQ(timeline->selection[0].curve, curve.index);
    EXPECT_EQ(timeline->selection[0].point, 0);
    frame({ImVec2(key.x, key.y - 30.0f), true});
    EXPECT_NEAR(curve.keys[0].pos.y, 0.8f, 1e-4f) << "dragged in the hosted editor";
    frame({key, false});

    click(ImVec2(600, 20 + 20 + 5));
    EXPECT_FALSE(timeline->lanes[1].expanded) << "a second click collapses it";
}

TEST_F(SequencerFixture, LaneButtonsExpandTheirLaneOnRelease)
{
    options |= ImSequencer::lane_buttons;
    // Lane 2's button sits left of the legend's edge, level with its label.
    const ImVec2 button(90.0f, 20.0f + 2.0f * 20.0f + 2.0f + 2.0f + 8.0f);
    frame({button, true});
    EXPECT_FALSE(timeline->lanes[2].expanded) << "not on the press";
    frame({button, false});
    EXPECT_TRUE(timeline->lanes[2].expanded);
    EXPECT_FALSE(timeline->lanes[0].expanded);
}

TEST_F(SequencerFixture, CtrlWheelAtTheMiddleNarrowsBothSidesOfTheThumbEqually)
{
    first_frame = 100;
    frame({ImVec2(600, 300)});
    const Bounds before = thumb();
    ASSERT_GT(before.vertices, 0);
    g_input.keys[17].down = 1;
    frame({ImVec2(legend + 545.0f, 300), false, false, false, 1.0f});
    frame({ImVec2(600, 300)});
    const Bounds after = thumb();
    const float left_move = after.min.x - before.min.x;
    const float right_move = before.max.x - after.max.x;
    EXPECT_GT(left_move, 3.0f);
    EXPECT_NEAR(left_move, right_move, 1.5f);

    // Without Ctrl the wheel leaves the view alone.
    g_input.keys[17].down = 0;
    frame({ImVec2(legend + 545.0f, 300), false, false, false, 1.0f});
    frame({ImVec2(600, 300)});
    EXPECT_EQ(thumb().min.x, after.min.x);
}

TEST_F(SequencerFixture, DraggingTheThumbMovesTheViewAndStopsAtItsLimits)
{
    struct Case {
        bool middle;
        float step;
        int steps;
        int32_t first;
    };
    // The thumb is 109 / 1000 of the bar: 1.09 pixels a frame. The middle button moves the view
    // the other way; the view stops 20 frames before fmin and 1000 frames past fmax - visible.
    const Case cases[] = {
        {false, 50.0f, 1, 145},
        {true, 50.0f, 1, 55},
        {false, 99.0f, 30, 891 + 1000},
        {false, -99.0f, 30, -20},
    };
    for (const Case& c : cases) {
        first_frame = 100;
        frame({ImVec2(600, 300)});
        const Bounds bar = thumb();
        ImVec2 at((bar.min.x + bar.max.x) / 2.0f, (bar.min.y + bar.max.y) / 2.0f);
        frame({at, !c.middle, false, c.middle});
        for (int i = 0; i < c.steps; ++i) {
            at.x += c.step;
            frame({at, !c.middle, false, c.middle});
        }
        EXPECT_EQ(first_frame, c.first) << c.step << (c.middle ? " middle" : " left");
        frame({at, false});
    }
}

TEST_F(SequencerFixture, DegenerateViewsRangesAndPointersNeitherCrashNorCorruptTheView)
{
    struct Case {
        const char* what;
        ImVec2 cursor;
        int32_t frame_max;
        float bpm;
        bool collapsed;
        bool with_first_frame;
        // Frames of mouse input after one idle frame; a thumb-relative x is filled in below.
        enum Action { none, drag_thumb, middle_drag, press_thumb_right_end, ctrl_wheel, scrub, past_end_then_zoom } action;
    };
    const Case cases[] = {
        {"collapsed view of zero width", ImVec2(600, 0), 1000, 120.0f, true, true, Case::none},
        {"expanded view of zero width", ImVec2(1200, 0), 1000, 120.0f, false, true, Case::drag_thumb},
        {"view narrower than the legend", ImVec2(1150, 0), 1000, 120.0f, false, true, Case::drag_thumb},
        {"zoom with no visible frame", ImVec2(1150, 0), 1000, 120.0f, false, true, Case::ctrl_wheel},
        {"empty frame range", ImVec2(0, 0), 0, 120.0f, false, true, Case::drag_thumb},
        {"empty frame range, zoomed", ImVec2(0, 0), 0, 120.0f, false, true, Case::ctrl_wheel},
        {"scrubbing at zero tempo", ImVec2(0, 0), 1000, 0.0f, false, true, Case::scrub},
        {"scrolled past the end, then zoomed", ImVec2(0, 0), 1000, 120.0f, false, true, Case::past_end_then_zoom},
        {"middle drag without a first frame", ImVec2(0, 0), 1000, 120.0f, false, false, Case::middle_drag},
        {"thumb end pressed without a first frame", ImVec2(0, 0), 1000, 120.0f, false, false,
         Case::press_thumb_right_end},
        {"zoom without a first frame", ImVec2(0, 0), 1000, 120.0f, false, false, Case::ctrl_wheel},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ImSequencer::reset_state();
        g_input = Input();
        cursor = c.cursor;
        timeline->frame_max = c.frame_max;
        timeline->bpm = c.bpm;
        expanded = !c.collapsed;
        pass_first_frame = c.with_first_frame;
        first_frame = 0;
        time = -1.0;
        frame({ImVec2(600, 300)});
        const Bounds bar = thumb();
        const ImVec2 mid(bar.vertices ? (bar.min.x + bar.max.x) / 2.0f : 1180.0f,
                         bar.vertices ? (bar.min.y + bar.max.y) / 2.0f : 690.0f);
        switch (c.action) {
        case Case::none:
            break;
        case Case::drag_thumb:
            frame({mid, true});
            frame({ImVec2(mid.x + 30.0f, mid.y), true});
            break;
        case Case::middle_drag:
            frame({mid, false, false, true});
            frame({ImVec2(mid.x + 30.0f, mid.y), false, false, true});
            break;
        case Case::press_thumb_right_end:
            frame({ImVec2(bar.max.x - 3.0f, mid.y), true});
            frame({ImVec2(bar.max.x + 30.0f, mid.y), true});
            break;
        case Case::ctrl_wheel:
            g_input.keys[17].down = 1;
            frame({ImVec2(c.cursor.x + 5.0f, 300), false, false, false, 1.0f});
            frame({ImVec2(c.cursor.x + 5.0f, 300), false, false, false, -3.0f});
            break;
        case Case::scrub:
            frame({ImVec2(legend + 100.0f, 10), true});
            EXPECT_EQ(time, -1.0) << "no tempo, no time to scrub to";
            break;
        case Case::past_end_then_zoom:
            frame({mid, true});
            for (int i = 0; i < 30; ++i)
                frame({ImVec2(mid.x + 99.0f * static_cast<float>(i + 1), mid.y), true});
            frame({mid, false});
            g_input.keys[17].down = 1;
            for (int i = 0; i < 5; ++i)
                frame({ImVec2(600, 300), false, false, false, -1.0f});
            break;
        }
        frame({ImVec2(600, 300)});
        frame({ImVec2(600, 300)});
        EXPECT_TRUE(time == -1.0 || std::isfinite(time)) << time;
        EXPECT_GE(first_frame, timeline->frame_min - 20);
        EXPECT_LE(first_frame, std::max(timeline->frame_max, timeline->frame_min) + 1000);
        // The view still shows a thumb of positive width where it has room for one.
        if (!c.collapsed && c.cursor.x == 0.0f) {
            const Bounds after = thumb();
            EXPECT_GT(after.vertices, 0);
            EXPECT_GT(after.max.x, after.min.x);
        }
    }
}

using SequencerEngineTest = EngineTest;

TEST_F(SequencerEngineTest, ScrubsTheEngineClockAndHostsTheEditorInTheEnginesTimeline)
{
    TimelineSequence& timeline = engine->gui->timeline;
    EXPECT_EQ(timeline.curve_editor, static_cast<CurveEditorFn>(ImCurveEdit::edit));

    HeadlessGui gui;
    timeline.add_lane("lane");
    timeline.bpm = 120.0f;
    int32_t current = 0;
    int32_t first = 0;
    gui.begin({ImVec2(legend + 800.0f, 10), true});
    ImSequencer::sequencer(&timeline, &current, nullptr, nullptr, &first, 0);
    gui.end();
    EXPECT_DOUBLE_EQ(engine->time, 4.0);
    EXPECT_EQ(current, 0) << "the mouse sets the current frame only with its option";
}
