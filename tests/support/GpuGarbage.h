// Fresh GL storage has undefined contents, yet llvmpipe always hands out zeroed memory, so a check
// that new storage reads as zero proves nothing there. While a GarbageStorage lives, every texture
// storage and every buffer storage made without data is filled with `garbage_byte` right after the
// driver makes it (the calls still reach GL), as another driver may leave it; only what the code
// clears itself then reads as zero. One at a time.
#pragma once

inline constexpr unsigned char garbage_byte = 0x3F; // a non-zero value in every format, float too

class GarbageStorage {
public:
    GarbageStorage();
    ~GarbageStorage();
    GarbageStorage(const GarbageStorage&) = delete;
    GarbageStorage& operator=(const GarbageStorage&) = delete;
};
