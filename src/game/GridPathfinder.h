// First step of a path between two cells of a Level, for the enemies of the grid game. The search
// floods the node grid in row-major sweeps (at most 50), so it runs far along +x and +y in one sweep
// but only one cell per sweep along -x and -y. The Level owns its path finder and sizes it on every
// load; cells outside the grid, and missing cells of short rows, are never reached.
#pragma once

#include "engine/Math.h"

#include <vector>

struct Level;
struct LevelCell;

struct PathNode {
    bool reached = false;
    bool expanded = false;
    bool start = false;
    bool goal = false;
    PathNode* parent = nullptr;
    ivec2 cell;
};

// Decides which level cells a path may enter; the game passes a test that rejects walls.
using WalkableTest = bool (*)(const LevelCell* cell);

struct GridPathfinder {
    static constexpr int32_t max_sweeps = 50;

    Level* level = nullptr;
    std::vector<std::vector<PathNode>> nodes;
    ivec2 step;

    // Fits the node grid to the level's height x width and remembers the level.
    void resize(Level& level);

    // True when `to` is reached from `from` within the sweep limit; `step` then holds the first step
    // (0, 0 when from equals to). On false `step` keeps its value.
    bool find_first_step(ivec2 from, ivec2 to, WalkableTest walkable);

    // Marks the node at `cell` reached from `parent` when the cell is walkable, inside the grid and
    // not yet reached; true when it did.
    bool try_visit(PathNode* parent, ivec2 cell, WalkableTest walkable);
};
