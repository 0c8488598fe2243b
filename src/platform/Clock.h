// Monotonic wall clock for the frame loop: milliseconds since the process started.
// Stands in for the C runtime's clock(), which on Linux counts CPU time of all threads.
#pragma once
#include <cstdint>

namespace platform {

int32_t clock_ms();
void sleep_ms(int32_t ms);

} // namespace platform
