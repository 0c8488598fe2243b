// The curve editor's view of a set of Bezier curves: it reads keys and edits them only through these
// operations. `CurveKey` and `EditPoint` are the shared vocabulary of the editor and its delegates.
// The implementation owns the keys; the editor holds nothing between calls but indices.
#pragma once

#include "imgui.h"

#include <cstddef>
#include <cstdint>

// One key of a curve. The handles are offsets from `pos`, so they move with the key.
struct CurveKey {
    ImVec2 pos;
    ImVec2 in_handle;
    ImVec2 out_handle;
};

// A selected key: curve index and key index.
struct EditPoint {
    int32_t curve = 0;
    int32_t point = 0;
};

struct CurveEditDelegate {
    bool focused = false;

    virtual size_t get_curve_count() = 0;
    virtual bool is_visible(int32_t) { return true; }
    virtual int32_t get_curve_type(int32_t) { return 2; }
    virtual ImVec2& get_min() = 0;
    virtual ImVec2& get_max() = 0;
    virtual size_t get_point_count(int32_t curve) = 0;
    virtual uint32_t get_curve_color(int32_t curve) = 0;
    virtual CurveKey* get_points(int32_t curve) = 0;
    // Returns the key's index after the move (the keys stay sorted by x).
    virtual int32_t edit_point(int32_t curve, int32_t point, ImVec2 value) = 0;
    virtual void add_point(int32_t curve, ImVec2 value) = 0;
    virtual void delete_point(int32_t curve, int32_t point) = 0;
    virtual uint32_t get_background_color() { return 0xFF202020; }
    virtual void begin_edit(int32_t) {}
    virtual void end_edit() {}
    virtual ~CurveEditDelegate() = default;
};
