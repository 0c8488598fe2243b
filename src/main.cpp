#include "engine/DataFolder.h"
#include "engine/Engine.h"
#include "engine/Logger.h"
#include "engine/Window.h"
#include "platform/Process.h"
#include "scenes/SceneCatalog.h"

#include <GL/glew.h>

int main(int, char**)
{
    // The build names the scene; CMake refuses a name that is not in the catalogue.
    const SceneEntry* scene = find_scene(BUILT_SCENE);
    // The data lives in the source tree; a run from another folder reads it from there. Without it
    // every shader and asset would fail one by one, so the program ends before the dialog opens.
    if (!enter_data_folder(QUORRELSTANE_SOURCE_ROOT))
        platform::exit_process(1);
    g_logger = new Logger();
    silence_logging();
    Engine* engine = new Engine();
    LOG_INFO("-- ENGINE INIT FINISHED --");
    glBindVertexArray(engine->window->vertex_array);
    engine->run(scene->make);
    platform::exit_process(engine->exit_code);
}
