// The interface library's vector operators keep the coordinate maths readable.
#define IMGUI_DEFINE_MATH_OPERATORS

#include "engine/sequencer/ImCurveEdit.h"

#include "engine/Engine.h"
#include "engine/Input.h"
#include "engine/Logger.h"
#include "engine/sequencer/TimelineLane.h"

#include "imgui.h"
#include "imgui_internal.h"

#include <cfloat>
#include <cmath>
#include <set>
#include <vector>

namespace ImCurveEdit {

namespace {

// Passed to input.key below; while it is down, a dragged handle mirrors its opposite and dragged
// keys snap their x value.
constexpr uint64_t shift_key = 16;
// Measured in screen pixels, because segments are tested after conversion to screen coordinates.
constexpr float hover_distance = 8.0f;

// Sorts by curve, then by key index, so the set is walked curve by curve and its first element is
// the lowest key of the lowest curve.
struct EditPointOrder {
    bool operator()(const EditPoint& a, const EditPoint& b) const
    {
        return a.curve != b.curve ? a.curve < b.curve : a.point < b.point;
    }
};

// Kept between calls and shared by every lane.
std::set<EditPoint, EditPointOrder> selection_set;
// True while a rubber-band selection is being dragged from rect_start.
bool selecting_rect = false;
ImVec2 rect_start;
// The curve under the mouse as found by the previous call; it drives this call's white highlight
// before the loop updates it.
int32_t hovered_curve = -1;
// Set by a middle-button press inside the curve area and kept until that button is released, even
// if the mouse leaves the area.
bool scrolling_v = false;
CurveKey* dragged_handle = nullptr; // the key whose in- or out-handle is dragged
int32_t dragged_handle_side = 0;    // 0 in-handle, 1 out-handle
ImVec2 start_handle;
// Set when a key or handle is under the mouse and kept until the left button is released; delete
// and drag are only handled while it is set.
bool over_point = false;
// True once a drag has called begin_edit; the left-button release then owes exactly one end_edit.
bool points_moved = false;
ImVec2 drag_origin;
// Positions of the selected keys when the drag began; every frame moves keys from these, not from
// their current positions.
std::vector<ImVec2> start_points;

// Half-open test: min is inside, max is not.
bool contains(ImVec2 min, ImVec2 max, ImVec2 point)
{
    return point.x >= min.x && point.y >= min.y && point.x < max.x && point.y < max.y;
}

float length(ImVec2 v) { return std::sqrt(v.x * v.x + v.y * v.y); }

// Value units (frames, curve value) to the unit square of the view and back, and to the screen.
struct View {
    // Value at the bottom-left corner of the view.
    ImVec2 min;
    // Visible span of values. For example, min (0, -1) with range (101, 2) maps the value (50.5,
    // 0) to the unit point (0.5, 0.5).
    ImVec2 range;
    ImVec2 size;   // y negative: values grow upward
    ImVec2 offset; // screen position of the unit square's origin
    ImVec2 pixel;  // one screen pixel in unit coordinates

    ImVec2 to_unit(ImVec2 v) const { return (v - min) / range; }
    ImVec2 to_value(ImVec2 u) const { return u * range + min; }
    ImVec2 to_screen(ImVec2 u) const { return u * size + offset; }
};

// Cubic Bernstein form: t = 0 gives p0, t = 1 gives p3, and p1 and p2 pull the curve without being
// passed through.
ImVec2 bezier(float t, ImVec2 p0, ImVec2 p1, ImVec2 p2, ImVec2 p3)
{
    const float u = 1.0f - t;
    return p0 * (u * u * u) + p1 * (3.0f * t * u * u) + p2 * (3.0f * t * t * u) + p3 * (t * t * t);
}

// Pieces of each segment by curve type: 1 step, 2 straight, 3 smooth.
int32_t bezier_pieces(int32_t type) { return type == 3 ? 39 : 1; }

// Index of a key after the key at `from` moved to `to` in its sorted curve.
int32_t follow_move(int32_t index, int32_t from, int32_t to)
{
    // Moving forward, the keys after `from` up to `to` shift down by one; from 2 to 5, index 3
    // becomes 2, 5 becomes 4, and 6 stays.
    if (from < to && from < index && index <= to)
        return index - 1;
    // Moving back, the keys from `to` up to just before `from` shift up; from 5 to 2, index 2
    // becomes 3 and 4 becomes 5.
    if (to < from && to <= index && index < from)
        return index + 1;
    // The moved key itself also comes back unchanged; the caller gives it its new index
    // separately.
    return index;
}

// Keeps the alpha byte and remaps each colour byte: 0 to 20 become 254, 21 to 125 become 275 - b
// (100 gives 175), and 126 to 255 become 345 - b (200 gives 145). Every result lies between 90 and
// 254, so no byte spills into its neighbour.
uint32_t highlight(uint32_t colour)
{
    uint32_t result = colour & 0xFF000000u;
    for (int shift = 0; shift < 24; shift += 8) {
        const uint32_t b = (colour >> shift) & 0xFFu;
        const uint32_t changed = b <= 20 ? 254u : (b <= 125 ? 275u - b : 345u - b);
        result |= changed << shift;
    }
    return result;
}

} // namespace

// Projects the point onto the segment and clamps to its ends. With a (0,0), b (10,0) and a point
// at (15,3), t = 1.5 clamps to 1, giving about 5.83.
float distance_to_segment(ImVec2 point, ImVec2 a, ImVec2 b)
{
    const ImVec2 ab = b - a;
    const float length_sq = ab.x * ab.x + ab.y * ab.y;
    ImVec2 nearest = a;
    // A segment of nearly zero length is treated as the single point a.
    if (length_sq > FLT_EPSILON) {
        const ImVec2 ap = point - a;
        const float t = ImClamp((ap.x * ab.x + ap.y * ab.y) / length_sq, 0.0f, 1.0f);
        nearest = a + ab * t;
    }
    return length(point - nearest);
}

// Draws a diamond 4.5 pixels in radius and reports the mouse over it: 0 not over it, 1 hovering, 2
// hovering with the left button down.
int32_t draw_point(ImDrawList* draw_list, ImVec2 point, ImVec2 view_size, ImVec2 offset, bool selected,
                   uint32_t colour, uint32_t alpha)
{
    // Replaces only the top byte, where ImGui's packed colours keep alpha; handles pass 100 and so
    // draw faint.
    if (alpha != 255)
        colour = (alpha << 24) + (colour & 0xFFFFFFu);
    const ImVec2 centre = point * view_size + offset;
    const ImVec2 corners[4] = {centre + ImVec2(4.5f, 0.0f), centre + ImVec2(0.0f, 4.5f),
                               centre + ImVec2(-4.5f, 0.0f), centre + ImVec2(0.0f, -4.5f)};
    draw_list->AddConvexPolyFilled(corners, 4, 0xFF000000u);
    const ImGuiIO& io = ImGui::GetIO();
    int32_t state = 0;
    // The hit box is 10 by 10 pixels, slightly larger than the diamond.
    if (contains(centre - ImVec2(5.0f, 5.0f), centre + ImVec2(5.0f, 5.0f), io.MousePos))
        state = io.MouseDown[0] ? 2 : 1;
    // A selected point always gets the thick white outline; hover only brightens unselected ones.
    if (selected)
        draw_list->AddPolyline(corners, 4, 0xFFFFFFFFu, ImDrawFlags_Closed, 3.0f);
    else
        draw_list->AddPolyline(corners, 4, state ? highlight(colour) : colour, ImDrawFlags_Closed, 2.0f);
    return state;
}

// Drops the selection and any pan, rectangle or drag in progress. The delegate is not called, so a
// drag that had begun gets no end_edit.
void reset_state()
{
    selection_set.clear();
    selecting_rect = false;
    rect_start = ImVec2();
    hovered_curve = -1;
    scrolling_v = false;
    dragged_handle = nullptr;
    dragged_handle_side = 0;
    start_handle = ImVec2();
    over_point = false;
    points_moved = false;
    drag_origin = ImVec2();
    start_points.clear();
}

// Uses the engine-wide input; otherwise identical to the overload below.
int32_t edit(CurveEditDelegate& delegate, ImVec2 size, uint32_t id, const ImRect* clip, ImVector<EditPoint>* selection,
             TimelineLane* lane)
{
    return edit(*g_engine->input, delegate, size, id, clip, selection, lane);
}

int32_t edit(const Input& input, CurveEditDelegate& delegate, ImVec2 size, uint32_t id, const ImRect* clip,
             ImVector<EditPoint>* selection, TimelineLane* lane)
{
    const ImGuiIO& io = ImGui::GetIO();
    const ImVec2 mouse = io.MousePos;
    int32_t result = 0;
    // Releasing the left button ends a handle drag at the start of the next call.
    if (!io.MouseDown[0])
        dragged_handle = nullptr;

    const ImVec2 start = ImGui::GetCursorScreenPos();
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(0.0f, 0.0f));
    ImGui::PushStyleColor(ImGuiCol_Border, 0u);
    // The child frame is twice size.x wide, while the curve area below spans size.x.
    ImGui::BeginChildFrame(id, ImVec2(2.0f * size.x, size.y));
    delegate.focused = ImGui::IsWindowFocused();
    ImDrawList* draw_list = ImGui::GetWindowDrawList();
    if (clip)
        draw_list->PushClipRect(clip->Min, clip->Max, true);

    View view;
    // Bottom-left corner of the curve area, 6 pixels left of the cursor; y is the bottom because
    // view.size.y is negative.
    view.offset = start + ImVec2(-6.0f, size.y);
    const ImVec2 container_min(view.offset.x, view.offset.y - size.y);
    const ImVec2 container_max(view.offset.x + size.x, view.offset.y);
    const bool in_container = contains(container_min, container_max, mouse);
    if (in_container && !scrolling_v && io.MouseDown[2])
        scrolling_v = true;

    ImVec2& min = delegate.get_min();
    ImVec2& max = delegate.get_max();
    // The extra 1 on x keeps a key at max.x inside the area: min.x 0 and max.x 100 give a width of
    // 101 frames.
    view.range = max - min + ImVec2(1.0f, 0.0f);
    view.size = ImVec2(size.x, -size.y);
    view.pixel = ImVec2(1.0f / size.x, -1.0f / size.y);

    if (scrolling_v) {
        // With size.y 200, range.y 2 and a 10-pixel downward move, d is -0.1, so min and max rise
        // by 0.1 and the curves follow the mouse down.
        const float d = io.MouseDelta.y * view.range.y * view.pixel.y;
        min.y -= d;
        max.y -= d;
        if (!io.MouseDown[2])
            scrolling_v = false;
    }
    // Set after panning, so this frame draws with the moved range.
    view.min = min;

    draw_list->AddRectFilled(view.offset, view.offset + ImVec2(size.x, -size.y), delegate.get_background_color());
    // Unit height of the value zero; the line runs from unit x -1 to 1 and is cut off by the
    // frame.
    const float zero_y = -min.y / view.range.y;
    draw_list->AddLine(view.to_screen(ImVec2(-1.0f, zero_y)), view.to_screen(ImVec2(1.0f, zero_y)), 0xFF000000u,
                       1.5f);

    // With a single curve in the lane there is nothing to tell apart, so no curve is highlighted.
    const int32_t highlighted = lane->curve_refs.size() >= 2 ? hovered_curve : -1;
    bool hovered_segment = false;
    bool hovered_item = false;

    for (const CurveRef& ref : lane->curve_refs) {
        const int32_t c = ref.index;
        if (c > 100)
            LOG_ERROR("too big");
        const int32_t type = delegate.get_curve_type(c);
        if (!*ref.visible || *ref.key_count == 0 || type == 0)
            continue;
        // The hovered curve turns white only while nothing is selected, rubber-banded or
        // handle-dragged.
        const uint32_t line_colour =
            (c == highlighted && selection_set.empty() && !selecting_rect && !dragged_handle) ? 0xFFFFFFFFu
                                                                                              : ref.colour;
        const int32_t key_count = static_cast<int32_t>(*ref.key_count);
        CurveKey* keys = ref.keys;

        auto hover_line = [&](ImVec2 a, ImVec2 b) {
            if (distance_to_segment(mouse, a, b) < hover_distance && !scrolling_v) {
                hovered_curve = c;
                hovered_segment = true;
                hovered_item = true;
            }
        };
        for (int32_t k = 0; k + 1 < key_count; ++k) {
            const CurveKey& from = keys[k];
            const CurveKey& to = keys[k + 1];
            // Type 2 uses one piece from t = 0 to t = 1, which is the straight chord between the
            // keys. Type 3 follows the handles in 39 pieces.
            if (type == 2 || type == 3) {
                const ImVec2 p0 = view.to_unit(from.pos);
                const ImVec2 p1 = view.to_unit(from.pos + from.out_handle);
                const ImVec2 p2 = view.to_unit(to.pos + to.in_handle);
                const ImVec2 p3 = view.to_unit(to.pos);
                const int32_t pieces = bezier_pieces(type);
                const float step = 1.0f / static_cast<float>(pieces);
                for (int32_t j = 0; j < pieces; ++j) {
                    const float t = static_cast<float>(j) / static_cast<float>(pieces);
                    const ImVec2 a = view.to_screen(bezier(t, p0, p1, p2, p3));
                    const ImVec2 b = view.to_screen(bezier(t + step, p0, p1, p2, p3));
                    draw_list->AddLine(a, b, line_colour, 1.3f);
                    hover_line(a, b);
                }
            } else if (type == 1) {
                const ImVec2 a = view.to_screen(view.to_unit(from.pos));
                const ImVec2 b = view.to_screen(view.to_unit(ImVec2(to.pos.x, from.pos.y)));
                const ImVec2 e = view.to_screen(view.to_unit(to.pos));
                draw_list->AddLine(a, b, line_colour, 1.3f);
                draw_list->AddLine(b, e, line_colour, 1.3f);
                hover_line(a, b);
                hover_line(b, e);
            }
        }

        // Keys and both handles are drawn for every key, whatever the curve type.
        for (int32_t p = 0; p < key_count; ++p) {
            CurveKey& key = keys[p];
            const EditPoint point{c, p};
            const bool selected = selection_set.count(point) != 0 && !scrolling_v;
            const ImVec2 key_unit = view.to_unit(key.pos);
            const ImVec2 in_unit = view.to_unit(key.pos + key.in_handle);
            const ImVec2 out_unit = view.to_unit(key.pos + key.out_handle);
            const int32_t key_state =
                draw_point(draw_list, key_unit, view.size, view.offset, selected, ref.colour, 255);
            draw_list->AddLine(view.to_screen(in_unit), view.to_screen(key_unit), line_colour, 0.0f);
            draw_list->AddLine(view.to_screen(out_unit), view.to_screen(key_unit), line_colour, 0.0f);
            const int32_t in_state = draw_point(draw_list, in_unit, view.size, view.offset, false, ref.colour, 100);
            const int32_t out_state = draw_point(draw_list, out_unit, view.size, view.offset, false, ref.colour, 100);
            const int32_t states[3] = {key_state, in_state, out_state};
            // During a rubber-band selection, points are drawn but ignore the mouse.
            if (selecting_rect)
                continue;
            // Checks the key, then the in-handle, then the out-handle; the first one under the
            // mouse wins, and it overrides any segment hover found earlier in this pass.
            for (int32_t which = 0; which < 3; ++which) {
                if (states[which] == 0)
                    continue;
                hovered_item = true;
                over_point = true;
                hovered_curve = -1;
                if (input.left.pressed && states[which] == 2) {
                    if (which == 0) {
                        // Pressing an already selected key keeps the whole group, so it can be
                        // dragged together; shift adds to the selection instead of replacing it.
                        if (!io.KeyShift && selection_set.count(point) == 0)
                            selection_set.clear();
                        selection_set.insert(point);
                    } else {
                        // Held across calls until the left button is released.
                        dragged_handle = &key;
                        dragged_handle_side = which - 1;
                        selection_set.clear();
                        LOG_WARN("potato");
                    }
                }
                break;
            }
        }
    }
    if (!hovered_segment)
        hovered_curve = -1;

    const bool moved = io.MouseDelta.x != 0.0f || io.MouseDelta.y != 0.0f;
    const bool shift_down = input.key(shift_key).down != 0;
    if (over_point) {
        // Holding the right button without the left deletes only the first selected key, the
        // lowest index of the lowest curve, and then empties the selection, so later frames delete
        // nothing.
        if (!io.MouseDown[0] && io.MouseDown[1]) {
            if (!selection_set.empty()) {
                const EditPoint first = *selection_set.begin();
                delegate.delete_point(first.curve, first.point);
            }
            selection_set.clear();
        }
        if (io.MouseDown[0] && moved) {
            if (dragged_handle) {
                ImVec2& handle = dragged_handle_side == 0 ? dragged_handle->in_handle : dragged_handle->out_handle;
                ImVec2& opposite = dragged_handle_side == 0 ? dragged_handle->out_handle : dragged_handle->in_handle;
                // On the first moving frame, begin_edit is called once and the start values are
                // recorded; later frames recompute from those values.
                if (!points_moved) {
                    delegate.begin_edit(0);
                    drag_origin = mouse;
                    start_handle = handle;
                }
                points_moved = true;
                const ImVec2 before = handle;
                // The view minimum cancels out, so the handle moves by the mouse offset times
                // range per pixel: with a 200-pixel width and a range of 101, 20 pixels to the
                // right adds 10.1 frames.
                handle = view.to_value(view.to_unit(start_handle) + (mouse - drag_origin) * view.pixel);
                // A zero-length handle has no direction to mirror; the opposite one stays as it is.
                const float before_length = length(before);
                // Turns the opposite handle to point directly away from this handle's direction
                // before this frame's move, while keeping its own length: before (2,0) and
                // opposite (-1,1) give about (-1.414, 0).
                if (shift_down && before_length > 0.0f)
                    opposite = before * (-length(opposite) / before_length);
            } else if (!selection_set.empty()) {
                if (!points_moved) {
                    delegate.begin_edit(0);
                    drag_origin = mouse;
                    start_points.clear();
                    for (const EditPoint& point : selection_set)
                        start_points.push_back(delegate.get_points(point.curve)[point.point].pos);
                }
                points_moved = true;
                result = 1;
                std::vector<EditPoint> dragged(selection_set.begin(), selection_set.end());
                for (size_t i = 0; i < dragged.size(); ++i) {
                    const EditPoint point = dragged[i];
                    ImVec2 q = view.to_value(view.to_unit(start_points[i]) + (mouse - drag_origin) * view.pixel);
                    if (shift_down)
                        q.x = 1.25f * std::floor(q.x / 1.25f);
                    // The delegate returns the index the key has after the edit, which differs
                    // when the new x reorders the curve.
                    const int32_t moved_to = delegate.edit_point(point.curve, point.point, q);
                    if (moved_to == point.point)
                        continue;
                    // The keys between the old and the new place moved over by one; the other
                    // selected keys of this curve follow them, or the next edit would move the wrong key.
                    for (EditPoint& other : dragged) {
                        if (other.curve == point.curve)
                            other.point = follow_move(other.point, point.point, moved_to);
                    }
                    // follow_move leaves the moved key's own index unchanged, so it is set here.
                    dragged[i].point = moved_to;
                }
                // Rebuilt from the updated indices, so the next frame's selection names the same
                // keys.
                selection_set = std::set<EditPoint, EditPointOrder>(dragged.begin(), dragged.end());
            }
        }
        // A release ends the drag, and end_edit is called only if begin_edit was.
        if (!io.MouseDown[0]) {
            over_point = false;
            if (points_moved) {
                points_moved = false;
                delegate.end_edit();
            }
        }
    }

    // A double-click on a hovered segment adds a key at the mouse's value, in an edit of its own.
    if (hovered_curve != -1 && io.MouseDoubleClicked[0]) {
        const ImVec2 q = view.to_value((mouse - view.offset) / view.size);
        delegate.begin_edit(hovered_curve);
        delegate.add_point(hovered_curve, q);
        delegate.end_edit();
        result = 1;
    }

    if (selecting_rect) {
        const ImVec2 lo(ImMin(rect_start.x, mouse.x), ImMin(rect_start.y, mouse.y));
        const ImVec2 hi(ImMax(rect_start.x, mouse.x), ImMax(rect_start.y, mouse.y));
        draw_list->AddRectFilled(lo, hi, 0x40FF0000u, 1.0f);
        draw_list->AddRect(lo, hi, 0xFFFF0000u, 1.0f, 0, 1.0f);
        // On release, the rectangle replaces the selection unless shift is held, then takes every
        // key of each visible, non-empty curve whose screen position falls inside it.
        if (!io.MouseDown[0]) {
            if (!io.KeyShift)
                selection_set.clear();
            for (const CurveRef& ref : lane->curve_refs) {
                if (!*ref.visible || *ref.key_count == 0)
                    continue;
                for (int32_t p = 0; p < static_cast<int32_t>(*ref.key_count); ++p) {
                    if (contains(lo, hi, view.to_screen(view.to_unit(ref.keys[p].pos))))
                        selection_set.insert(EditPoint{ref.index, p});
                }
            }
            selecting_rect = false;
        }
    }
    // A click on empty space inside the curve area starts a rectangle, which first draws on the
    // next call.
    if (!hovered_item && io.MouseClicked[0] && !selecting_rect && !over_point && in_container) {
        selecting_rect = true;
        rect_start = mouse;
    }

    if (clip)
        draw_list->PopClipRect();
    ImGui::EndChildFrame();
    ImGui::PopStyleVar();
    ImGui::PopStyleColor();

    // Copies the selection out in set order: by curve, then by key index.
    if (selection) {
        selection->resize(static_cast<int>(selection_set.size()));
        int i = 0;
        for (const EditPoint& point : selection_set)
            (*selection)[i++] = point;
    }
    // 1 when keys were dragged this frame or a key was added; handle drags and deletions return 0.
    return result;
}

} // namespace ImCurveEdit
