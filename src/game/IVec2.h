// Integer 2D vector for the game's grid: a cell (x = column, y = row) or a unit step between cells.
// Plain data, passed by value.
#pragma once

#include <cstdint>

struct ivec2 {
    int32_t x = 0;
    int32_t y = 0;

    friend constexpr bool operator==(ivec2 a, ivec2 b) = default;
    friend constexpr ivec2 operator+(ivec2 a, ivec2 b) { return {a.x + b.x, a.y + b.y}; }
    friend constexpr ivec2 operator-(ivec2 a, ivec2 b) { return {a.x - b.x, a.y - b.y}; }
};
