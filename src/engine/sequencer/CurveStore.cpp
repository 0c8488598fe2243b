/*
 * Holds every curve's keys in fixed arrays and edits them for the curve editor; each edit keeps a
 * curve's keys sorted by x, and deletion reaches the key count through the owning timeline's lane
 * handles.
 */
#include "engine/sequencer/CurveStore.h"

#include "engine/Logger.h"
#include "engine/sequencer/Curve.h"
#include "engine/sequencer/TimelineLane.h"

#include <algorithm>
#include <cmath>

CurveStore::CurveStore() : names(name_slots) {}

void CurveStore::sort_keys(int32_t curve)
{
    CurveKey* first = keys[curve];
    std::sort(first, first + key_counts[curve], [](const CurveKey& a, const CurveKey& b) { return a.pos.x < b.pos.x; });
}

uint32_t CurveStore::get_curve_color(int32_t curve) { return curve_colour(curve); }

bool CurveStore::has_key(int32_t curve, int32_t point, const char* operation) const
{
    // Rejects negative indices and indices past the curve count or the curve's key count, logging
    // which operation asked.
    if (curve >= 0 && static_cast<uint64_t>(curve) < count && point >= 0 &&
        static_cast<uint64_t>(point) < key_counts[curve])
        return true;
    LOG_ERROR("{}: curve {} has no key {}", operation, curve, point);
    return false;
}

int32_t CurveStore::edit_point(int32_t curve, int32_t point, ImVec2 value)
{
    if (!has_key(curve, point, "edit_point"))
        return point;
    CurveKey& key = keys[curve][point];
    key.pos.x = value.x;
    // Height is clamped to [0, 1]; x is taken as given.
    key.pos.y = std::clamp(value.y, 0.0f, 1.0f);
    sort_keys(curve);
    // After sorting, the key is found again by its x. Example: keys at 0, 5 and 9, with key 0
    // moved to x 7, become 5, 7, 9 and return 1. Another key already at that x may be found first.
    for (uint64_t i = 0; i < key_counts[curve]; ++i) {
        if (std::fabs(keys[curve][i].pos.x - value.x) < 1e-7f)
            return static_cast<int32_t>(i);
    }
    return point;
}

void CurveStore::add_point(int32_t curve, ImVec2 value)
{
    if (curve < 0 || static_cast<uint64_t>(curve) >= count) {
        LOG_ERROR("add_point: no curve {}", curve);
        return;
    }
    if (key_counts[curve] >= max_keys) {
        LOG_ERROR("add_point: curve {} \"{}\" already holds {} keys", curve, names[curve].data(), max_keys);
        return;
    }
    // Appended past the last key, then sorted into place; the handles start one unit out on each
    // side, flat.
    uint64_t p = key_counts[curve]++;
    keys[curve][p] = CurveKey{value, ImVec2(-1.0f, 0.0f), ImVec2(1.0f, 0.0f)};
    sort_keys(curve);
}

void CurveStore::delete_point(int32_t curve, int32_t point)
{
    if (!has_key(curve, point, "delete_point"))
        return;
    // Parked past every other key, then dropped by lowering the count of the first handle that
    // holds the curve; a curve held by no lane keeps the parked key.
    keys[curve][point].pos.x = 1e10f;
    sort_keys(curve);
    if (!lanes)
        return;
    for (const TimelineLane& lane : *lanes) {
        for (const CurveRef& ref : lane.curve_refs) {
            if (ref.index == curve) {
                *ref.key_count -= 1;
                return;
            }
        }
    }
}
