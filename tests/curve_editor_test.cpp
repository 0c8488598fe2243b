#include "engine/Input.h"
#include "engine/sequencer/ImCurveEdit.h"
#include "engine/sequencer/TimelineSequence.h"
#include "support/HeadlessGui.h"

#include "imgui.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

// The editor sits at (50, 50) with size 1001 × 100 over frames 0..1000 and values 0..1, so a value
// point (x, y) lands on the screen at (44 + x, 150 - 100 y).
ImVec2 screen(float x, float y) { return ImVec2(44.0f + x, 150.0f - 100.0f * y); }

struct CurveEditorFixture : testing::Test {
    std::unique_ptr<TimelineSequence> timeline = std::make_unique<TimelineSequence>();
    HeadlessGui gui;
    Input input;
    TimelineLane* lane = timeline->add_lane("lane");
    CurveRef a = lane->add_curve("a");
    ImVector<EditPoint> selection;

    CurveEditorFixture()
    {
        // The editor keeps its selection and drag state between calls; each test starts from none.
        ImCurveEdit::reset_state();
        timeline->curves.min = ImVec2(0, 0);
        timeline->curves.max = ImVec2(1000, 1);
        a.keys[0] = CurveKey{ImVec2(100, 0.5f), ImVec2(-20, 0), ImVec2(20, 0)};
        a.keys[1] = CurveKey{ImVec2(300, 0.5f), ImVec2(-20, 0), ImVec2(20, 0)};
    }

    CurveRef add_second_curve()
    {
        CurveRef b = lane->add_curve("b");
        b.keys[0] = CurveKey{ImVec2(600, 0.2f), ImVec2(-20, 0), ImVec2(20, 0)};
        b.keys[1] = CurveKey{ImVec2(700, 0.8f), ImVec2(-20, 0), ImVec2(20, 0)};
        return b;
    }

    // One frame; `press` marks the engine's left-button edge of this frame.
    int32_t frame(const MouseState& mouse, bool press = false)
    {
        input.left.pressed = press ? 1 : 0;
        gui.begin(mouse);
        ImGui::SetCursorScreenPos(ImVec2(50, 50));
        int32_t result =
            ImCurveEdit::edit(input, timeline->curves, ImVec2(1001, 100), 7, nullptr, &selection, lane);
        gui.end();
        return result;
    }

    void click(ImVec2 at)
    {
        frame({at, true}, true);
        frame({at, false});
    }

    int white_vertices() const
    {
        int count = 0;
        const ImDrawData* data = ImGui::GetDrawData();
        for (int i = 0; i < data->CmdListsCount; ++i)
            for (const ImDrawVert& v : data->CmdLists[i]->VtxBuffer)
                count += v.col == 0xFFFFFFFFu;
        return count;
    }
};

} // namespace

TEST_F(CurveEditorFixture, DraggingAKeyMovesItThroughTheDelegateSnappingWithShift)
{
    struct Case {
        bool shift;
        float dx;
        float x;
        int32_t index;
    };
    // With Shift the x lands on a multiple of 1.25 frames; dragged past its neighbour the key
    // becomes key 1 and the selection follows it.
    const Case cases[] = {
        {false, 33.0f, 133.0f, 0},
        {true, 33.0f, 132.5f, 0},
        {false, 300.0f, 400.0f, 1},
    };
    for (const Case& c : cases) {
        a.keys[0].pos = ImVec2(100, 0.5f);
        a.keys[1].pos = ImVec2(300, 0.5f);
        input.keys[16].down = c.shift;
        const ImVec2 from = screen(100, 0.5f);
        // The drag measures from where the mouse first moves with the button down: here the press.
        frame({ImVec2(from.x - 1.0f, from.y), false});
        frame({from, true}, true);
        ASSERT_EQ(selection.Size, 1);
        EXPECT_EQ(frame({ImVec2(from.x + c.dx, from.y - 10.0f), true}), 1) << "keys moved";
        frame({ImVec2(from.x + c.dx, from.y - 10.0f), false});

        const CurveKey& moved = a.keys[c.index];
        EXPECT_FLOAT_EQ(moved.pos.x, c.x) << c.dx;
        EXPECT_NEAR(moved.pos.y, 0.6f, 1e-5f);
        EXPECT_EQ(moved.out_handle.x, 20.0f) << "handles move with the key";
        ASSERT_EQ(selection.Size, 1);
        EXPECT_EQ(selection[0].curve, 0);
        EXPECT_EQ(selection[0].point, c.index);
    }
}

TEST_F(CurveEditorFixture, DraggingSeveralKeysOfOneCurvePastEachOtherMovesEachOnce)
{
    CurveRef b = add_second_curve();
    a.keys[2] = CurveKey{ImVec2(500, 0.5f), ImVec2(-20, 0), ImVec2(20, 0)};
    *a.key_count = 3;
    click(screen(100, 0.5f));
    ImGui::GetIO().KeyShift = true;
    click(screen(300, 0.5f));
    click(screen(600, 0.2f));
    ImGui::GetIO().KeyShift = false;
    ASSERT_EQ(selection.Size, 3);

    // Keys at 100 and 300 move by 250 frames: the first passes the second and the unselected key
    // at 500 is passed in turn; curve b's key passes its neighbour at 700.
    const ImVec2 from = screen(100, 0.5f);
    frame({ImVec2(from.x - 1.0f, from.y), false});
    frame({from, true}, true);
    frame({ImVec2(from.x + 250.0f, from.y), true});
    frame({ImVec2(from.x + 250.0f, from.y), false});

    EXPECT_FLOAT_EQ(a.keys[0].pos.x, 350.0f);
    EXPECT_FLOAT_EQ(a.keys[1].pos.x, 500.0f);
    EXPECT_FLOAT_EQ(a.keys[2].pos.x, 550.0f);
    EXPECT_FLOAT_EQ(b.keys[1].pos.x, 850.0f);
    ASSERT_EQ(selection.Size, 3);
    EXPECT_EQ(selection[0].point, 0);
    EXPECT_EQ(selection[1].point, 2);
    EXPECT_EQ(selection[2].curve, 1);
    EXPECT_EQ(selection[2].point, 1);
}

TEST_F(CurveEditorFixture, DraggingAHandleWithShiftTurnsTheOppositeOneAway)
{
    a.keys[0].in_handle = ImVec2(0, 0.4f);
    a.keys[0].out_handle = ImVec2(30, 0);
    click(screen(300, 0.5f));
    ASSERT_EQ(selection.Size, 1);

    // Pressing on key 0's out-handle tip clears the key selection; the drag moves only the handle.
    input.keys[16].down = 1;
    const ImVec2 tip = screen(130, 0.5f);
    frame({tip, true}, true);
    EXPECT_EQ(selection.Size, 0);
    frame({ImVec2(tip.x, tip.y - 20.0f), true});
    EXPECT_FLOAT_EQ(a.keys[0].out_handle.x, 30.0f);
    EXPECT_NEAR(a.keys[0].out_handle.y, 0.2f, 1e-5f);
    // Mirrored from the out-handle before this move, (30, 0), keeping its own length 0.4.
    EXPECT_FLOAT_EQ(a.keys[0].in_handle.x, -0.4f);
    EXPECT_FLOAT_EQ(a.keys[0].in_handle.y, 0.0f);
    EXPECT_EQ(a.keys[0].pos.x, 100.0f);
    EXPECT_EQ(a.keys[1].pos.x, 300.0f);

    // Dragged onto its key the handle has no direction; the next move leaves the opposite handle
    // as it was instead of dividing by a zero length.
    frame({ImVec2(tip.x - 30.0f, tip.y), true});
    EXPECT_FLOAT_EQ(a.keys[0].out_handle.x, 0.0f);
    EXPECT_FLOAT_EQ(a.keys[0].out_handle.y, 0.0f);
    frame({ImVec2(tip.x - 40.0f, tip.y), true});
    EXPECT_FLOAT_EQ(a.keys[0].out_handle.x, -10.0f);
    EXPECT_FALSE(std::isnan(a.keys[0].in_handle.x));
    EXPECT_NEAR(std::hypot(a.keys[0].in_handle.x, a.keys[0].in_handle.y), 0.4f, 1e-5f);
    frame({tip, false});
}

TEST_F(CurveEditorFixture, DoubleClickOnACurveAddsAKeyThere)
{
    const ImVec2 on_curve = screen(200, 0.5f);
    EXPECT_EQ(frame({on_curve, true}), 0);
    EXPECT_EQ(frame({on_curve, false}), 0);
    EXPECT_EQ(frame({on_curve, true}), 1);
    ASSERT_EQ(*a.key_count, 3u);
    EXPECT_FLOAT_EQ(a.keys[1].pos.x, 200.0f);
    EXPECT_FLOAT_EQ(a.keys[1].pos.y, 0.5f);
    EXPECT_EQ(selection.Size, 0) << "a click on a curve starts no rectangle";
}

TEST_F(CurveEditorFixture, RightButtonOverAKeyDeletesOnlyTheFirstSelectedKey)
{
    CurveRef b = add_second_curve();
    click(screen(300, 0.5f));
    ImGui::GetIO().KeyShift = true;
    click(screen(600, 0.2f));
    ImGui::GetIO().KeyShift = false;
    ASSERT_EQ(selection.Size, 2);

    frame({screen(700, 0.8f), false, true});
    frame({screen(700, 0.8f), false, true});
    EXPECT_EQ(*a.key_count, 1u);
    EXPECT_EQ(a.keys[0].pos.x, 100.0f);
    EXPECT_EQ(*b.key_count, 2u);
    EXPECT_EQ(selection.Size, 0);
}

TEST_F(CurveEditorFixture, RectangleSelectsKeysOfVisibleCurvesReplacingUnlessShift)
{
    CurveRef b = add_second_curve();
    b.keys[0].pos = ImVec2(250, 0.3f); // inside the first rectangle, but hidden
    *b.visible = false;

    auto drag_rectangle = [&](ImVec2 from, ImVec2 to) {
        frame({from, true}, true);
        frame({to, true});
        frame({to, false});
    };
    drag_rectangle(screen(76, 0.1f), screen(316, 0.9f));
    ASSERT_EQ(selection.Size, 2);
    EXPECT_EQ(selection[0].curve, 0);
    EXPECT_EQ(selection[1].point, 1);

    *b.visible = true;
    drag_rectangle(screen(680, 0.9f), screen(720, 0.7f));
    ASSERT_EQ(selection.Size, 1) << "replaced";
    EXPECT_EQ(selection[0].curve, 1);

    ImGui::GetIO().KeyShift = true;
    drag_rectangle(screen(76, 0.45f), screen(150, 0.55f));
    ASSERT_EQ(selection.Size, 2) << "added with Shift";
    EXPECT_EQ(selection[0].curve, 0);
    EXPECT_EQ(selection[0].point, 0);
}

TEST_F(CurveEditorFixture, HoveredCurveTurnsWhiteOnlyAmongSeveral)
{
    const ImVec2 on_curve = screen(200, 0.5f);
    frame({on_curve});
    frame({on_curve});
    EXPECT_EQ(white_vertices(), 0) << "a lone curve keeps its colour";

    add_second_curve();
    frame({on_curve});
    frame({on_curve});
    EXPECT_GT(white_vertices(), 0);
    frame({screen(500, 0.9f)});
    frame({screen(500, 0.9f)});
    EXPECT_EQ(white_vertices(), 0);
}

TEST_F(CurveEditorFixture, ASingleKeyDrawsItsKeyAndHandlesButNoSegment)
{
    *a.key_count = 1;
    frame({ImVec2(0, 0)});
    const ImDrawData* data = ImGui::GetDrawData();
    int curve_vertices = 0;
    for (int i = 0; i < data->CmdListsCount; ++i)
        for (const ImDrawVert& v : data->CmdLists[i]->VtxBuffer)
            curve_vertices += (v.col & 0xFFFFFFu) == (a.colour & 0xFFFFFFu);
    // Key outline and two handle outlines (4 quads each) and two handle lines of zero thickness
    // (one quad each): no segment pieces.
    EXPECT_EQ(curve_vertices, 3 * 16 + 2 * 4);
}
