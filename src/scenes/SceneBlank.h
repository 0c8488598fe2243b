// A scene that clears the window every frame: the run loop's scene while no demo scene is built.
#pragma once

#include "scenes/Vars.h"

struct VarsBlank : Vars {
    void init() override;
    void loop() override;
};
