// The keys, names, counts and visibility of every curve of a timeline: room for 100 curves of 1000
// keys each, handed out in order by `TimelineLane::add_curve`. Implements the curve editor's delegate.
// Lives inside its `TimelineSequence` and never moves: `CurveRef`s point into it.
#pragma once

#include "engine/InlineString.h"
#include "engine/sequencer/CurveEditDelegate.h"

#include <cstdint>
#include <vector>

struct TimelineLane;

struct CurveStore final : CurveEditDelegate {
    static constexpr int32_t max_curves = 100;
    static constexpr uint64_t max_keys = 1000;
    static constexpr int32_t name_slots = 1000;

    CurveKey keys[max_curves][max_keys] = {};
    std::vector<InlineString<256>> names;
    uint64_t count = 0;
    uint64_t key_counts[name_slots] = {};
    bool visible[name_slots] = {};
    ImVec2 min = ImVec2(0.0f, 0.0f);
    ImVec2 max = ImVec2(1.0f, 1.0f);
    // The lanes whose curve handles decide which key count a deletion lowers (the owning timeline's).
    const std::vector<TimelineLane>* lanes = nullptr;

    CurveStore();
    CurveStore(const CurveStore&) = delete;
    CurveStore& operator=(const CurveStore&) = delete;

    // Sorts curve `curve`'s keys by x; keys with equal x keep no guaranteed order.
    void sort_keys(int32_t curve);

    size_t get_curve_count() override { return count; }
    bool is_visible(int32_t curve) override { return visible[curve]; }
    int32_t get_curve_type(int32_t) override { return 3; }
    ImVec2& get_min() override { return min; }
    ImVec2& get_max() override { return max; }
    size_t get_point_count(int32_t curve) override { return key_counts[curve]; }
    uint32_t get_curve_color(int32_t curve) override;
    CurveKey* get_points(int32_t curve) override { return keys[curve]; }
    int32_t edit_point(int32_t curve, int32_t point, ImVec2 value) override;
    void add_point(int32_t curve, ImVec2 value) override;
    void delete_point(int32_t curve, int32_t point) override;
    uint32_t get_background_color() override { return 0; }

private:
    bool has_key(int32_t curve, int32_t point, const char* operation) const;
};
