/*
 * Runs the shared reservoir renderer with scene_restir shaders and the checkerboard switch off.
 */
#include "scenes/SceneReSTIR.h"

VarsReSTIR::VarsReSTIR()
    : ReservoirRenderer({.shader_folder = "scene_restir", .checkerboard_switch = false})
{
}

void VarsReSTIR::loop()
{
    run_frame(std::source_location::current());
}
