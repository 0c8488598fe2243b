#include "engine/KeyIndex.h"

#include <algorithm>
#include <bit>

void KeyIndex::reset(size_t count)
{
    // At most half full, so a probe ends after a few slots.
    const size_t used = std::bit_ceil(std::max<size_t>(16, 2 * count));
    if (keys.size() < used) {
        keys.resize(used);
        values.resize(used);
    }
    std::fill_n(keys.begin(), used, 0);
    mask = used - 1;
    shift = 64 - std::countr_zero(used);
    stored = 0;
}

size_t KeyIndex::home(uint64_t key) const
{
    // Fibonacci hashing: the top bits of the product depend on every bit of the key.
    return static_cast<size_t>((key * 0x9E3779B97F4A7C15ull) >> shift);
}

KeyIndex::Found KeyIndex::find_or_insert(uint64_t key, uint32_t value)
{
    if (2 * (stored + 1) > mask + 1) {
        // More keys than `reset` was told of: start again in a table twice the size.
        std::vector<uint64_t> old_keys(keys.begin(), keys.begin() + static_cast<std::ptrdiff_t>(mask + 1));
        std::vector<uint32_t> old_values(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(mask + 1));
        reset(mask + 1);
        for (size_t i = 0; i < old_keys.size(); ++i)
            if (old_keys[i] != 0)
                find_or_insert(old_keys[i], old_values[i]);
    }
    for (size_t i = home(key);; i = (i + 1) & mask) {
        if (keys[i] == key)
            return {values[i], false};
        if (keys[i] == 0) {
            keys[i] = key;
            values[i] = value;
            stored += 1;
            return {value, true};
        }
    }
}

bool KeyIndex::contains(uint64_t key) const
{
    if (keys.empty())
        return false;
    for (size_t i = home(key);; i = (i + 1) & mask) {
        if (keys[i] == key)
            return true;
        if (keys[i] == 0)
            return false;
    }
}
