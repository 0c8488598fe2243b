// One lane of a timeline: a named span of sequencer frames holding named curves of its timeline's
// `CurveStore`. Copies share the curves (the handles point into the same store).
// Made by `TimelineSequence::add_lane` (owned, can take curves) or the sequencer's add (no owner).
#pragma once

#include "engine/InlineString.h"
#include "engine/sequencer/CurveRef.h"

#include <cstdint>
#include <string_view>
#include <vector>

struct TimelineSequence;

struct TimelineLane {
    int32_t type = 0;
    int32_t start = 0;
    int32_t end = 0;
    bool expanded = false;
    std::vector<int32_t> curves;
    InlineString<256> name;
    TimelineSequence* owner = nullptr;
    std::vector<CurveRef> curve_refs;

    // Hands out the owner's next curve, seeded with two keys and visible. Returns an empty handle
    // when the lane has no owner or the store is full.
    CurveRef add_curve(std::string_view curve_name);
};

// Copies `text` into `target` as an owned copy, even when `text` is a string literal.
void copy_name(InlineString<256>& target, std::string_view text);
