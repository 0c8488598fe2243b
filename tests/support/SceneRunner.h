// Runs any catalogued scene through the headless engine frame by frame, the way the run loop does,
// with the engine clock stopped so `Engine::time` is whatever the test sets. Every GL error a frame
// raises fails the test.
#pragma once

#include "support/HeadlessEngine.h"
#include "support/ReferenceImage.h"

#include <string_view>

struct Vars;

// Headless options with the engine clock stopped at 0.
HeadlessOptions stopped_clock_options();

class SceneRunner {
public:
    // Builds the engine when the process has none yet, then the scene from the catalogue, and calls
    // its `init`. An unknown name fails the test and leaves `scene` null.
    explicit SceneRunner(std::string_view name, const HeadlessOptions& options = stopped_clock_options());

    // update, loop (unless paused), the window read back into `last_window`, end of frame, swap.
    void frame();
    void frames(int32_t count);

    Engine* engine = nullptr;
    Vars* scene = nullptr;
    Picture last_window;
};
