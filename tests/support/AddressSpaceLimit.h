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

// Whether AddressSanitizer is built in. Its allocator ends the program on a failed `new` whatever its
// options say, and holds freed memory back and adds its own, so what a step takes means nothing there.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool address_sanitizer_build = true;
#elif defined(__has_feature)
inline constexpr bool address_sanitizer_build = __has_feature(address_sanitizer);
#else
inline constexpr bool address_sanitizer_build = false;
#endif

// False where a failed `new` ends the program instead of throwing std::bad_alloc.
inline constexpr bool failed_new_throws = !address_sanitizer_build;
