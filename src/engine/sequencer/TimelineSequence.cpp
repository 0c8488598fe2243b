/*
 * Implements the sequencer widget's callbacks over the lanes vector: the widget asks for counts,
 * labels and frame spans by index, adds, deletes, duplicates and expands lanes, and has each lane
 * draw itself expanded or collapsed. Reserving max_lanes up front plus the room check before every
 * append keeps lane addresses stable while lanes are only added. Both draw calls first set the
 * curve store's range to the current frame span.
 */
#include "engine/sequencer/TimelineSequence.h"

#include "engine/Logger.h"

#include "imgui.h"
#include "imgui_internal.h"

#include <cstdio>

TimelineSequence::TimelineSequence()
{
    lanes.reserve(max_lanes);
    // The curve store keeps a pointer to this vector; copying is deleted so no copy's store points
    // at another timeline's lanes.
    curves.lanes = &lanes;
}

bool TimelineSequence::has_room_for_lane() const
{
    if (lanes.size() < static_cast<size_t>(max_lanes))
        return true;
    LOG_ERROR("timeline {}: already holds {} lanes", path.string(), max_lanes);
    return false;
}

TimelineLane* TimelineSequence::add_lane(std::string_view name)
{
    if (!has_room_for_lane())
        return nullptr;
    TimelineLane& lane = lanes.emplace_back();
    lane.end = 30;
    lane.owner = this;
    copy_name(lane.name, name);
    return &lane;
}

const char* TimelineSequence::get_item_label(int32_t index) const
{
    static char label[512];
    std::snprintf(label, sizeof(label), "[%02d] %s", index, get_item_type_name(index));
    return label;
}

void TimelineSequence::get(int32_t index, int32_t** start, int32_t** end, int32_t* type, uint32_t* colour)
{
    // The widget gets pointers to the lane's own start and end, so dragging edits the lane in
    // place; the index must be within lanes.
    TimelineLane& lane = lanes[index];
    if (colour)
        *colour = 0xFFAA8080;
    if (start)
        *start = &lane.start;
    if (end)
        *end = &lane.end;
    if (type)
        *type = lane.type;
}

void TimelineSequence::add(int32_t type)
{
    if (!has_room_for_lane())
        return;
    // Lanes added by the widget have no owner, so their add_curve calls log and return an empty
    // handle.
    TimelineLane& lane = lanes.emplace_back();
    lane.type = type;
    lane.end = 10;
}

// Erasing shifts every later lane down one slot, so a pointer from add_lane to a later lane then
// refers to the next lane along.
void TimelineSequence::del(int32_t index) { lanes.erase(lanes.begin() + index); }

void TimelineSequence::duplicate(int32_t index)
{
    // Within the reserved room the vector never reallocates, so the source stays valid.
    if (!has_room_for_lane())
        return;
    // The copy keeps the same owner, curve indices and handles, so both lanes show and edit the
    // same curves.
    lanes.push_back(lanes[index]);
}

void TimelineSequence::double_click(int32_t index)
{
    if (lanes[index].expanded) {
        lanes[index].expanded = false;
        return;
    }
    // Expanding one lane collapses all others, so at most one lane shows the curve editor.
    for (TimelineLane& lane : lanes)
        lane.expanded = false;
    lanes[index].expanded = true;
}

void TimelineSequence::set_editor_range()
{
    curves.min = ImVec2(static_cast<float>(frame_min), 0.0f);
    curves.max = ImVec2(static_cast<float>(frame_max), 1.0f);
}

void TimelineSequence::custom_draw(int32_t index, ImDrawList* draw_list, const ImRect& lane, const ImRect& legend,
                                   const ImRect& clip, const ImRect& legend_clip)
{
    // The editor's selection lives from call to call, shared by every lane.
    static ImVector<EditPoint> editor_selection;

    set_editor_range();
    draw_list->PushClipRect(legend_clip.Min, legend_clip.Max, true);
    const ImGuiIO& io = ImGui::GetIO();
    if (legend_clip.Contains(io.MousePos) && io.MouseDoubleClicked[0])
        double_click(index);

    const std::vector<CurveRef>& refs = lanes[index].curve_refs;
    for (size_t k = 0; k < refs.size(); ++k) {
        const CurveRef& ref = refs[k];
        // Each legend row is 14 pixels tall and indented 10, so curve k spans legend.Min.y + 14k
        // to legend.Min.y + 14(k+1).
        ImVec2 row_min(legend.Min.x + 10.0f, legend.Min.y + 14.0f * static_cast<float>(k));
        ImVec2 row_max(legend.Max.x, legend.Min.y + 14.0f * static_cast<float>(k + 1));
        // A hidden curve keeps its colour but with alpha 0x80, e.g. 0xFF3366CC becomes 0x803366CC.
        uint32_t colour = *ref.visible ? ref.colour : (ref.colour & 0x00FFFFFFu) | 0x80000000u;
        draw_list->AddText(row_min, colour, ref.name->data());
        if (ImRect(row_min, row_max).Contains(io.MousePos) && io.MouseClicked[0])
            *ref.visible = !*ref.visible;
    }
    draw_list->PopClipRect();

    ImGui::SetCursorScreenPos(lane.Min);
    if (curve_editor)
        curve_editor(curves, lane.GetSize(), 137u + static_cast<uint32_t>(index), &clip, &editor_selection,
                     &lanes[index]);
    selection.resize(editor_selection.Size);
    for (int i = 0; i < editor_selection.Size; ++i)
        selection[i] = editor_selection[i];
}

void TimelineSequence::custom_draw_compact(int32_t index, ImDrawList* draw_list, const ImRect& lane,
                                           const ImRect& clip)
{
    set_editor_range();
    draw_list->PushClipRect(clip.Min, clip.Max, true);
    const TimelineLane& item = lanes[index];
    const float frames = static_cast<float>(frame_max - frame_min);
    for (int32_t c = 0; c < 3 && static_cast<uint64_t>(c) < curves.count; ++c) {
        for (uint64_t k = 0; k < curves.key_counts[c]; ++k) {
            float x = curves.keys[c][k].pos.x;
            if (x < static_cast<float>(item.start) || x > static_cast<float>(item.end))
                continue;
            // Maps a frame to pixels across the whole timeline range: with frames 0 to 1000 and a
            // 500-pixel lane, a key at 10.2 sits 5.1 pixels from lane.Min.x.
            float px = lane.Min.x + (x - static_cast<float>(frame_min)) / frames * lane.GetWidth();
            draw_list->AddLine(ImVec2(px, lane.Min.y + 6.0f), ImVec2(px, lane.Max.y - 4.0f), 0xAA000000u, 4.0f);
        }
    }
    draw_list->PopClipRect();
}
