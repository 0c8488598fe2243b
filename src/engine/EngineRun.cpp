// The scene the program runs is chosen here, when the program is built.
#include "engine/Engine.h"
#include "scenes/SceneTellmarke24.h"

void Engine::run()
{
    run_scene<VarsTellmarke24>();
}
