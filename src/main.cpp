#include "engine/Engine.h"
#include "engine/Logger.h"
#include "engine/Window.h"
#include "platform/Process.h"

#include <GL/glew.h>

int main(int, char**)
{
    g_logger = new Logger();
    silence_logging();
    Engine* engine = new Engine();
    LOG_INFO("-- ENGINE INIT FINISHED --");
    glBindVertexArray(engine->window->vertex_array);
    engine->run();
    platform::exit_process(engine->exit_code);
}
