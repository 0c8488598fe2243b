#include "platform/Clock.h"

#include <chrono>
#include <thread>

namespace platform {

namespace {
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

} // namespace platform
