// The curve editor run inside a timeline lane's tall row: draws the lane's visible Bezier curves with
// their keys and handles, and applies one frame of mouse editing (select, drag, snap, mirror, add,
// delete, scroll the value range). Call `edit` once per interface frame inside a window; its drag and
// selection state are statics shared by every lane. The delegate owns the keys.
#pragma once

#include "engine/sequencer/CurveEditDelegate.h"

#include "imgui.h"

#include <cstdint>

struct Input;
struct ImRect;
struct TimelineLane;

namespace ImCurveEdit {

// Draws and edits `lane`'s curves in a child frame of `size` at the cursor; `clip` and `selection`
// may be null. `input` gives the left button's press edge and the Shift key. Returns 1 when keys
// were moved or a key was added, else 0.
int32_t edit(const Input& input, CurveEditDelegate& delegate, ImVec2 size, uint32_t id, const ImRect* clip,
             ImVector<EditPoint>* selection, TimelineLane* lane);
// The same with the engine's input; needs a running engine.
int32_t edit(CurveEditDelegate& delegate, ImVec2 size, uint32_t id, const ImRect* clip, ImVector<EditPoint>* selection,
             TimelineLane* lane);

// Forgets the selection and the drag in progress that calls share.
void reset_state();

// A key or handle diamond at unit point `point`: 0 not under the mouse, 1 under it, 2 under it with
// the left button down.
int32_t draw_point(ImDrawList* draw_list, ImVec2 point, ImVec2 view_size, ImVec2 offset, bool selected,
                   uint32_t colour, uint32_t alpha);

// Euclidean distance from `point` to the segment a-b.
float distance_to_segment(ImVec2 point, ImVec2 a, ImVec2 b);

} // namespace ImCurveEdit
