// The scene the program runs is chosen here, when the program is built.
#include "engine/Engine.h"
#include "scenes/SceneBlank.h"

void Engine::run()
{
    run_scene<VarsBlank>();
}
