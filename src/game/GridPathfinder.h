// First step of a path between two cells of a Level, for the enemies of the grid game. The search
// behaves as a flood of the grid in row-major sweeps (at most 50): it runs far along +x and +y in one
// sweep but only one cell per sweep along -x and -y; the step returned is the first one of that flood's
// chain of first arrivals, worked out without running the sweeps. The Level owns its path finder and sizes it on every load; cells outside the grid, and
// missing cells of short rows, are never reached.
#pragma once

#include "engine/Math.h"

#include <cstdint>
#include <vector>

struct Level;
struct LevelCell;

// Decides which level cells a path may enter; the game passes a test that rejects walls.
using WalkableTest = bool (*)(const LevelCell* cell);

struct GridPathfinder {
    static constexpr int32_t max_sweeps = 50;

    Level* level = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    ivec2 step;

    // Fits the search storage to the level's height x width and remembers the level.
    void resize(Level& level);

    // True when `to` is reached from `from` within the sweep limit; `step` then holds the first step
    // (0, 0 when from equals to). On false `step` keeps its value.
    bool find_first_step(ivec2 from, ivec2 to, WalkableTest walkable);

private:
    // One bit per cell, row by row, `words` 64-bit words per row: the cells a path may enter, and for
    // each sweep the cells reached by its end.
    size_t words = 0;
    std::vector<uint64_t> open;
    std::vector<uint64_t> reached;
    // The goal's pocket as far as `goal_enclosed` has walked it.
    static constexpr size_t max_pocket = 32;
    std::vector<uint64_t> seen;
    std::vector<ivec2> pocket;

    uint64_t* reached_row(int32_t sweep, int32_t y) { return &reached[(static_cast<size_t>(sweep) * height + y) * words]; }
    bool reached_by(int32_t sweep, ivec2 cell) const;
    void mark_open_cells(ivec2 from, ivec2 to, WalkableTest walkable);
    // True when the goal lies in a small region of open cells that the start is not part of.
    bool goal_enclosed(ivec2 from, ivec2 to, WalkableTest walkable);
    // Returns whether the sweep reached a cell the one before it had not.
    bool run_sweep(int32_t sweep, ivec2 from);
    bool goal_reached(int32_t sweep, ivec2 to) const;
    ivec2 first_step(int32_t sweep, ivec2 from, ivec2 to) const;
};
