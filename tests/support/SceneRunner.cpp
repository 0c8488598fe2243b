#include "support/SceneRunner.h"

#include "scenes/SceneCatalog.h"

#include <string>
#include <vector>

namespace {

int32_t stopped_clock()
{
    return 0;
}

void fail_on_gl_errors()
{
    for (const std::string& error : take_gl_errors())
        ADD_FAILURE() << "GL error: " << error;
}

} // namespace

void keep_scene(Vars* scene)
{
    // Never destroyed, so the list outlasts the static destructors that run before the exit's
    // leak check.
    static std::vector<Vars*>& kept = *new std::vector<Vars*>();
    kept.push_back(scene);
}

HeadlessOptions stopped_clock_options()
{
    HeadlessOptions options;
    options.clock = stopped_clock;
    return options;
}

SceneRunner::SceneRunner(std::string_view name, const HeadlessOptions& options)
{
    engine = make_headless_engine(options);
    const SceneEntry* entry = find_scene(name);
    if (!entry) {
        ADD_FAILURE() << "no scene named " << name;
        return;
    }
    scene = entry->make(engine->create_debug_texture());
    keep_scene(scene);
    engine->start_scene(*scene);
    fail_on_gl_errors();
}

void SceneRunner::frame()
{
    if (!scene)
        return;
    engine->draw_frame(*scene);
    // The end of the frame draws nothing into the window: its picture is the scene's until the swap.
    last_window = read_window_picture(*engine);
    engine->present_frame();
    fail_on_gl_errors();
}

void SceneRunner::frames(int32_t count)
{
    for (int32_t i = 0; i < count; ++i)
        frame();
}
