// The sequencer widget's view of a list of items (lanes) over a frame range: it reads and edits them
// only through these operations. Items draw their own tall rows through `custom_draw`.
// The implementation owns the items; the widget keeps nothing but indices between calls.
#pragma once

#include "imgui.h"

#include <cstddef>
#include <cstdint>

struct ImRect;

struct SequencerInterface {
    bool focused = false;

    virtual int32_t get_frame_min() const = 0;
    virtual int32_t get_frame_max() const = 0;
    virtual int32_t get_item_count() const = 0;
    virtual void begin_edit(int32_t) {}
    virtual void end_edit() {}
    virtual int32_t get_item_type_count() const { return 0; }
    virtual const char* get_item_type_name(int32_t) const { return ""; }
    virtual const char* get_item_label(int32_t) const { return ""; }
    virtual const char* get_collapse_fmt() const { return "%d Frames / %d entries"; }
    // Every output is optional (null to skip it).
    virtual void get(int32_t index, int32_t** start, int32_t** end, int32_t* type, uint32_t* colour) = 0;
    virtual void add(int32_t) {}
    virtual void del(int32_t) {}
    virtual void duplicate(int32_t) {}
    virtual void copy() {}
    virtual void paste() {}
    virtual size_t get_custom_height(int32_t) { return 0; }
    virtual void double_click(int32_t) {}
    virtual void custom_draw(int32_t, ImDrawList*, const ImRect& /*lane*/, const ImRect& /*legend*/,
                             const ImRect& /*clip*/, const ImRect& /*legend_clip*/)
    {
    }
    virtual void custom_draw_compact(int32_t, ImDrawList*, const ImRect& /*lane*/, const ImRect& /*clip*/) {}
    virtual ~SequencerInterface() = default;
};
