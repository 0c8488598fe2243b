// Monotonic wall clock for the frame loop: milliseconds since the process started.
// Stands in for the C runtime's clock(), which on Linux counts CPU time of all threads.
#pragma once
#include <cstdint>

namespace platform {

int32_t clock_ms();
void sleep_ms(int32_t ms);

// Processor time used so far, in milliseconds: by the calling thread, and by every thread of the
// process. Benchmarks compare work that a busy machine's wall clock hides.
double thread_cpu_ms();
double process_cpu_ms();

} // namespace platform
