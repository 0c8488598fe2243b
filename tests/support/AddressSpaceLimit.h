// Lowers the process's address-space limit to what it uses now plus `headroom` bytes, so that a
// large allocation fails the way it would on a machine without the memory; restores the old limit
// when it goes.
#pragma once

#include <cstdint>
#include <sys/resource.h>

class AddressSpaceLimit {
public:
    explicit AddressSpaceLimit(uint64_t headroom);
    ~AddressSpaceLimit();
    AddressSpaceLimit(const AddressSpaceLimit&) = delete;
    AddressSpaceLimit& operator=(const AddressSpaceLimit&) = delete;

private:
    rlimit previous{};
};
