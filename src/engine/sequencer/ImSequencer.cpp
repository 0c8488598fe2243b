/*
 * Draws one frame of the timeline widget and applies its mouse input. `sequencer` works out how
 * many frames fit from `frame_width`, eases that width toward `frame_width_target`, then draws
 * either a single collapsed bar or the full view: a tick bar that scrubs the clock, item rows with
 * legend labels, a play-head at the host's beat, and a scroll bar whose thumb pans and whose end
 * grips zoom. Rows with a custom height are gathered while the clip rectangles are pushed and
 * handed to `custom_draw` only after both are popped. The zoom and the four drag flags are
 * namespace statics shared by every call until `reset_state`.
 */
#include "engine/sequencer/ImSequencer.h"

#include "engine/Engine.h"
#include "engine/Input.h"
#include "engine/Logger.h"
#include "engine/sequencer/DebugGui.h"
#include "engine/sequencer/TimelineSequence.h"

#include "imgui.h"
#include "imgui_internal.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <vector>

namespace ImSequencer {

namespace {

// Width in pixels of the label column; frame positions start at its right edge.
constexpr float legend_width = 110.0f;
// Height of the top bar and of each row's base strip; a row's custom height is added below its
// strip.
constexpr float item_height = 20.0f;
constexpr float scroll_bar_height = 14.0f;
// Key code passed to `host.input->key`; wheel zoom happens only while it is held.
constexpr int32_t ctrl_key = 17;

// Kept between calls and shared by every use of the widget.
float frame_width = 10.0f;
// Set by the wheel and the scroll-bar grips; each call clamps it to 0.1..50 and moves
// `frame_width` a third of the way to it, so a width of 10 with a target of 20 becomes about 13.3.
float frame_width_target = 10.0f;
// Each flag is set on a press and cleared on the first call that finds its button up.
bool moving_current_frame = false;
bool dragging_bar = false;
bool sizing_right = false;
bool sizing_left = false;

// Screen rectangles of one tall row, kept until the clip rectangles are popped.
struct LaneDrawRecord {
    int32_t index = 0;
    ImRect lane;
    ImRect legend;
    ImRect clip;
    ImRect legend_clip;
};

// The interface refuses items without width; a view squeezed to nothing keeps a one-pixel one.
float button_width(float width)
{
    return std::max(width, 1.0f);
}

// Rectangles hold their lower corner and not their upper one.
bool contains(ImVec2 min, ImVec2 max, ImVec2 point)
{
    return point.x >= min.x && point.y >= min.y && point.x < max.x && point.y < max.y;
}

// The frame axis of one call: where frames land on the screen and how ticks are spaced.
struct Axis {
    ImDrawList* draw_list = nullptr;
    // Screen position of the widget's top-left corner and the space available from it.
    ImVec2 cp;
    ImVec2 cs;
    // Pixels per frame for this call.
    float w = 10.0f;
    int32_t first = 0;
    int32_t fmin = 0;
    int32_t fmax = 0;
    // Frames between labelled ticks; doubled until one spacing covers at least 20 pixels, and
    // `half` marks the medium ticks.
    int32_t tick = 10;
    int32_t half = 5;
    ImRect content;

    // Each term is truncated separately; with cp.x 0, w 10 and first 5, frame 8 lands at 0 + 80 +
    // 110 - 50 = 140.
    int32_t pixel_of(int32_t frame) const
    {
        return static_cast<int32_t>(cp.x) + static_cast<int32_t>(static_cast<float>(frame) * w) +
               static_cast<int32_t>(legend_width) - static_cast<int32_t>(static_cast<float>(first) * w);
    }

    // Inclusive at both ends: from the legend's right edge to the widget's right edge.
    bool on_screen(int32_t px) const
    {
        float x = static_cast<float>(px);
        return cp.x + legend_width <= x && x <= cp.x + cs.x;
    }

    void draw_tick(int32_t frame, float region_height) const
    {
        // Multiples of `tick` and both range ends count as labelled ticks and run the full region
        // height; others are short, starting lower for non-multiples of `half`.
        const bool base = frame % tick == 0 || frame == fmax || frame == fmin;
        const int32_t px = pixel_of(frame);
        const float x = static_cast<float>(px);
        const float top = base ? 4.0f : (frame % half == 0 ? 10.0f : 14.0f);
        const float bottom = base ? region_height : item_height;
        if (on_screen(px)) {
            draw_list->AddLine(ImVec2(x, cp.y + top), ImVec2(x, cp.y + bottom - 1.0f), 0xFF606060u, 1.0f);
            draw_list->AddLine(ImVec2(x, cp.y + item_height), ImVec2(x, cp.y + region_height - 1.0f), 0x30606060u,
                               1.0f);
        }
        if (base && x > cp.x + legend_width) {
            char label[16];
            // The label is the frame divided by ten, the beat at ten frames a beat, so frame 40
            // reads 4.
            std::snprintf(label, sizeof(label), "%d", frame / 10);
            draw_list->AddText(ImVec2(x + 3.0f, cp.y), 0xFFBBBBBBu, label);
        }
    }

    // A faint full-height line through the row area, skipped when the frame is outside the frame
    // area.
    void draw_content_line(int32_t frame) const
    {
        const int32_t px = pixel_of(frame);
        if (!on_screen(px))
            return;
        const float x = static_cast<float>(px);
        draw_list->AddLine(ImVec2(x, std::floor(content.Min.y)), ImVec2(x, std::floor(content.Max.y)), 0x30606060u,
                           1.0f);
    }
};

// The frame clock is set from a fractional sequencer frame: ten frames a beat at the timeline's tempo.
void scrub_time(const Host& host, float frame)
{
    // The clock gets frame / 10 / bpm * 60 seconds: frame 40 at 120 bpm gives 2.0.
    LOG_INFO("{}", frame);
    LOG_INFO("potat");
    // Without a tempo no time belongs to the frame.
    if (!(host.timeline->bpm > 0.0f))
        return;
    *host.time = static_cast<double>(frame / 10.0f / host.timeline->bpm * 60.0f);
}

// Range allowed for the first frame while the bar is dragged or zoomed; the call sets it to fmin -
// 20 up to max(fmax - visible, fmin) + 1000.
struct BarLimits {
    int32_t lowest = 0;
    int32_t highest = 0;
    int32_t clamp(int32_t first) const { return first < lowest ? lowest : std::min(first, highest); }
    // The same for a first frame computed in floating point, which may lie beyond any integer.
    int32_t clamp(double first) const
    {
        // Written as a negation so a NaN also falls to `lowest`.
        if (!(first >= lowest))
            return lowest;
        return first > highest ? highest : static_cast<int32_t>(first);
    }
};

// The first frame that keeps the view's centre when `visible` frames become `visible / k`.
int32_t rescaled_first(int32_t visible, float k, int32_t first, const BarLimits& limits)
{
    // With visible 40 and k 2 the result is trunc(20) - 40 + first, i.e. first - 20 before
    // clamping.
    return limits.clamp(std::trunc(static_cast<double>(visible) / static_cast<double>(k)) - visible + first);
}

// Keeps the last frame from running past the end: the width that shows exactly first..fmax.
void limit_to_end(int32_t first, int32_t fmax, float view_width)
{
    // A view that starts at or past the end has no width that would show it exactly.
    if (first >= fmax || view_width <= 0.0f)
        return;
    // With a view of 500 px, first 0, fmax 40 and width 10, 50 frames would fit, more than 40, so
    // the width becomes 500 / 40 = 12.5.
    if (static_cast<double>(first) + std::floor(view_width / frame_width) > fmax)
        frame_width = frame_width_target = view_width / static_cast<float>(fmax - first);
}

// Zooms in two stages around the mouse: the part left of it rescales and moves the first frame,
// then the part right of it rescales again and the end is kept in view.
void zoom(const Axis& axis, float bar_width, int32_t visible, const BarLimits& limits,
          int32_t* first_frame)
{
    const ImGuiIO& io = ImGui::GetIO();
    const float view_width = axis.cs.x - legend_width;
    // No thumb or no frames on view: nothing to zoom from.
    if (bar_width <= 0.0f || view_width <= 0.0f || visible <= 0)
        return;
    // The mouse as a fraction of the frame area: 0 at the legend edge, 1 at the right edge,
    // outside that range beyond them.
    const float m = (io.MousePos.x - axis.cp.x - legend_width) / view_width;
    LOG_INFO("{}", m);
    // Wheel steps times 70, scaled by 2 raised to ln(bar / view): 1 when the thumb fills the bar,
    // about 0.62 when it fills half.
    const float amount = io.MouseWheel * 70.0f * std::pow(2.0f, std::log(bar_width / view_width));

    const float kept_target = frame_width_target;
    // The shrunk thumb never goes below six pixels; k below 1 widens frames, above 1 narrows them.
    const float k1 = std::max(bar_width - m * amount, 6.0f) / bar_width;
    frame_width = frame_width_target = axis.w / k1;
    // When the clamp leaves the first frame where it was, the width change is undone so the left
    // stage never zooms without moving.
    const int32_t new_first = rescaled_first(visible, k1, *first_frame, limits);
    if (new_first != *first_frame)
        *first_frame = new_first;
    else
        frame_width = frame_width_target = kept_target;

    const float k2 = std::max(bar_width - (1.0f - m) * amount, 6.0f) / bar_width;
    // Divides the possibly updated width, so both stages compound.
    frame_width = frame_width_target = frame_width / k2;
    limit_to_end(*first_frame, axis.fmax, view_width);
}

} // namespace

void reset_state()
{
    frame_width = frame_width_target = 10.0f;
    moving_current_frame = dragging_bar = sizing_right = sizing_left = false;
}

// Points into the engine's clock, interface and input; valid only while the engine and its
// interface exist.
Host engine_host() { return Host{&g_engine->time, g_engine->gui->beat, &g_engine->gui->timeline, g_engine->input}; }

bool sequencer(SequencerInterface* sequence, int32_t* current_frame, bool* expanded, int32_t* selected,
               int32_t* first_frame, int32_t options)
{
    return sequencer(engine_host(), sequence, current_frame, expanded, selected, first_frame, options);
}

bool add_del_button(ImDrawList* draw_list, ImVec2 position, bool vertical_bar)
{
    const ImGuiIO& io = ImGui::GetIO();
    ImRect box(position, ImVec2(position.x + 16.0f, position.y + 16.0f));
    const bool over = contains(box.Min, box.Max, io.MousePos);
    // Both the press and the current mouse position must lie in the box, so a press that starts
    // elsewhere and ends here is not a click.
    const bool pressed_here = over && contains(box.Min, box.Max, io.MouseClickedPos[0]);
    const bool clicked = pressed_here && io.MouseReleased[0];
    const uint32_t colour = over ? 0xAAEAFFAAu : 0x77A3B2AAu;
    // The box grows by two pixels on each side while it is held.
    if (pressed_here && io.MouseDownDuration[0] > 0.0f)
        box.Expand(2.0f);
    draw_list->AddRect(box.Min, box.Max, colour, 4.0f, 0, 1.0f);
    const float mid_y = position.y + 7.5f;
    draw_list->AddLine(ImVec2(box.Min.x + 3.0f, mid_y), ImVec2(box.Max.x - 3.0f, mid_y), colour, 2.0f);
    if (vertical_bar) {
        const float mid_x = position.x + 7.5f;
        draw_list->AddLine(ImVec2(mid_x, box.Min.y + 3.0f), ImVec2(mid_x, box.Max.y - 3.0f), colour, 2.0f);
    }
    return clicked;
}

bool sequencer(const Host& host, SequencerInterface* sequence, int32_t* current_frame, bool* expanded,
               int32_t* selected, int32_t* first_frame, int32_t options)
{
    // With no items nothing is drawn and no group is opened.
    const int32_t count = sequence->get_item_count();
    if (count == 0)
        return false;

    ImGui::BeginGroup();
    const ImGuiIO& io = ImGui::GetIO();
    Axis axis;
    axis.draw_list = ImGui::GetWindowDrawList();
    axis.cp = ImGui::GetCursorScreenPos();
    axis.cs = ImGui::GetContentRegionAvail();
    const ImVec2 cp = axis.cp;
    const ImVec2 cs = axis.cs;
    ImDrawList* draw_list = axis.draw_list;
    // Without a first-frame pointer the view starts at frame 0.
    const int32_t first = first_frame ? *first_frame : 0;
    axis.first = first;

    float custom_heights = 0.0f;
    for (int32_t i = 0; i < count; ++i)
        custom_heights += static_cast<float>(sequence->get_custom_height(i));
    const float content_height = static_cast<float>(count) * item_height + custom_heights;

    // A view narrower than the legend shows no frames.
    const int32_t visible = std::max(static_cast<int32_t>(std::floor((cs.x - legend_width) / frame_width)), 0);
    const int32_t fmin = sequence->get_frame_min();
    const int32_t fmax = sequence->get_frame_max();
    axis.fmin = fmin;
    axis.fmax = fmax;
    // The thumb's share of the bar: 50 visible frames of a 200-frame span give 0.25 of the frame
    // area.
    const float bar_ratio = std::min(static_cast<float>(visible) / static_cast<float>(std::max(fmax - fmin, 1)), 1.0f);
    const float bar_width = std::max(bar_ratio * (cs.x - legend_width), 0.0f);

    frame_width_target = std::clamp(frame_width_target, 0.1f, 50.0f);
    frame_width += (frame_width_target - frame_width) * 0.33f;
    // Used for the whole call; width changes made below show from the next call.
    const float w = frame_width;
    axis.w = w;

    const int32_t frame_count = fmax - fmin;
    // When every frame fits, the view snaps to the start of the range.
    if (visible >= frame_count && first_frame)
        *first_frame = fmin;

    std::vector<LaneDrawRecord> records;
    if (expanded && !*expanded) {
        ImGui::InvisibleButton("canvas", ImVec2(button_width(cs.x - cp.x), item_height));
        draw_list->AddRectFilled(cp, ImVec2(cp.x + cs.x, cp.y + item_height), 0xFF3D3837u);
        char text[512];
        // The collapse format receives the frame span and the item count, in that order.
        std::snprintf(text, sizeof(text), sequence->get_collapse_fmt(), frame_count, count);
        draw_list->AddText(ImVec2(cp.x + 26.0f, cp.y + 2.0f), 0xFFFFFFFFu, text);
    } else {
        ImGui::InvisibleButton("topBar", ImVec2(button_width(cs.x), item_height));
        draw_list->AddRectFilled(cp, ImVec2(cp.x + cs.x, cp.y + item_height), 0xFFFF0000u);

        const ImVec2 child_pos = ImGui::GetCursorScreenPos();
        // The child frame leaves room for the top bar, the scroll bar and eight pixels.
        const ImVec2 child_size(cs.x, cs.y - 8.0f - item_height - scroll_bar_height);
        ImGui::PushStyleColor(ImGuiCol_FrameBg, 0u);
        ImGui::BeginChildFrame(889, child_size);
        sequence->focused = ImGui::IsWindowFocused();
        // Spans every row, so its rectangle gives the rows' scrolled screen position.
        ImGui::InvisibleButton("contentBar", ImVec2(button_width(cs.x), content_height));
        const ImRect content(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
        axis.content = content;

        draw_list->AddRectFilled(cp, ImVec2(cp.x + cs.x, cp.y + cs.y), 0xFF242424u);

        const bool in_top_bar =
            contains(ImVec2(cp.x + legend_width, cp.y), ImVec2(cp.x + cs.x, cp.y + item_height), io.MousePos);
        // Setting the current frame starts only with the option on, no bar drag, a non-negative
        // current frame and a press on the tick part of the top bar.
        if (!moving_current_frame && (options & change_frame) && !dragging_bar && *current_frame >= 0 && in_top_bar &&
            io.MouseDown[0])
            moving_current_frame = true;
        if (moving_current_frame) {
            if (frame_count != 0) {
                // Mouse 60 px into the frame area with w 10 and first 5 gives frame 11, then held
                // within fmin..fmax.
                int32_t frame = static_cast<int32_t>((io.MousePos.x - (cp.x + legend_width)) / w) + first;
                if (frame < fmin)
                    frame = fmin;
                if (frame >= fmax)
                    frame = fmax;
                *current_frame = frame;
            }
            if (!io.MouseDown[0])
                moving_current_frame = false;
        }

        // Any press in the top bar, the legend part included, scrubs the clock, whatever the
        // options.
        if (contains(cp, ImVec2(cp.x + cs.x, cp.y + item_height), io.MousePos) && io.MouseDown[0])
            scrub_time(host, (io.MousePos.x - cp.x - legend_width + static_cast<float>(first) * w) / w);

        draw_list->AddRectFilled(cp, ImVec2(cp.x + cs.x, cp.y + item_height), 0xFF3D3837u);

        // `step` stays half of `tick`: at w 1 the tick goes 10 → 20, so ticks are drawn every 10
        // frames and labelled every 20.
        int32_t step = 5;
        while (static_cast<float>(axis.tick) * w < 20.0f) {
            axis.tick *= 2;
            step *= 2;
        }
        axis.half = axis.tick / 2;
        for (int32_t i = fmin; i <= 2 * fmax; i += step)
            axis.draw_tick(i, item_height);
        // The range ends are drawn again so they get full ticks even off the grid.
        axis.draw_tick(fmin, item_height);
        axis.draw_tick(fmax, item_height);

        draw_list->PushClipRect(child_pos, ImVec2(child_pos.x + child_size.x, child_pos.y + child_size.y), true);

        float s = 0.0f;
        for (int32_t i = 0; i < count; ++i) {
            int32_t type = 0;
            sequence->get(i, nullptr, nullptr, &type, nullptr);
            const ImVec2 t(content.Min.x + 3.0f, content.Min.y + static_cast<float>(i) * item_height + 2.0f + s);
            draw_list->AddText(t, 0xFFFFFFFFu, sequence->get_item_label(i));
            // The button passes the item index to the host timeline's `double_click`.
            if ((options & lane_buttons) &&
                add_del_button(draw_list, ImVec2(content.Min.x + legend_width - item_height + 2.0f - 10.0f, t.y + 2.0f),
                               false))
                host.timeline->double_click(i);
            s += static_cast<float>(sequence->get_custom_height(i));
        }

        s = 0.0f;
        const float mx = std::trunc(io.MousePos.x);
        const float my = std::trunc(io.MousePos.y);
        for (int32_t i = 0; i < count; ++i) {
            uint32_t colour = (i & 1) ? 0x333A3636u : 0x33413D3Du;
            const float h = static_cast<float>(sequence->get_custom_height(i));
            ImVec2 p(content.Min.x + legend_width, content.Min.y + static_cast<float>(i) * item_height + 1.0f + s);
            const ImVec2 q(cs.x + cp.x, p.y + item_height - 1.0f + h);
            // A hovered row is brightened and its fill extends over the legend column.
            if (p.y <= my && my < p.y + item_height + h && content.Min.x < mx && mx < content.Min.x + cs.x) {
                colour += 0x10201008u;
                p.x -= legend_width;
            }
            draw_list->AddRectFilled(p, q, colour);
            s += h;
        }

        // Narrower clip so grid lines, highlight and play-head stay right of the legend.
        draw_list->PushClipRect(ImVec2(child_pos.x + legend_width, child_pos.y),
                                ImVec2(child_pos.x + child_size.x, child_pos.y + child_size.y), true);

        for (int32_t i = fmin; i <= 2 * fmax; i += step)
            axis.draw_content_line(i);
        axis.draw_content_line(fmin);
        axis.draw_content_line(fmax);

        if (selected && *selected >= 0) {
            const int32_t k = *selected;
            float above = 0.0f;
            // A row's top is its index times the strip height plus every earlier row's custom
            // height.
            for (int32_t j = 0; j < k; ++j)
                above += static_cast<float>(sequence->get_custom_height(j));
            draw_list->AddRectFilled(
                ImVec2(content.Min.x, content.Min.y + item_height * static_cast<float>(k) + above),
                ImVec2(content.Min.x + cs.x, content.Min.y + item_height * static_cast<float>(k + 1) + above),
                0x801080FFu, 1.0f);
        }

        s = 0.0f;
        for (int32_t i = 0; i < count; ++i) {
            int32_t* start = nullptr;
            int32_t* end = nullptr;
            uint32_t colour = 0;
            sequence->get(i, &start, &end, nullptr, &colour);
            const float h = static_cast<float>(sequence->get_custom_height(i));
            const float y = content.Min.y + item_height * static_cast<float>(i) + s;
            // A press on a row's strip passes its index to the host timeline's `double_click`.
            if (contains(ImVec2(cp.x + legend_width, y), ImVec2(cp.x + cs.x, y + item_height), io.MousePos) &&
                io.MouseClicked[0])
                host.timeline->double_click(i);
            // Only rows with a custom height get a record and later draw themselves.
            if (h > 0.0f) {
                const ImVec2 r(cp.x, content.Min.y + item_height * static_cast<float>(i) + 1.0f + s);
                LaneDrawRecord record;
                record.index = i;
                // The lane spans from half a frame after fmin's position to two and a half frames
                // past fmax's; with first equal to fmin it starts at the legend edge plus w / 2.
                record.lane = ImRect(
                    ImVec2(r.x + legend_width - (static_cast<float>(first - fmin) - 0.5f) * w, r.y + item_height),
                    ImVec2(r.x + legend_width + (static_cast<float>(fmax - first) - 0.5f + 2.0f) * w,
                           r.y + h + item_height));
                record.legend = ImRect(ImVec2(r.x, r.y + item_height), ImVec2(r.x + legend_width, r.y + h));
                record.clip = ImRect(ImVec2(r.x + legend_width, r.y + item_height),
                                     ImVec2(r.x + cs.x, r.y + h + item_height));
                record.legend_clip =
                    ImRect(ImVec2(cp.x, cp.y + item_height), ImVec2(cp.x + legend_width, cp.y + h + item_height));
                records.push_back(record);
            }
            s += h;
        }

        // The play-head follows the host beat at ten frames a beat: beat 2 with w 10 and first 0
        // sits at the legend edge + 195, while its label shows the current frame.
        const float x = content.Min.x + legend_width - 10.0f - static_cast<float>(static_cast<int32_t>(first * w)) +
                        static_cast<float>(host.beat) * 10.0f * w + w / 2.0f;
        draw_list->AddLine(ImVec2(x, cp.y), ImVec2(x, content.Max.y), 0xFFFFFFFFu, 2.0f);
        char frame_text[16];
        std::snprintf(frame_text, sizeof(frame_text), "%d", *current_frame);
        draw_list->AddText(ImVec2(x + 10.0f, cp.y + 2.0f), 0xFF2A2AFFu, frame_text);

        // Both clips are popped so rows draw with only the child frame's clipping.
        draw_list->PopClipRect();
        draw_list->PopClipRect();

        for (const LaneDrawRecord& record : records)
            sequence->custom_draw(record.index, draw_list, record.lane, record.legend, record.clip,
                                  record.legend_clip);

        ImGui::EndChildFrame();
        ImGui::PopStyleColor();

        ImGui::InvisibleButton("scrollBar", ImVec2(button_width(cs.x), scroll_bar_height));
        const ImVec2 b_min = ImGui::GetItemRectMin();
        const ImVec2 b_max = ImGui::GetItemRectMax();
        // Left edge of the thumb: 50 of 200 frames before the view, in a 400 px area, puts it 100
        // px in.
        const float offset =
            static_cast<float>(first - fmin) / static_cast<float>(std::max(frame_count, 1)) * (cs.x - legend_width);
        const ImVec2 a(b_min.x + legend_width, b_min.y - 2.0f);
        const ImVec2 b(b_min.x + cs.x, b_max.y - 1.0f);
        draw_list->AddRectFilled(a, b, 0xFF222222u);
        const bool in_bar = contains(a, b, io.MousePos);
        draw_list->AddRectFilled(a, b, 0xFF101010u, 8.0f);
        const ImVec2 c(b_min.x + legend_width + offset, b_min.y);
        const ImVec2 d(b_min.x + legend_width + bar_width + offset, b_max.y - 2.0f);
        draw_list->AddRectFilled(c, d, (in_bar || dragging_bar) ? 0xFF606060u : 0xFF505050u, 6.0f);
        // Grips are 14 px strips at either end inside the thumb.
        const ImVec2 left_max(c.x + 14.0f, d.y);
        const ImVec2 right_min(d.x - 14.0f, c.y);
        const bool on_left = contains(c, left_max, io.MousePos);
        const bool on_right = contains(right_min, d, io.MousePos);
        draw_list->AddRectFilled(c, left_max, (on_left || sizing_left) ? 0xFFAAAAAAu : 0xFF666666u, 6.0f);
        draw_list->AddRectFilled(right_min, d, (on_right || sizing_right) ? 0xFFAAAAAAu : 0xFF666666u, 6.0f);

        BarLimits limits;
        limits.highest = std::max(fmax - visible, fmin) + 1000;
        limits.lowest = fmin - 20;
        const float view_width = cs.x - legend_width;
        // Ctrl-wheel zoom needs a first-frame pointer to move.
        if (std::fabs(io.MouseWheel) > 0.001f && host.input->key(ctrl_key).down && first_frame)
            zoom(axis, bar_width, visible, limits, first_frame);

        if (sizing_right) {
            if (io.MouseDown[0] && bar_width > 0.0f) {
                // Dragging right grows the thumb and narrows frames: a 100 px thumb moved 10 px
                // gives k 1.1, so width 10 becomes about 9.09.
                frame_width = frame_width_target = w / (std::max(bar_width + io.MouseDelta.x, 6.0f) / bar_width);
                limit_to_end(*first_frame, fmax, view_width);
            } else {
                sizing_right = false;
            }
        } else if (sizing_left) {
            if (io.MouseDown[0] && bar_width > 0.0f) {
                if (std::fabs(io.MouseDelta.x) > FLT_EPSILON) {
                    // Dragging left grows the thumb; the first frame moves with the new width, and
                    // the width reverts if the first frame cannot move.
                    const float k = std::max(bar_width - io.MouseDelta.x, 6.0f) / bar_width;
                    const float kept_target = frame_width_target;
                    frame_width = frame_width_target = w / k;
                    const int32_t new_first = rescaled_first(visible, k, *first_frame, limits);
                    if (new_first == *first_frame)
                        frame_width = frame_width_target = kept_target;
                    else
                        *first_frame = new_first;
                }
            } else {
                sizing_left = false;
            }
        } else if (dragging_bar) {
            if (io.MouseDown[0] || io.MouseDown[2]) {
                const float delta = io.MouseDelta.x;
                // Moves of 100 px or more in one call are ignored; a 100 px thumb over 50 frames
                // is 2 px a frame, so 7 px moves 3 frames, reversed with the middle button.
                if (std::fabs(delta) > 0.001f && std::fabs(delta) < 100.0f && bar_width > 0.0f && visible > 0) {
                    const int32_t frames = static_cast<int32_t>(delta / (bar_width / static_cast<float>(visible)));
                    *first_frame += io.MouseDown[2] ? -frames : frames;
                }
                *first_frame = limits.clamp(*first_frame);
            } else {
                dragging_bar = false;
            }
        } else {
            // Every drag of the bar moves or scales the view from the first frame, so without one
            // there is nothing to drag.
            const bool on_thumb = contains(c, d, io.MousePos);
            // Grips lie inside the thumb, so a press there also sets `dragging_bar`; the chain
            // above tests sizing first. A middle click anywhere starts a drag.
            if (first_frame && ((io.MouseClicked[0] && on_thumb && !moving_current_frame) || io.MouseClicked[2]))
                dragging_bar = true;
            if (first_frame && on_right && io.MouseClicked[0])
                sizing_right = true;
            if (first_frame && on_left && io.MouseClicked[0])
                sizing_left = true;
        }
    }

    ImGui::EndGroup();
    // Drawn after the group at the widget's corner, as a plus while collapsed; its release toggles
    // `expanded`.
    if (expanded && add_del_button(draw_list, ImVec2(cp.x + 2.0f, cp.y + 2.0f), !*expanded))
        *expanded = !*expanded;
    return false;
}

} // namespace ImSequencer
