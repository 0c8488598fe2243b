// Fixed-capacity slot pools for the engine's long-lived objects, and generation-checked handles.
// One pool per element type, built on first use by `WAlloc<T, N>::instance()` and kept for the
// whole process. Freeing only marks a slot free and storage is never returned; the element stays as
// it was until its slot is taken again, when it is destroyed before the new one is built there.
// An element type declares `static constexpr int32_t pool_capacity` (its pool's N, which is how a
// `WHandle<T>` finds its pool) and the fields `generation` and `pool_slot`, written by the pool.
#pragma once

#include "engine/Logger.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <utility>
#include <vector>

template <typename T>
struct WHandle {
    int32_t generation = 0;
    T* element = nullptr;

    WHandle() = default;
    explicit WHandle(T* element) : generation(static_cast<int32_t>(element->generation)), element(element) {}
    WHandle(T* element, int32_t generation) : generation(generation), element(element) {}

    bool operator==(const WHandle&) const = default;

    // The element while its slot is in use and still holds the creation this handle was made
    // from; null otherwise.
    T* get() const;
};

template <typename T, int32_t N>
struct WAlloc {
    struct Allocation {
        T* element = nullptr;
        int32_t slot = -1;
    };

    T* storage;
    std::vector<int32_t> free_list;
    std::vector<int32_t> generations;
    uint8_t* used;
    uint8_t* built; // the slot holds an element, freed or not, that was never destroyed
    int32_t max_slot = -1;
    int32_t count = 0;
    bool logging = true;

    // Storage and the marks are never freed: elements may be reached until the process ends.
    WAlloc()
        : storage(static_cast<T*>(std::aligned_alloc(alignof(T), sizeof(T) * N))),
          generations(N, 0),
          used(static_cast<uint8_t*>(std::calloc(N, 1))),
          built(static_cast<uint8_t*>(std::calloc(N, 1)))
    {
        free_list.reserve(N);
    }
    WAlloc(const WAlloc&) = delete;
    WAlloc& operator=(const WAlloc&) = delete;

    static WAlloc* instance()
    {
        static_assert(T::pool_capacity == N, "an element type has one pool, of its pool_capacity");
        static WAlloc pool;
        return &pool;
    }

    // Constructs an element and stamps it with the slot's next generation. An empty handle when
    // the pool is full.
    template <typename... Args>
    WHandle<T> create(Args&&... args)
    {
        Allocation a = alloc(std::forward<Args>(args)...);
        if (!a.element)
            return {};
        generations[a.slot] += 1;
        a.element->generation = generations[a.slot];
        return WHandle<T>(a.element, generations[a.slot]);
    }

    // Constructs an element in the next free slot without touching the generation. The slot is
    // booked only after construction, so the element's constructor sees its own slot through
    // `peek_next_slot`. Null element and slot -1 when the pool is full.
    template <typename... Args>
    Allocation alloc(Args&&... args)
    {
        if (free_list.empty() && max_slot + 1 == N) {
            LOG_ERROR("Pool full ({} slots): element not created", N);
            return {};
        }
        const int32_t slot = peek_next_slot();
        count += 1;
        // What the slot's last element owned (names, shapes) would be lost under the new one.
        if (built[slot])
            std::destroy_at(storage + slot);
        T* element = new (storage + slot) T(std::forward<Args>(args)...);
        built[slot] = 1;
        if (!free_list.empty())
            free_list.pop_back();
        else
            max_slot += 1;
        element->pool_slot = slot;
        used[slot] = 1;
        if (logging) {
            LOG_INFO("Allocated slot {} ", slot);
            log_state();
        }
        return {element, slot};
    }

    // Marks the element's slot free. Releasing the top slot lowers the top by exactly one, even
    // when the slot below is already on the free list. A slot not in use is left alone.
    void free(T* element)
    {
        const int32_t slot = live_slot(element);
        if (slot < 0) {
            LOG_ERROR("Free ignored: the element is not in a slot in use");
            return;
        }
        if (slot == max_slot) {
            LOG_INFO("Deallocated max slot {} ", element->pool_slot);
            used[slot] = 0;
            max_slot -= 1;
        } else {
            LOG_INFO("Deallocated free slot {} ", slot);
            used[slot] = 0;
            free_list.push_back(slot);
        }
        count -= 1;
        log_state();
    }

    // Frees every slot at once. Generations are kept, so no handle taken before the clear
    // resolves to an element created after it.
    void clear()
    {
        for (int32_t slot = 0; slot <= max_slot; ++slot)
            used[slot] = 0;
        free_list.clear();
        max_slot = -1;
        count = 0;
    }

    int32_t slot_of(const T* element) const { return static_cast<int32_t>(element - storage); }

    int32_t peek_next_slot() const { return free_list.empty() ? max_slot + 1 : free_list.back(); }

    // The slot that `element` starts when that slot is in use, else -1 (also for addresses
    // outside this pool, which `slot_of` cannot tell apart).
    int32_t live_slot(const T* element) const
    {
        const auto address = reinterpret_cast<uintptr_t>(element);
        const auto begin = reinterpret_cast<uintptr_t>(storage);
        if (address < begin || address >= begin + sizeof(T) * N || (address - begin) % sizeof(T) != 0)
            return -1;
        const auto slot = static_cast<int32_t>((address - begin) / sizeof(T));
        return used[slot] ? slot : -1;
    }

    void log_state() const
    {
        if (logging)
            LOG_INFO("[max slot: {}][free slots: {}]", max_slot, free_list.size());
    }
};

template <typename T>
T* WHandle<T>::get() const
{
    if (WAlloc<T, T::pool_capacity>::instance()->live_slot(element) < 0)
        return nullptr;
    return static_cast<int32_t>(element->generation) == generation ? element : nullptr;
}
