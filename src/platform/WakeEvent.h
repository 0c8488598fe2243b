// A signal that wakes a thread blocked in a wait on file descriptors (an eventfd). Once signalled it
// stays signalled, so a thread that checks it late still sees it. create() once; the descriptor
// closes with the object.
#pragma once

namespace platform {

class WakeEvent {
public:
    WakeEvent() = default;
    ~WakeEvent();
    WakeEvent(const WakeEvent&) = delete;
    WakeEvent& operator=(const WakeEvent&) = delete;

    // 0 on success, else the system's error number.
    int create();
    void signal();
    int descriptor() const { return fd; }

private:
    int fd = -1;
};

} // namespace platform
