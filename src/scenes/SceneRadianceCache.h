// Path tracing under an HDR sky with a screen-space radiance cache kept in the reservoir images,
// denoised by variance-guided à-trous filtering. Its frame is the shared reservoir renderer's, with
// the "checkerboard_dbg" view of the cache.
#pragma once

#include "scenes/ReservoirRenderer.h"

struct VarsRadianceCache : ReservoirRenderer {
    VarsRadianceCache();
    void loop() override;
};
