/*
 * Tests the in-memory timeline model. TimelineSequence keeps its lanes in a vector that never
 * moves and a CurveStore of up to 100 curves with up to 1000 keys each. Each lane holds curve
 * indices and CurveRef handles that point into that store. Cases pin the defaults of new lanes and
 * curves, the sequencer callbacks, key editing with its limits, and drawing. Drawing runs inside a
 * headless interface frame whose draw list is read back for vertex positions and colours.
 */
#include "engine/sequencer/Curve.h"
#include "engine/sequencer/TimelineSequence.h"

#include "imgui.h"
#include "imgui_internal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// The store holds 100 × 1000 keys, too much for a test's stack.
std::unique_ptr<TimelineSequence> make_timeline() { return std::make_unique<TimelineSequence>(); }

// Every component is compared exactly, with no tolerance.
void expect_key(const CurveKey& key, ImVec2 pos, ImVec2 in, ImVec2 out, const char* what)
{
    EXPECT_EQ(key.pos.x, pos.x) << what;
    EXPECT_EQ(key.pos.y, pos.y) << what;
    EXPECT_EQ(key.in_handle.x, in.x) << what;
    EXPECT_EQ(key.in_handle.y, in.y) << what;
    EXPECT_EQ(key.out_handle.x, out.x) << what;
    EXPECT_EQ(key.out_handle.y, out.y) << what;
}

} // namespace

TEST(TimelineModel, NewLanesAndFirstCurveDefaults)
{
    auto timeline = make_timeline();
    EXPECT_EQ(timeline->get_frame_min(), 0);
    EXPECT_EQ(timeline->get_frame_max(), 1000);
    EXPECT_EQ(timeline->bpm, 60.0f);
    EXPECT_EQ(timeline->curves.names.size(), 1000u);
    EXPECT_EQ(timeline->curves.max.x, 1.0f);

    TimelineLane* lane = timeline->add_lane("Amogus");
    ASSERT_NE(lane, nullptr);
    EXPECT_EQ(lane->type, 0);
    EXPECT_EQ(lane->start, 0);
    EXPECT_EQ(lane->end, 30);
    EXPECT_FALSE(lane->expanded);
    // add_lane sets the owner to the timeline; lanes made by add(type) have none.
    EXPECT_EQ(lane->owner, timeline.get());
    EXPECT_STREQ(lane->name.data(), "Amogus");
    // A nonzero capacity shows the lane holds its own copy of the name.
    EXPECT_NE(lane->name.capacity, 0u) << "the name is an owned copy, not the literal";

    CurveRef first = lane->add_curve("asdg");
    EXPECT_EQ(first.index, 0);
    EXPECT_EQ(first.colour, oklch_to_rgb(0.7, 0.5, 0.0));
    EXPECT_STREQ(first.name->data(), "asdg");
    EXPECT_NE(first.name->capacity, 0u);
    EXPECT_EQ(*first.key_count, 2u);
    EXPECT_TRUE(*first.visible);
    // Each seeded key has handles 0.1 to either side at the same height.
    expect_key(first.keys[0], ImVec2(0.5f, 0.7f), ImVec2(0.4f, 0.7f), ImVec2(0.6f, 0.7f), "key 0");
    expect_key(first.keys[1], ImVec2(10.2f, 0.2f), ImVec2(10.1f, 0.2f), ImVec2(10.3f, 0.2f), "key 1");
    EXPECT_EQ(timeline->curves.get_curve_count(), 1u);
    EXPECT_EQ(lane->curves, std::vector<int32_t>{0});
    ASSERT_EQ(lane->curve_refs.size(), 1u);
    // The handle's key pointer is the store's own array for that index.
    EXPECT_EQ(lane->curve_refs[0].keys, timeline->curves.get_points(0));

    EXPECT_EQ(lane->add_curve("gdsfgd").index, 1);

    // add(type) sets end to 10 rather than 30 and leaves owner null, so such a lane cannot take
    // curves.
    timeline->add(7);
    const TimelineLane& added = timeline->lanes.back();
    EXPECT_EQ(added.type, 7);
    EXPECT_EQ(added.end, 10);
    EXPECT_EQ(added.owner, nullptr);
}

TEST(TimelineModel, SequencerOperationsOnLanes)
{
    auto timeline = make_timeline();
    timeline->add_lane("a")->add_curve("x");
    timeline->add_lane("b");
    timeline->add_lane("c");
    EXPECT_EQ(timeline->get_item_count(), 3);
    EXPECT_EQ(timeline->get_item_type_count(), 3);
    EXPECT_STREQ(timeline->get_item_type_name(1), "b");

    int32_t* start = nullptr;
    int32_t* end = nullptr;
    int32_t type = -1;
    uint32_t colour = 0;
    // get hands out pointers into the lane, so the sequencer edits start and end in place.
    timeline->get(1, &start, &end, &type, &colour);
    EXPECT_EQ(start, &timeline->lanes[1].start);
    EXPECT_EQ(end, &timeline->lanes[1].end);
    EXPECT_EQ(type, 0);
    EXPECT_EQ(colour, 0xFFAA8080u);
    // Null out-pointers are skipped.
    timeline->get(1, nullptr, nullptr, nullptr, nullptr);

    // The copy is appended at the end, and its curve handles share keys with the original rather
    // than copying them.
    timeline->duplicate(0);
    ASSERT_EQ(timeline->get_item_count(), 4);
    EXPECT_STREQ(timeline->lanes[3].name.data(), "a");
    ASSERT_EQ(timeline->lanes[3].curve_refs.size(), 1u);
    EXPECT_EQ(timeline->lanes[3].curve_refs[0].keys, timeline->lanes[0].curve_refs[0].keys);

    // Later lanes shift down one place.
    timeline->del(1);
    ASSERT_EQ(timeline->get_item_count(), 3);
    EXPECT_STREQ(timeline->lanes[1].name.data(), "c");
}

TEST(TimelineModel, DoubleClickExpandsOneLaneOrCollapsesIt)
{
    auto timeline = make_timeline();
    for (const char* name : {"a", "b", "c"})
        timeline->add_lane(name);
    std::vector<TimelineLane>& lanes = timeline->lanes;

    // Double-clicking an expanded lane collapses only that lane; double-clicking a collapsed one
    // expands it and collapses all others.
    lanes[0].expanded = true;
    lanes[1].expanded = true;
    timeline->double_click(1);
    EXPECT_TRUE(lanes[0].expanded) << "collapsing one lane leaves the others";
    EXPECT_FALSE(lanes[1].expanded);

    timeline->double_click(2);
    EXPECT_FALSE(lanes[0].expanded);
    EXPECT_FALSE(lanes[1].expanded);
    EXPECT_TRUE(lanes[2].expanded);
    // An expanded lane asks for 300 pixels of height; a collapsed one asks for 0.
    EXPECT_EQ(timeline->get_custom_height(2), 300u);
    EXPECT_EQ(timeline->get_custom_height(0), 0u);
}

TEST(TimelineModel, ItemLabelPadsIndexAndStaysInItsBuffer)
{
    auto timeline = make_timeline();
    for (int i = 0; i < 123; ++i)
        timeline->add_lane("lane");
    std::string long_name(700, 'n');
    timeline->add_lane(long_name);

    // Indices are padded to two digits: 3 prints as "[03]", while 123 needs three.
    EXPECT_STREQ(timeline->get_item_label(3), "[03] lane");
    const char* label = timeline->get_item_label(123);
    EXPECT_EQ(std::strncmp(label, "[123] nnn", 9), 0);
    // The 700-character name is cut so the label is 511 characters long.
    EXPECT_EQ(std::strlen(label), 511u);
}

TEST(TimelineModel, EditPointClampsSortsAndReturnsNewIndex)
{
    struct Case {
        const char* what;
        int32_t point;
        ImVec2 value;
        int32_t expected_index;
        ImVec2 stored;
        bool ties = false; // equal x: the sort gives no order, the first of them is reported
    };
    // y is clamped to 0..1 while x is free. The returned index is where the key ends up after
    // sorting by x, so moving key 0 to x 20, past 10.2, returns 1.
    const Case cases[] = {
        {"past the other key, clamped above", 0, ImVec2(20.0f, 1.5f), 1, ImVec2(20.0f, 1.0f)},
        {"stays last, clamped below", 1, ImVec2(5.0f, -0.5f), 1, ImVec2(5.0f, 0.0f)},
        {"before the other key", 1, ImVec2(0.1f, 0.3f), 0, ImVec2(0.1f, 0.3f)},
        {"same x as the other key", 0, ImVec2(10.2f, 0.5f), 0, ImVec2(10.2f, 0.5f), true},
    };
    for (const Case& c : cases) {
        auto timeline = make_timeline();
        CurveRef ref = timeline->add_lane("lane")->add_curve("curve");
        // Handles are offsets from the key, so moving a key leaves them unchanged.
        ImVec2 in = ref.keys[c.point].in_handle;
        int32_t index = timeline->curves.edit_point(0, c.point, c.value);
        EXPECT_EQ(index, c.expected_index) << c.what;
        EXPECT_EQ(ref.keys[index].pos.x, c.stored.x) << c.what;
        if (!c.ties) {
            EXPECT_EQ(ref.keys[index].pos.y, c.stored.y) << c.what;
            EXPECT_EQ(ref.keys[index].in_handle.x, in.x) << c.what << ": handles are offsets and stay";
        }
        EXPECT_EQ(*ref.key_count, 2u) << c.what;
    }
}

TEST(TimelineModel, AddPointSortsWithUnitHandles)
{
    auto timeline = make_timeline();
    CurveRef ref = timeline->add_lane("lane")->add_curve("curve");
    // x 5 falls between the seeded 0.5 and 10.2, so the new key is inserted at index 1.
    timeline->curves.add_point(0, ImVec2(5.0f, 0.25f));
    ASSERT_EQ(*ref.key_count, 3u);
    expect_key(ref.keys[1], ImVec2(5.0f, 0.25f), ImVec2(-1.0f, 0.0f), ImVec2(1.0f, 0.0f), "added key");
    EXPECT_EQ(ref.keys[2].pos.x, 10.2f);
}

TEST(TimelineModel, DeletePointParksTheKeyAndLowersTheCount)
{
    auto timeline = make_timeline();
    CurveRef ref = timeline->add_lane("lane")->add_curve("curve");

    // Later keys shift down, and the slot freed at the end is filled with a key at x 1e10.
    timeline->curves.delete_point(0, 0);
    ASSERT_EQ(*ref.key_count, 1u);
    EXPECT_EQ(ref.keys[0].pos.x, 10.2f);
    EXPECT_EQ(ref.keys[1].pos.x, 1e10f);

    timeline->curves.delete_point(0, 0);
    EXPECT_EQ(*ref.key_count, 0u);
    EXPECT_EQ(ref.keys[0].pos.x, 1e10f);

    // A curve no lane holds anymore keeps its count.
    CurveRef orphan = timeline->add_lane("other")->add_curve("orphan");
    // Removing lane 1 leaves the orphan curve in the store but in no lane.
    timeline->del(1);
    // The key is still overwritten, but the count stays at 2.
    timeline->curves.delete_point(orphan.index, 1);
    EXPECT_EQ(*orphan.key_count, 2u);
    EXPECT_EQ(orphan.keys[1].pos.x, 1e10f);
}

TEST(TimelineModel, LimitsAreRefused)
{
    auto timeline = make_timeline();
    TimelineLane* lane = timeline->add_lane("lane");
    for (int i = 0; i < CurveStore::max_curves; ++i)
        ASSERT_FALSE(lane->add_curve("c").empty()) << i;
    EXPECT_TRUE(lane->add_curve("one too many").empty());
    EXPECT_EQ(timeline->curves.count, 100u);
    EXPECT_EQ(lane->curve_refs.size(), 100u);

    // Curve 99 starts with its two seeded keys, so 998 more bring it to 1000.
    for (int i = 2; i < 1000; ++i)
        timeline->curves.add_point(99, ImVec2(static_cast<float>(i), 0.5f));
    ASSERT_EQ(timeline->curves.key_counts[99], 1000u);
    // A key past the limit is dropped without shifting the existing keys.
    timeline->curves.add_point(99, ImVec2(-5.0f, 0.5f));
    EXPECT_EQ(timeline->curves.key_counts[99], 1000u);
    EXPECT_NE(timeline->curves.keys[99][0].pos.x, -5.0f);

    // Out-of-range curve indices are ignored.
    timeline->curves.add_point(100, ImVec2(0.0f, 0.0f));
    timeline->curves.add_point(-1, ImVec2(0.0f, 0.0f));
    // An out-of-range point returns the index it was given and changes nothing.
    EXPECT_EQ(timeline->curves.edit_point(0, 2, ImVec2(3.0f, 0.5f)), 2) << "curve 0 has two keys";
    timeline->curves.delete_point(0, 7);
    EXPECT_EQ(timeline->curves.key_counts[0], 2u);

    // Starts at 1 because one lane already exists, so this fills up to max_lanes.
    for (int i = 1; i < TimelineSequence::max_lanes; ++i)
        ASSERT_NE(timeline->add_lane("more"), nullptr) << i;
    const TimelineLane* first = timeline->lanes.data();
    EXPECT_EQ(timeline->add_lane("lane 1001"), nullptr);
    // add and duplicate are also refused once the limit is reached.
    timeline->add(0);
    timeline->duplicate(0);
    EXPECT_EQ(timeline->get_item_count(), 1000);
    // The array's address is unchanged after a thousand additions.
    EXPECT_EQ(timeline->lanes.data(), first) << "lanes never move";
}

TEST(TimelineModel, CurveOnALaneWithoutOwnerIsRefused)
{
    auto timeline = make_timeline();
    timeline->add(0);
    // A lane from add(0) has no owner, so add_curve refuses and nothing reaches the store.
    EXPECT_TRUE(timeline->lanes[0].add_curve("c").empty());
    EXPECT_EQ(timeline->curves.count, 0u);
    EXPECT_TRUE(timeline->lanes[0].curve_refs.empty());
}

namespace {

// One interface frame without a renderer: context, font atlas, NewFrame; Render on destruction.
struct HeadlessFrame {
    explicit HeadlessFrame(ImVec2 mouse, bool left_down = false)
    {
        ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = ImVec2(800, 600);
        io.DeltaTime = 1.0f / 60.0f;
        // No settings file is read or written.
        io.IniFilename = nullptr;
        unsigned char* pixels = nullptr;
        int width = 0, height = 0;
        // Building the font atlas is required before NewFrame.
        io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
        io.MousePos = mouse;
        io.MouseDown[0] = left_down;
        ImGui::NewFrame();
        // NewFrame opens the library's implicit window, and its draw list is the one the tests
        // draw into.
        draw_list = ImGui::GetWindowDrawList();
        // Without anti-aliasing, each line is one plain quad of four vertices, which the compact
        // test counts.
        draw_list->Flags &= ~(ImDrawListFlags_AntiAliasedLines | ImDrawListFlags_AntiAliasedLinesUseTex);
    }
    ~HeadlessFrame()
    {
        ImGui::Render();
        ImGui::DestroyContext();
    }
    ImDrawList* draw_list = nullptr;
};

struct EditorCall {
    int calls = 0;
    ImVec2 size;
    uint32_t id = 0;
    const ImRect* clip = nullptr;
    TimelineLane* lane = nullptr;
    ImVec2 cursor;
};
// Global because the editor is passed as a plain function pointer with nowhere to keep state.
EditorCall g_editor_call;

int32_t fake_editor(CurveEditDelegate&, ImVec2 size, uint32_t id, const ImRect* clip, ImVector<EditPoint>* selected,
                    TimelineLane* lane)
{
    // Records the call count, the arguments and the cursor position at the moment of the call.
    g_editor_call = EditorCall{g_editor_call.calls + 1, size, id, clip, lane, ImGui::GetCursorScreenPos()};
    // Replaces the selection with two points of curve 1, so the test can see the result land in
    // timeline->selection.
    selected->resize(0);
    selected->push_back(EditPoint{1, 0});
    selected->push_back(EditPoint{1, 1});
    return 0;
}

} // namespace

TEST(TimelineDraw, LegendClickTogglesVisibilityAndEditorGetsTheLane)
{
    auto timeline = make_timeline();
    timeline->add_lane("first");
    TimelineLane* lane = timeline->add_lane("second");
    CurveRef a = lane->add_curve("a");
    CurveRef b = lane->add_curve("b");
    lane->expanded = true;
    timeline->curve_editor = fake_editor;

    const ImRect lane_rect(ImVec2(110, 100), ImVec2(790, 400));
    const ImRect legend(ImVec2(0, 100), ImVec2(110, 400));
    // A click on the second legend row.
    HeadlessFrame frame(ImVec2(20, 100 + 14 + 3), true);
    // Lane 1 is drawn with the same rectangles for its area and its legend.
    timeline->custom_draw(1, frame.draw_list, lane_rect, legend, lane_rect, legend);

    EXPECT_TRUE(*a.visible);
    EXPECT_FALSE(*b.visible);
    EXPECT_TRUE(timeline->lanes[1].expanded) << "a single click does not collapse";
    // Drawing sets the store's range to frames 0..1000 and values up to 1.
    EXPECT_EQ(timeline->curves.min.x, 0.0f);
    EXPECT_EQ(timeline->curves.max.x, 1000.0f);
    EXPECT_EQ(timeline->curves.max.y, 1.0f);

    EXPECT_EQ(g_editor_call.calls, 1);
    // The exact id the editor receives is pinned.
    EXPECT_EQ(g_editor_call.id, 138u);
    EXPECT_EQ(g_editor_call.lane, lane);
    // The editor gets the lane rectangle's size, 680 by 300, with the cursor at its top-left
    // corner.
    EXPECT_EQ(g_editor_call.size.x, 680.0f);
    EXPECT_EQ(g_editor_call.size.y, 300.0f);
    EXPECT_EQ(g_editor_call.cursor.x, 110.0f);
    EXPECT_EQ(g_editor_call.cursor.y, 100.0f);
    ASSERT_EQ(timeline->selection.Size, 2);
    EXPECT_EQ(timeline->selection[1].point, 1);
    // Two pushes into an empty vector give a capacity of 8, as ImVector's growth does.
    EXPECT_EQ(timeline->selection.Capacity, 8) << "grown like the interface library's vector";

    // A double click in the legend collapses the expanded lane.
    ImGui::GetIO().MouseClicked[0] = false;
    ImGui::GetIO().MouseDoubleClicked[0] = true;
    timeline->custom_draw(1, frame.draw_list, lane_rect, legend, lane_rect, legend);
    EXPECT_FALSE(timeline->lanes[1].expanded);
    EXPECT_FALSE(*b.visible);
}

TEST(TimelineDraw, CompactLaneTicksKeysOfTheFirstThreeCurvesInItsSpan)
{
    auto timeline = make_timeline();
    TimelineLane* lane = timeline->add_lane("lane");
    for (const char* name : {"c0", "c1", "c2", "c3"})
        lane->add_curve(name);
    // c0 keeps only its tick at 0.5.
    timeline->curves.edit_point(0, 1, ImVec2(40.0f, 0.5f)); // outside the lane's 0..30
    // After sorting, c2's keys are at 10.2 and 30, and 30 is ticked because the span's end is
    // included.
    timeline->curves.edit_point(2, 0, ImVec2(30.0f, 0.5f)); // on its end
    lane->start = 0;
    lane->end = 30;

    const ImRect rect(ImVec2(100, 50), ImVec2(600, 70));
    HeadlessFrame frame(ImVec2(-100, -100));
    ImDrawList* list = frame.draw_list;
    int first_vertex = list->VtxBuffer.Size;
    timeline->custom_draw_compact(0, list, rect, rect);

    // Curve 3 is not among the first three; each tick is one quad of four vertices.
    const std::vector<float> frames = {0.5f, 0.5f, 10.2f, 10.2f, 30.0f};
    // Only the tick quads may be added, so any other geometry would change the count.
    ASSERT_EQ(list->VtxBuffer.Size - first_vertex, 4 * static_cast<int>(frames.size()));
    std::vector<float> centres;
    for (int v = first_vertex; v < list->VtxBuffer.Size; v += 4) {
        float x = 0.0f;
        for (int i = 0; i < 4; ++i)
            x += list->VtxBuffer[v + i].pos.x / 4.0f;
        centres.push_back(x);
        // Every tick is drawn in the same colour.
        EXPECT_EQ(list->VtxBuffer[v].col, 0xAA000000u);
    }
    // Sorted because the draw order of the ticks is not checked.
    std::sort(centres.begin(), centres.end());
    // The draw list sets lines on pixel centres, half a pixel right of the given x.
    for (size_t i = 0; i < frames.size(); ++i)
        EXPECT_NEAR(centres[i], 100.0f + frames[i] / 1000.0f * 500.0f + 0.5f, 1e-3f) << i;
    // Compact drawing also sets the store's x range to 1000.
    EXPECT_EQ(timeline->curves.max.x, 1000.0f);
}
