// A name map of at most 32 entries kept in place: a count, 32 names and 32 values. Shader define
// blocks and uniform-location caches are built on it. Names are `InlineString`s, so a literal name
// is held by address. A full map refuses further names (error log) instead of writing past its table.
#pragma once

#include "engine/InlineString.h"
#include "engine/Logger.h"

#include <cstdint>
#include <cstring>
#include <utility>

template <typename V>
struct FixedMap {
    static constexpr int32_t capacity = 32;

    int32_t count = 0;
    InlineString<32> keys[capacity];
    V values[capacity];

    std::pair<InlineString<32>*, V*> first() { return {keys, values}; }
    std::pair<InlineString<32>*, V*> last() { return {keys + count, values + count}; }
    V value_at(int32_t index) const { return values[index]; }
    V* value_address(int32_t index) { return &values[index]; }

    // Index of the live entry whose name has the same length and bytes as `name`, or -1.
    int32_t index_of(const char* name) const
    {
        const uint64_t length = std::strlen(name);
        for (int32_t i = 0; i < count; ++i) {
            const char* key = keys[i].data();
            if (keys[i].size == length && (key == name || std::memcmp(key, name, length) == 0))
                return i;
        }
        return -1;
    }

    bool contains(const char* name) const { return index_of(name) >= 0; }

    // Appends an entry without looking for the name. False (and an error log) when the map is full.
    bool insert(const char* name, const V& value)
    {
        if (count == capacity) {
            LOG_ERROR("Name map full ({} entries): \"{}\" not added", capacity, name);
            return false;
        }
        values[count] = value;
        keys[count].assign(name);
        count += 1;
        return true;
    }
};
