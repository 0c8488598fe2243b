#pragma once
// Sums and products of numbers read from a model file, which may be anything up to 2^64 - 1. Each
// gives nothing where the exact result does not fit in 64 bits, so no size, count or offset is ever
// taken from a wrapped value. Both readers of a model file (the container and the decoder) use them.

#include <cstdint>
#include <optional>

inline std::optional<uint64_t> checked_add(uint64_t a, uint64_t b)
{
    uint64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum))
        return std::nullopt;
    return sum;
}

inline std::optional<uint64_t> checked_mul(uint64_t a, uint64_t b)
{
    uint64_t product = 0;
    if (__builtin_mul_overflow(a, b, &product))
        return std::nullopt;
    return product;
}

// Whether `length` bytes from `offset` lie inside `limit` bytes, without the sum wrapping.
inline bool range_fits(uint64_t offset, uint64_t length, uint64_t limit)
{
    return offset <= limit && length <= limit - offset;
}

// The bytes from the start of the first of `count` elements of `element` bytes each, each starting
// `stride` bytes after the one before, to the end of the last: 0 for none, nothing past 64 bits.
inline std::optional<uint64_t> strided_bytes(uint64_t count, uint64_t stride, uint64_t element)
{
    if (count == 0)
        return 0;
    const std::optional<uint64_t> last = checked_mul(count - 1, stride);
    return last ? checked_add(*last, element) : std::nullopt;
}
