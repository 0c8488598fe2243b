/*
 * Gives a timeline lane its curves. add_curve takes the next free slot of the owning timeline's
 * shared curve store and seeds it. It records both the slot index and a handle of pointers into
 * the store on the lane. copy_name fills the fixed-size name fields of lanes and curves.
 */
#include "engine/sequencer/TimelineLane.h"

#include "engine/Logger.h"
#include "engine/sequencer/TimelineSequence.h"

#include <string>

void copy_name(InlineString<256>& target, std::string_view text)
{
    // A std::string's characters are never a literal, so the name is copied, not kept by address.
    target.assign(std::string(text).c_str());
}

CurveRef TimelineLane::add_curve(std::string_view curve_name)
{
    if (!owner) {
        LOG_ERROR("add_curve \"{}\": lane \"{}\" belongs to no timeline", curve_name, name.data());
        return CurveRef{};
    }
    CurveStore& store = owner->curves;
    if (store.count >= static_cast<uint64_t>(CurveStore::max_curves)) {
        LOG_ERROR("add_curve \"{}\" on lane \"{}\": the timeline already holds {} curves", curve_name, name.data(),
                  CurveStore::max_curves);
        return CurveRef{};
    }
    // Post-increment: the new curve takes the old count as its index, so the first curve added
    // gets slot 0.
    auto c = static_cast<int32_t>(store.count++);
    CurveRef ref;
    ref.keys = store.keys[c];
    ref.name = &store.names[c];
    ref.key_count = &store.key_counts[c];
    ref.visible = &store.visible[c];
    ref.index = c;
    ref.colour = store.get_curve_color(c);

    copy_name(store.names[c], curve_name);
    store.key_counts[c] = 2;
    store.keys[c][0] = CurveKey{ImVec2(0.5f, 0.7f), ImVec2(0.4f, 0.7f), ImVec2(0.6f, 0.7f)};
    store.keys[c][1] = CurveKey{ImVec2(10.2f, 0.2f), ImVec2(10.1f, 0.2f), ImVec2(10.3f, 0.2f)};
    store.visible[c] = true;

    curves.push_back(c);
    curve_refs.push_back(ref);
    return ref;
}
