// Path tracing under an HDR sky with spatio-temporal reservoir resampling (ReSTIR) of sky and sun
// samples, denoised by variance-guided à-trous filtering. Its frame is the shared reservoir
// renderer's, without the "checkerboard_dbg" switch.
#pragma once

#include "scenes/ReservoirRenderer.h"

struct VarsReSTIR : ReservoirRenderer {
    VarsReSTIR();
    void loop() override;
};
