// Music-synchronised clouds over three 256^3 voxel volumes (see CloudMusicScene.h).
#pragma once

#include "scenes/CloudMusicScene.h"
#include "engine/Vars.h"

struct VarsVaskoren2025 : Vars, cloud_music::Scene {
    void init() override;
    void loop() override;
};
