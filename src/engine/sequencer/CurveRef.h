// A handle to one curve of a `CurveStore`: pointers into the store's arrays, stable for the store's
// life, plus the curve's index and colour. Scenes keep handles in their own variables; an empty
// handle (index -1, null pointers) is what a refused `TimelineLane::add_curve` returns.
#pragma once

#include "engine/InlineString.h"
#include "engine/sequencer/CurveEditDelegate.h"

#include <cstdint>

struct CurveRef {
    CurveKey* keys = nullptr;
    InlineString<256>* name = nullptr;
    uint64_t* key_count = nullptr;
    bool* visible = nullptr;
    int32_t index = -1;
    uint32_t colour = 0;

    bool empty() const { return keys == nullptr; }
    // The curve's value at `t` seconds; 0 for an empty handle or a curve without keys.
    float value_at(float t) const;
};
