/*
 * Provides a millisecond wall clock counted from a steady_clock point taken at startup, sleeping,
 * and CPU time per thread or per process through clock_gettime.
 */
#include "platform/Clock.h"

#include <chrono>
#include <ctime>
#include <thread>

namespace platform {

namespace {
// Set during static initialization, before main runs; the int32 result covers about 24.8 days.
const auto process_start = std::chrono::steady_clock::now();
}

int32_t clock_ms()
{
    auto elapsed = std::chrono::steady_clock::now() - process_start;
    return static_cast<int32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

void sleep_ms(int32_t ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

namespace {
double cpu_ms(clockid_t clock)
{
    timespec now{};
    clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}
} // namespace

double thread_cpu_ms()
{
    return cpu_ms(CLOCK_THREAD_CPUTIME_ID);
}

double process_cpu_ms()
{
    return cpu_ms(CLOCK_PROCESS_CPUTIME_ID);
}

} // namespace platform
