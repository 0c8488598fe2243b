#include "platform/WakeEvent.h"

#include <cerrno>
#include <cstdint>
#include <sys/eventfd.h>
#include <unistd.h>

namespace platform {

WakeEvent::~WakeEvent()
{
    if (fd >= 0)
        close(fd);
}

int WakeEvent::create()
{
    fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    return fd < 0 ? errno : 0;
}

void WakeEvent::signal()
{
    const uint64_t one = 1;
    // The counter is never read back, so the descriptor stays readable: a write can only fail
    // when the counter is already at its maximum, which is signalled as well.
    [[maybe_unused]] ssize_t written = write(fd, &one, sizeof(one));
}

} // namespace platform
