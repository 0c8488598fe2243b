// The tools state: run-state flags that the window, input, scenes and run loop use to ask for
// pause, resume and quit, the beat of the frame, and the interface library's IO record.
// The five flags come first and are plain bytes of the main thread, read once per frame.
#pragma once

#include "engine/sequencer/TimelineSequence.h"

#include <cstdint>

struct ImGuiIO;

struct DebugGui {
    uint8_t time_frozen = 0;
    uint8_t pause_requested = 0;
    uint8_t resume_requested = 0;
    uint8_t paused = 0;
    uint8_t quit = 0;

    double beat = 0.0;
    ImGuiIO* io = nullptr;
    TimelineSequence timeline;

    // The run loop begins no interface frame, so the editors are never drawn.
    void draw() {}
};
