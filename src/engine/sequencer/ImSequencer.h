// The timeline editor widget: a top bar of frame ticks that scrubs the clock, one row per item with
// a legend column, tall rows that items draw themselves, a play-head at the current beat and a
// scroll bar whose ends zoom. Call `sequencer` once per interface frame inside a window; it keeps
// its zoom and drag state in statics shared by every use. The caller owns every pointed-to value.
#pragma once

#include "engine/sequencer/SequencerInterface.h"

#include "imgui.h"

#include <cstdint>

struct Input;
struct TimelineSequence;

namespace ImSequencer {

// Option bits.
inline constexpr int32_t change_frame = 0x08; // the mouse sets the current frame in the top bar
inline constexpr int32_t lane_buttons = 0x20; // a button in front of every item label

// What the widget reads from and writes to the engine: the clock that scrubbing sets, the beat of
// the play-head, the timeline that takes lane clicks and gives the tempo, and the Ctrl key.
struct Host {
    double* time = nullptr;
    double beat = 0.0;
    TimelineSequence* timeline = nullptr;
    const Input* input = nullptr;
};

// The engine's clock, beat, timeline and input; needs a running engine.
Host engine_host();

// Draws one frame of the widget and applies its mouse interaction; always returns false.
// `current_frame` must not be null; `first_frame` must not be null while the bar is dragged or
// zoomed; `expanded` and `selected` may be null.
bool sequencer(const Host& host, SequencerInterface* sequence, int32_t* current_frame, bool* expanded,
               int32_t* selected, int32_t* first_frame, int32_t options);
bool sequencer(SequencerInterface* sequence, int32_t* current_frame, bool* expanded, int32_t* selected,
               int32_t* first_frame, int32_t options);

// Forgets the zoom and the drag in progress that calls share.
void reset_state();

// A 16 × 16 minus (or plus, with the vertical bar) button; true on the release of a click on it.
bool add_del_button(ImDrawList* draw_list, ImVec2 position, bool vertical_bar);

} // namespace ImSequencer
