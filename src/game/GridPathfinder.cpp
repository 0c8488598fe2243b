#include "game/GridPathfinder.h"

#include "engine/Logger.h"
#include "game/Level.h"

#include <algorithm>

// The flood is kept as bit sets rather than as a node grid swept cell by cell. A cell is first examined
// in the sweep that is the least number of moves toward -x or -y over all paths from the start (moves
// toward +x or +y are taken within a sweep, since the scan comes to their cell later), so the sweeps
// are computed a row at a time: a row takes what the previous sweep reached in it, its left shift and
// the row below, plus what this sweep reached in the row above, and then floods toward +x through its
// open runs. The goal never floods onward: the scan ends on it, and it is left out of the open cells.

namespace {

constexpr uint64_t bit(int32_t x)
{
    return uint64_t{1} << (x % 64);
}

} // namespace

void GridPathfinder::resize(Level& owner)
{
    level = &owner;
    width = owner.width;
    height = owner.height;
    words = (static_cast<size_t>(width) + 63) / 64;
    open.assign(static_cast<size_t>(height) * words, 0);
    seen.assign(open.size(), 0);
    pocket.reserve(max_pocket);
    reached.assign(static_cast<size_t>(max_sweeps) * height * words, 0);
}

bool GridPathfinder::reached_by(int32_t sweep, ivec2 cell) const
{
    if (cell.x < 0 || cell.x >= width || cell.y < 0 || cell.y >= height)
        return false;
    return reached[(static_cast<size_t>(sweep) * height + cell.y) * words + cell.x / 64] & bit(cell.x);
}

void GridPathfinder::mark_open_cells(ivec2 from, ivec2 to, WalkableTest walkable)
{
    // Cells past the end of a short row all read as the level's one wall cell.
    const bool past_row_open = walkable(&level->cell_at({-1, -1}));
    for (int32_t y = 0; y < height; y++) {
        const LevelCell* cells = nullptr;
        int32_t length = 0;
        if (y < static_cast<int32_t>(level->rows.size())) {
            cells = level->rows[y].data();
            length = std::min(width, static_cast<int32_t>(level->rows[y].size()));
        }
        uint64_t* row = &open[y * words];
        std::fill(row, row + words, 0);
        for (int32_t x = 0; x < width; x++)
            if (x < length ? walkable(&cells[x]) : past_row_open)
                row[x / 64] |= bit(x);
    }
    // The start floods even when the test rejects its own cell; the goal is entered but never left.
    open[from.y * words + from.x / 64] |= bit(from.x);
    open[to.y * words + to.x / 64] &= ~bit(to.x);
}

bool GridPathfinder::goal_enclosed(ivec2 from, ivec2 to, WalkableTest walkable)
{
    // A goal in a small walled pocket is common on a random grid and would otherwise cost sweeps until
    // the flood stops growing. Walk the pocket from the goal, up to a bound, before anything else.
    std::fill(seen.begin(), seen.end(), 0);
    pocket.clear();
    pocket.push_back(to);
    seen[to.y * words + to.x / 64] |= bit(to.x);
    for (size_t i = 0; i < pocket.size(); i++) {
        const ivec2 at = pocket[i];
        for (ivec2 next : {ivec2{at.x, at.y + 1}, ivec2{at.x, at.y - 1}, ivec2{at.x + 1, at.y}, ivec2{at.x - 1, at.y}}) {
            if (next.x < 0 || next.x >= width || next.y < 0 || next.y >= height)
                continue;
            if (next == from)
                return false;
            const size_t word = next.y * words + next.x / 64;
            if ((seen[word] & bit(next.x)) || !walkable(&level->cell_at(next)))
                continue;
            if (pocket.size() == max_pocket)
                return false;
            seen[word] |= bit(next.x);
            pocket.push_back(next);
        }
    }
    return true;
}

bool GridPathfinder::run_sweep(int32_t sweep, ivec2 from)
{
    bool changed = sweep == 0;
    for (int32_t y = 0; y < height; y++) {
        const uint64_t* before = sweep > 0 ? reached_row(sweep - 1, y) : nullptr;
        const uint64_t* below = sweep > 0 && y + 1 < height ? reached_row(sweep - 1, y + 1) : nullptr;
        const uint64_t* above = y > 0 ? reached_row(sweep, y - 1) : nullptr;
        const uint64_t* mask = &open[y * words];
        uint64_t* row = reached_row(sweep, y);
        uint64_t carry = 0;
        for (size_t k = 0; k < words; k++) {
            uint64_t seed = 0;
            if (before)
                seed = before[k] | before[k] >> 1 | (k + 1 < words ? before[k + 1] << 63 : 0);
            else if (y == from.y && static_cast<size_t>(from.x / 64) == k)
                seed = bit(from.x);
            if (below)
                seed |= below[k];
            if (above)
                seed |= above[k];
            const uint64_t m = mask[k];
            seed &= m;
            // Adding the seeds to the open run mask carries from each seed to the end of its run; the
            // carry out of a word continues the run in the next one.
            const uint64_t partial = m + seed;
            const uint64_t sum = partial + carry;
            carry = (partial < m) | (sum < partial);
            row[k] = ((sum ^ m ^ seed) & m) | seed;
            if (before)
                changed |= row[k] != before[k];
        }
    }
    return changed;
}

bool GridPathfinder::goal_reached(int32_t sweep, ivec2 to) const
{
    // A neighbour before the goal in scan order reaches it in its own sweep, one after it in the next.
    if (reached_by(sweep, {to.x - 1, to.y}) || reached_by(sweep, {to.x, to.y - 1}))
        return true;
    return sweep > 0 && (reached_by(sweep - 1, {to.x + 1, to.y}) || reached_by(sweep - 1, {to.x, to.y + 1}));
}

ivec2 GridPathfinder::first_step(int32_t sweep, ivec2 from, ivec2 to) const
{
    // A cell's parent is the neighbour examined first: the earliest sweep, then the earliest scan
    // position. Neighbours after the cell in scan order (right, below) can reach it from the sweep
    // before; those before it (above, left) only from its own sweep.
    ivec2 cell = to;
    for (;;) {
        struct Candidate {
            ivec2 cell;
            int32_t sweep;
        };
        const Candidate candidates[] = {
            {{cell.x + 1, cell.y}, sweep - 1},
            {{cell.x, cell.y + 1}, sweep - 1},
            {{cell.x, cell.y - 1}, sweep},
            {{cell.x - 1, cell.y}, sweep},
        };
        for (const Candidate& c : candidates) {
            if (c.sweep < 0 || !reached_by(c.sweep, c.cell))
                continue;
            if (c.cell == from)
                return cell - from;
            cell = c.cell;
            sweep = c.sweep;
            break;
        }
    }
}

bool GridPathfinder::find_first_step(ivec2 from, ivec2 to, WalkableTest walkable)
{
    const auto inside = [this](ivec2 c) { return c.x >= 0 && c.x < width && c.y >= 0 && c.y < height; };
    if (!inside(from) || !inside(to)) {
        LOG_WARN("Path search from ({}, {}) to ({}, {}) leaves the {} x {} grid", from.x, from.y, to.x, to.y,
                 width, height);
        return false;
    }
    if (from == to) {
        step = {0, 0};
        return true;
    }
    if (!walkable(&level->cell_at(to)))
        return false; // walls are never reached
    if (goal_enclosed(from, to, walkable))
        return false;
    mark_open_cells(from, to, walkable);
    for (int32_t sweep = 0; sweep < max_sweeps; sweep++) {
        const bool changed = run_sweep(sweep, from);
        if (goal_reached(sweep, to)) {
            step = first_step(sweep, from, to);
            return true;
        }
        if (!changed)
            return false; // every later sweep would repeat this one
    }
    return false;
}
