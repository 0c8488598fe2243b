/*
 * Passes init and loop on to the shared cloud_music::Scene code.
 */
#include "scenes/SceneVaskoren2024B.h"

void VarsVaskoren2024B::init()
{
    init_scene();
}

void VarsVaskoren2024B::loop()
{
    loop_scene(std::source_location::current());
}
