// The twin of `VarsVaskoren2025`: the same clouds and music with parameters of its own.
#pragma once

#include "scenes/CloudMusicScene.h"
#include "engine/Vars.h"

struct VarsVaskoren2024B : Vars, cloud_music::Scene {
    void init() override;
    void loop() override;
};
