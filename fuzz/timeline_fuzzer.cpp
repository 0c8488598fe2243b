// A timeline JSON file, read into a sequence whose lanes and curves carry the names the seed file
// uses, so the keys are copied into the model as a scene's timeline takes them. Like the engine's
// one timeline, the sequence is built once (its curve store is megabytes); before each input its
// tempo and every curve's keys, count and visibility go back to what `add_curve` seeded.
#include "FuzzInput.h"

#include "engine/sequencer/TimelineSequence.h"

#include <algorithm>

namespace {

TimelineSequence* seeded_sequence()
{
    auto* sequence = new TimelineSequence();
    TimelineLane* first = sequence->add_lane("Amogus");
    first->add_curve("asdg");
    first->add_curve("gdsfgd");
    sequence->add_lane("Agoomba")->add_curve("aaaa");
    sequence->add_lane("Amogus")->add_curve("fdddd");
    return sequence;
}

void reset(TimelineSequence& sequence, const TimelineSequence& seeded)
{
    sequence.bpm = seeded.bpm;
    for (uint64_t c = 0; c < seeded.curves.count; ++c) {
        std::copy_n(seeded.curves.keys[c], seeded.curves.key_counts[c], sequence.curves.keys[c]);
        sequence.curves.key_counts[c] = seeded.curves.key_counts[c];
        sequence.curves.visible[c] = seeded.curves.visible[c];
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static TimelineSequence* const seeded = seeded_sequence();
    static TimelineSequence* const sequence = seeded_sequence();
    reset(*sequence, *seeded);
    write_fuzz_file("timeline.json", data, size);
    sequence->load("timeline.json", fuzz_folder());
    return 0;
}
