// Writes "bruh_timeline.json", the timeline file of the demo scenes' test timeline: their lanes and
// curves, each with a few smooth keys over the first 32 beats. Usage: make_bruh_timeline [folder]
// (default "src/assets/timelines/"), run from the repository root.
#include "engine/Logger.h"
#include "engine/sequencer/TimelineSequence.h"

#include <cstdio>
#include <memory>

namespace {

struct LaneCurves {
    const char* lane;
    std::vector<const char*> curves;
};

// Keys every 80 frames (8 beats) with flat handles a third of the way to each neighbour, so x rises
// monotonically along every segment; the values follow a different pattern per curve.
void fill_keys(CurveRef curve, int32_t seed)
{
    const int key_count = 3 + seed % 3;
    const float spacing = 80.0f;
    for (int k = 0; k < key_count; ++k) {
        float y = static_cast<float>((seed * 37 + k * 53) % 100) / 100.0f;
        curve.keys[k] = CurveKey{ImVec2(spacing * static_cast<float>(k), y), ImVec2(-spacing / 3.0f, 0.0f),
                                 ImVec2(spacing / 3.0f, 0.0f)};
    }
    *curve.key_count = static_cast<uint64_t>(key_count);
}

} // namespace

int main(int argc, char** argv)
{
    g_logger = new Logger();
    std::filesystem::path folder = argc > 1 ? argv[1] : "src/assets/timelines/";
    const LaneCurves layout[] = {
        {"Amogus", {"asdg", "gdsfgd", "gasdgsdd", "fdddd"}},
        {"Agoomba", {"dg023512", "aaaa"}},
        {"Blorgus", {"tgdsgg"}},
        {"Blorba", {"339kfawsdthj"}},
    };

    auto timeline = std::make_unique<TimelineSequence>();
    int32_t seed = 0;
    for (const LaneCurves& entry : layout) {
        TimelineLane* lane = timeline->add_lane(entry.lane);
        for (const char* name : entry.curves)
            fill_keys(lane->add_curve(name), seed++);
    }
    timeline->path = folder / "bruh_timeline.json";
    if (!timeline->save()) {
        std::fprintf(stderr, "cannot write %s\n", timeline->path.string().c_str());
        return 1;
    }
    std::printf("wrote %s\n", timeline->path.string().c_str());
    return 0;
}
