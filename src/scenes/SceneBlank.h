// A scene that clears the window every frame: the run loop's scene while no demo scene is built.
#pragma once

#include "scenes/Vars.h"

struct Texture;

struct VarsBlank : Vars {
    Texture* dbg_tex = nullptr;
    void init() override;
    void loop() override;
};
