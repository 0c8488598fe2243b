// A timeline JSON file, read into a sequence whose lanes and curves carry the names the seed file
// uses, so the keys are copied into the model as a scene's timeline takes them.
#include "FuzzInput.h"

#include "engine/sequencer/TimelineSequence.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    write_fuzz_file("timeline.json", data, size);
    TimelineSequence sequence;
    TimelineLane* first = sequence.add_lane("Amogus");
    first->add_curve("asdg");
    first->add_curve("gdsfgd");
    sequence.add_lane("Agoomba")->add_curve("aaaa");
    sequence.add_lane("Amogus")->add_curve("fdddd");
    sequence.load("timeline.json", fuzz_folder());
    return 0;
}
