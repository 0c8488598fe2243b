/*
 * Passes init and loop on to the shared cloud_music::Scene code.
 */
#include "scenes/SceneVaskoren2025.h"

void VarsVaskoren2025::init()
{
    init_scene();
}

void VarsVaskoren2025::loop()
{
    loop_scene(std::source_location::current());
}
