#include "support/SceneRunner.h"

#include "engine/Window.h"
#include "engine/sequencer/DebugGui.h"
#include "scenes/SceneCatalog.h"

#include <string>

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
    scene->init();
    fail_on_gl_errors();
}

void SceneRunner::frame()
{
    if (!scene)
        return;
    engine->update();
    if (!engine->gui->paused)
        scene->loop();
    last_window = read_window_picture(*engine);
    engine->end_frame();
    if (!engine->gui->paused)
        engine->window->swap();
    fail_on_gl_errors();
}

void SceneRunner::frames(int32_t count)
{
    for (int32_t i = 0; i < count; ++i)
        frame();
}
