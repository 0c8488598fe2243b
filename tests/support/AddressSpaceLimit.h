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

// False where a failed `new` ends the program instead of throwing std::bad_alloc: AddressSanitizer's
// allocator does so whatever its options say.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool failed_new_throws = false;
#elif defined(__has_feature)
inline constexpr bool failed_new_throws = !__has_feature(address_sanitizer);
#else
inline constexpr bool failed_new_throws = true;
#endif
