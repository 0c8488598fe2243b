// A list that keeps its first N items in place and needs no allocation until it outgrows them.
// When item N+1 arrives, all items move to the spill list, which from then on holds every item;
// the in-place slots are read only while the count is at most N.
#pragma once

#include <cstdint>
#include <vector>

template <typename T, uint64_t N>
struct SmallVector {
    T items[N] = {};
    std::vector<T> spill;
    uint64_t count = 0;

    void append(const T& item)
    {
        if (count < N) {
            items[count] = item;
        } else {
            if (count == N)
                spill.insert(spill.end(), items, items + N);
            spill.push_back(item);
        }
        count += 1;
    }

    void clear()
    {
        spill.clear();
        count = 0;
    }

    T& operator[](uint64_t i) { return count <= N ? items[i] : spill[i]; }
    const T& operator[](uint64_t i) const { return count <= N ? items[i] : spill[i]; }
};
