#include "support/AddressSpaceLimit.h"

#include <fstream>
#include <unistd.h>

namespace {

// Bytes of address space the process has mapped (the first field of /proc/self/statm, in pages).
uint64_t mapped_bytes()
{
    uint64_t pages = 0;
    std::ifstream("/proc/self/statm") >> pages;
    return pages * static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
}

} // namespace

AddressSpaceLimit::AddressSpaceLimit(uint64_t headroom)
{
    getrlimit(RLIMIT_AS, &previous);
    rlimit lowered = previous;
    lowered.rlim_cur = mapped_bytes() + headroom;
    setrlimit(RLIMIT_AS, &lowered);
}

AddressSpaceLimit::~AddressSpaceLimit()
{
    setrlimit(RLIMIT_AS, &previous);
}
