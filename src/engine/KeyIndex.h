// A hash table from non-zero 64-bit keys to 32-bit values, open-addressed with linear probing, for
// look-ups made afresh every frame: `reset` empties it in time proportional to the frame's key count
// and keeps its storage, so a frame no larger than an earlier one allocates nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class KeyIndex {
public:
    struct Found {
        uint32_t value = 0;
        bool inserted = false;
    };

    // Empties the table and makes room for `count` keys.
    void reset(size_t count);
    // The value stored for `key`, or `value` stored for it now when it has none. Key 0 is not allowed.
    Found find_or_insert(uint64_t key, uint32_t value);
    bool contains(uint64_t key) const;
    size_t size() const { return stored; }

private:
    size_t home(uint64_t key) const;

    // Keys apart from values, so a membership test reads only keys. Only the first `mask + 1` slots
    // are in use; the rest is room kept from a larger frame.
    std::vector<uint64_t> keys; // 0: empty
    std::vector<uint32_t> values;
    size_t mask = 0;
    int shift = 64;
    size_t stored = 0;
};
