/*
 * Runs the shared reservoir renderer with scene_radcache shaders and the checkerboard switch on.
 */
#include "scenes/SceneRadianceCache.h"

VarsRadianceCache::VarsRadianceCache()
    : ReservoirRenderer({.shader_folder = "scene_radcache", .checkerboard_switch = true})
{
}

void VarsRadianceCache::loop()
{
    run_frame(std::source_location::current());
}
