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

// Scenes live for the whole process, as in the program, and so does what they made: a scene
// handed here stays reachable until the process ends.
void keep_scene(Vars* scene);
// A new scene of the test's choosing, kept so.
template <typename Scene>
Scene& kept_scene()
{
    auto* scene = new Scene();
    keep_scene(scene);
    return *scene;
}

class SceneRunner {
public:
    // Builds the engine when the process has none yet, then the scene from the catalogue, and starts
    // it as the run loop does. An unknown name fails the test and leaves `scene` null.
    explicit SceneRunner(std::string_view name, const HeadlessOptions& options = stopped_clock_options());

    // The run loop's frame, with the window read back into `last_window` before it is shown.
    void frame();
    void frames(int32_t count);

    Engine* engine = nullptr;
    Vars* scene = nullptr;
    Picture last_window;
};
