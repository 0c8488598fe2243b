// The beat-based timeline: named lanes over sequencer frames (a tenth of a beat each), their curves
// in one `CurveStore`, the tempo, and the timeline file they load from and save to. Implements the
// sequencer widget's interface. The engine holds exactly one, which never moves: lanes and curve
// handles point into it. Scenes add lanes and curves in `init`, then `load` their file.
#pragma once

#include "engine/sequencer/CurveStore.h"
#include "engine/sequencer/SequencerInterface.h"
#include "engine/sequencer/TimelineLane.h"

#include "imgui.h"

#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

// The curve editor run inside an expanded lane: delegate, size, id, clipping rectangle, selection
// array, lane; returns 1 when keys moved or were added.
using CurveEditorFn = int32_t (*)(CurveEditDelegate& delegate, ImVec2 size, uint32_t id, const ImRect* clip,
                                  ImVector<EditPoint>* selection, TimelineLane* lane);

enum class TimelineLoad {
    loaded,  // the file's keys, visibility and tempo are in the model
    missing, // no file: the model keeps its seeded keys and tempo
    failed,  // unreadable or malformed file, logged; the model is unchanged
};

struct TimelineSequence final : SequencerInterface {
    static constexpr int32_t max_lanes = 1000;
    // What a timeline file may hold: well over what `save` writes for a full curve store, and few
    // enough JSON values (numbers, strings, arrays, objects, member names) that the file and its
    // parsed form stay within a few hundred MiB. A larger file is refused.
    static constexpr uintmax_t max_file_bytes = uintmax_t{64} << 20;
    static constexpr size_t max_file_values = size_t{2} << 20;

    std::filesystem::path path;
    int32_t frame_min = 0;
    int32_t frame_max = 1000;
    std::vector<TimelineLane> lanes;
    CurveStore curves;
    float bpm = 60.0f;
    // A copy of the curve editor's selected keys.
    ImVector<EditPoint> selection;
    // Null until a curve editor is provided; then expanded lanes draw it.
    CurveEditorFn curve_editor = nullptr;

    TimelineSequence();
    TimelineSequence(const TimelineSequence&) = delete;
    TimelineSequence& operator=(const TimelineSequence&) = delete;

    // Appends a lane spanning frames 0 to 30 that can take curves. Null (and logged) when the
    // timeline already holds `max_lanes` lanes; the pointer stays valid until lanes are deleted.
    TimelineLane* add_lane(std::string_view name);

    // Reads `folder`/`file_name` into the curves whose lane and curve names match.
    TimelineLoad load(std::string_view file_name, const std::filesystem::path& folder = "src/assets/timelines/");
    TimelineLoad read_json();
    // Writes the whole timeline to `path` (through a temporary file); false, logged, on failure.
    bool save() const;

    int32_t get_frame_min() const override { return frame_min; }
    int32_t get_frame_max() const override { return frame_max; }
    int32_t get_item_count() const override { return static_cast<int32_t>(lanes.size()); }
    int32_t get_item_type_count() const override { return get_item_count(); }
    const char* get_item_type_name(int32_t index) const override { return lanes[index].name.data(); }
    // "[%02d] name" in one static buffer, overwritten by the next call.
    const char* get_item_label(int32_t index) const override;
    void get(int32_t index, int32_t** start, int32_t** end, int32_t* type, uint32_t* colour) override;
    void add(int32_t type) override;
    void del(int32_t index) override;
    void duplicate(int32_t index) override;
    size_t get_custom_height(int32_t index) override { return lanes[index].expanded ? 300 : 0; }
    void double_click(int32_t index) override;
    // Expanded lane: the legend of curve names (click toggles visibility, double click collapses)
    // and the curve editor. Needs a current interface frame.
    void custom_draw(int32_t index, ImDrawList* draw_list, const ImRect& lane, const ImRect& legend,
                     const ImRect& clip, const ImRect& legend_clip) override;
    // Collapsed lane: a tick for each key of the store's first three curves within the lane's span.
    void custom_draw_compact(int32_t index, ImDrawList* draw_list, const ImRect& lane, const ImRect& clip) override;

private:
    bool has_room_for_lane() const;
    void set_editor_range();
};
