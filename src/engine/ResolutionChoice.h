// The render size picked at start-up; the dialog fills it, or the caller gives it directly.
#pragma once

#include <cstdint>

struct ResolutionChoice {
    bool started = false;
    int32_t height = 1080;
    int32_t width = 1920;
};
