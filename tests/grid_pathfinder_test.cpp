/*
 * Checks GridPathfinder::find_first_step on hand-drawn maps, and against sweep_search, a reference
 * search, on random grids. Each map is written as text into a temporary directory and loaded as
 * level 1. A search reads cells only through the walkable test it is given. A successful search
 * leaves its first move in pathfinder.step, and several tests preset step to a sentinel so a
 * failing search is seen to leave it unchanged. Further tests cover which cells reach the walkable
 * test, a search with no level, and the shipped levels' routes from start to door.
 */
#include "game/GridPathfinder.h"
#include "game/Level.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

// The walkable test used by most searches: every cell code other than LEVEL_WALL counts as open.
bool is_open(const LevelCell* cell)
{
    return cell->code != LEVEL_WALL;
}

// Every cell pointer handed to record_and_test, in call order; the border test clears it before
// its search.
std::vector<const LevelCell*> g_tested_cells;

// Walkable test that records the cell it is asked about, then answers like is_open.
bool record_and_test(const LevelCell* cell)
{
    g_tested_cells.push_back(cell);
    return is_open(cell);
}

// Loads the map the same way as a real level: the text becomes level1.txt and level 1 is loaded
// from the directory.
void load_text(Level& level, const TempDir& dir, const std::string& text)
{
    dir.write("level1.txt", text);
    ASSERT_EQ(level.load(1, dir.path), LevelLoad::loaded);
}

std::string walls(int width)
{
    // One solid row of '*' wall characters, ended by a newline.
    return std::string(width, '*') + "\n";
}

// A corridor along row 1 with walls above and below, `length` open cells long.
std::string corridor(int length)
{
    // For example, corridor(4) is a 6-wide, 3-high map whose only open cells are x = 1 to 4 on row
    // 1.
    return walls(length + 2) + "*" + std::string(length, ' ') + "*\n" + walls(length + 2);
}

// Row 1 runs toward +x to column 58, then the path turns down to row 3 and comes back toward -x.
std::string hairpin()
{
    // Row 2 is wall except at x = 58, the single opening that joins row 1 to row 3; both long rows
    // are open from x = 1 to 58.
    return walls(60) + "*" + std::string(58, ' ') + "*\n" + "*" + std::string(57, '*') + " *\n" + "*" +
           std::string(58, ' ') + "*\n" + walls(60);
}

// The search in its direct form: up to 50 row-major sweeps over a node grid, each reached node trying
// its neighbours below, above, right and left until none is new, and the first step read back along
// the parents from the goal. The path finder must give exactly its answers.
struct SweepNode {
    bool reached = false;
    // Set once a round of visits from this node reaches no new neighbour, so later sweeps skip it.
    bool expanded = false;
    bool start = false;
    bool goal = false;
    // The node that first reached this one; following it from the goal leads back to the start.
    const SweepNode* parent = nullptr;
    ivec2 cell;
};

bool sweep_search(const Level& level, ivec2 from, ivec2 to, WalkableTest walkable, ivec2& step)
{
    // Bounds use the level's full width and height, so a cell past the end of a short row counts
    // as inside and reaches the walkable test through cell_at.
    const auto inside = [&](ivec2 c) { return c.x >= 0 && c.x < level.width && c.y >= 0 && c.y < level.height; };
    if (!inside(from) || !inside(to))
        return false;
    // When start equals goal the result is a zero step, given before any walkability check, so it
    // holds even on a wall.
    if (from == to) {
        step = {0, 0};
        return true;
    }
    // One node per cell in row-major order: index y * width + x.
    std::vector<SweepNode> nodes(static_cast<size_t>(level.width) * level.height);
    const auto node_at = [&](ivec2 c) -> SweepNode& { return nodes[c.y * level.width + c.x]; };
    for (int32_t y = 0; y < level.height; y++)
        for (int32_t x = 0; x < level.width; x++)
            node_at({x, y}).cell = {x, y};
    // The start is marked reached without a walkable check, so a start on a wall can still spread.
    // A goal is reached only through visit, so a goal on a wall never is.
    node_at(from).start = true;
    node_at(from).reached = true;
    node_at(to).goal = true;
    // Claims an open, unreached cell for the given parent; the first node to visit a cell keeps
    // it.
    const auto visit = [&](const SweepNode& parent, ivec2 c) {
        if (!inside(c) || !walkable(&level.cell_at(c)) || node_at(c).reached)
            return false;
        node_at(c).reached = true;
        node_at(c).parent = &parent;
        return true;
    };
    bool found = false;
    // A sweep that changes no node leaves the next sweep the same grid: every later one repeats it.
    bool changed = true;
    // Within a sweep, nodes are expanded in row-major order. Cells reached toward +x or +y are
    // therefore expanded later in the same sweep, while each move toward -x or -y waits one sweep.
    // In corridor(58) from x = 55, the goal x = 6 is found in sweep 49, the last of 50; x = 5
    // would need a 51st sweep.
    for (int32_t sweep = 0; sweep < GridPathfinder::max_sweeps && !found && changed; sweep++) {
        changed = false;
        for (SweepNode& node : nodes) {
            // The goal node is never expanded; it counts as found only when a sweep passes it
            // already reached.
            if (node.goal) {
                if (node.reached) {
                    found = true;
                    break;
                }
                continue;
            }
            if (!node.reached || node.expanded)
                continue;
            const ivec2 c = node.cell;
            // The order below, above, right, left decides which parent wins, and so the step. In "
            // \n    \n" from (0,0), (1,0) is expanded before (0,1) in row-major order and claims
            // (1,1), so the route to (3,1) begins with step (1, 0).
            bool visited = visit(node, {c.x, c.y + 1});
            visited |= visit(node, {c.x, c.y - 1});
            visited |= visit(node, {c.x + 1, c.y});
            visited |= visit(node, {c.x - 1, c.y});
            // A node that claimed a cell is tried again next sweep; only a round with no new cell
            // marks it done.
            if (!visited)
                node.expanded = true;
            // Examining any node counts as a change, so the loop stops early only when every
            // reached node is done.
            changed = true;
        }
    }
    if (!found)
        return false;
    // Because from differs from to, the goal has a parent chain. The walk stops at the node whose
    // parent is the start. If the goal's own parent is the start, step is to - from, as in
    // corridor(4) from (1,1) to (2,1), which gives (1, 0).
    const SweepNode* node = &node_at(to);
    while (!node->parent->start)
        node = node->parent;
    step = node->cell - from;
    return true;
}

// A grid of `width` x `height` cells with walls at random; some rows are cut short.
void random_grid(Level& level, std::mt19937& random, int32_t width, int32_t height, double wall_share)
{
    std::bernoulli_distribution wall(wall_share);
    std::bernoulli_distribution short_row(0.05);
    // Cut rows keep 0 to width - 1 cells, so each lacks at least its last cell and may be empty.
    std::uniform_int_distribution<int32_t> row_length(0, width - 1);
    // Cells start as default LevelCell values; only the drawn walls are changed.
    level.rows.assign(height, std::vector<LevelCell>(width));
    for (std::vector<LevelCell>& row : level.rows) {
        for (LevelCell& cell : row)
            if (wall(random))
                cell.code = LEVEL_WALL;
        if (short_row(random))
            row.resize(row_length(random));
    }
    // Width and height are the full grid size, whatever the cut rows leave.
    level.width = width;
    level.height = height;
    // Called after the grid is final, so the path finder is given these dimensions.
    level.pathfinder.resize(level);
}

} // namespace

TEST(GridPathfinder, FirstStepOfTheSearch)
{
    // Sentinel step; failing cases expect it back, which shows a failed search writes nothing.
    const ivec2 untouched{7, 7};
    struct Case {
        const char* name;
        std::string map;
        ivec2 from;
        ivec2 to;
        bool found;
        ivec2 step;
    };
    // The two -x corridor cases sit on either side of the 50-sweep limit. The hairpin covers its
    // +x leg and the turn down through x = 58 in one sweep, then needs 49 or 50 more sweeps back
    // along row 3.
    const Case cases[] = {
        {"goal two cells left", corridor(4), {3, 1}, {1, 1}, true, {-1, 0}},
        {"goal right", corridor(4), {1, 1}, {2, 1}, true, {1, 0}},
        {"goal above", "***\n* *\n* *\n***\n", {1, 2}, {1, 1}, true, {0, -1}},
        {"goal below", "***\n* *\n* *\n***\n", {1, 1}, {1, 2}, true, {0, 1}},
        {"goal on a wall", corridor(4), {1, 1}, {3, 0}, false, untouched},
        {"goal behind a wall", "*****\n* * *\n*****\n", {1, 1}, {3, 1}, false, untouched},
        {"start equals goal", corridor(4), {2, 1}, {2, 1}, true, {0, 0}},
        {"corridor toward -x, 49 cells", corridor(58), {55, 1}, {6, 1}, true, {-1, 0}},
        {"corridor toward -x, 50 cells", corridor(58), {55, 1}, {5, 1}, false, untouched},
        {"corridor toward +x, 57 cells", corridor(58), {1, 1}, {58, 1}, true, {1, 0}},
        {"+x leg in one sweep, then 49 toward -x", hairpin(), {1, 1}, {9, 3}, true, {1, 0}},
        {"+x leg in one sweep, then 50 toward -x", hairpin(), {1, 1}, {8, 3}, false, untouched},
        {"goal outside the grid", corridor(4), {1, 1}, {-1, 1}, false, untouched},
        {"start outside the grid", corridor(4), {1, 3}, {1, 1}, false, untouched},
        {"open border, gap row", " * \n   \n", {0, 0}, {2, 0}, true, {0, 1}},
        {"open border, missing cells are walls", " * \n\n   \n", {0, 0}, {2, 0}, false, untouched},
        {"goal on a missing cell of a short row", "  \n    \n", {0, 0}, {2, 0}, false, untouched},
        {"around the missing cells of a short row", "  \n    \n", {0, 0}, {3, 1}, true, {1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        Level level;
        load_text(level, dir, c.map);
        // Preset for every case, so a failing case cannot pass on a step left over from an earlier
        // search.
        level.pathfinder.step = untouched;
        EXPECT_EQ(level.pathfinder.find_first_step(c.from, c.to, is_open), c.found);
        EXPECT_EQ(level.pathfinder.step, c.step);
    }
}

TEST(GridPathfinder, ANewSearchForgetsThePreviousOne)
{
    TempDir dir;
    Level level;
    load_text(level, dir, corridor(6));
    ASSERT_TRUE(level.pathfinder.find_first_step({1, 1}, {6, 1}, is_open));
    EXPECT_EQ(level.pathfinder.step, (ivec2{1, 0}));
    // The reverse search must not reuse the reached marks or parents of the first one.
    ASSERT_TRUE(level.pathfinder.find_first_step({6, 1}, {1, 1}, is_open));
    EXPECT_EQ(level.pathfinder.step, (ivec2{-1, 0}));
}

TEST(GridPathfinder, WalkableBorderCellsNeverReadOutsideTheGrid)
{
    // Every border cell is open and rows are ragged; the search floods all of them and must hand the
    // walkable test only real cells or the shared wall cell.
    TempDir dir;
    Level level;
    // The rows hold 4, 1, 5 and 3 cells. The goal (4,3) lies past the end of the last row, so that
    // search floods everything and fails; (4,2) is a real cell, so the later search succeeds.
    load_text(level, dir, "    \n \n     \n  *\n");
    // cell_at outside the grid gives what this test treats as the one shared wall cell, and
    // recorded pointers may equal it.
    const LevelCell* wall = &level.cell_at({-1, -1});
    g_tested_cells.clear();
    EXPECT_FALSE(level.pathfinder.find_first_step({0, 0}, {4, 3}, record_and_test));
    ASSERT_FALSE(g_tested_cells.empty());
    for (const LevelCell* cell : g_tested_cells) {
        bool inside = cell == wall;
        // A pointer counts as inside if it lies within some row's storage; empty rows own no cells
        // and are skipped.
        for (const std::vector<LevelCell>& row : level.rows)
            inside |= !row.empty() && cell >= row.data() && cell < row.data() + row.size();
        EXPECT_TRUE(inside);
    }
    EXPECT_TRUE(level.pathfinder.find_first_step({0, 0}, {4, 2}, is_open));
}

TEST(GridPathfinder, SearchBeforeAnyLevelFails)
{
    // Default-constructed and never sized for a level.
    GridPathfinder pathfinder;
    EXPECT_FALSE(pathfinder.find_first_step({0, 0}, {1, 0}, is_open));
}

TEST(ShippedLevels, EnemyPathFinderLeadsFromStartToDoor)
{
    int32_t count = 0;
    // Loads levels 1, 2, and so on from the default location until one fails to load.
    for (int32_t number = 1;; number++) {
        Level level;
        if (level.load(number) != LevelLoad::loaded)
            break;
        SCOPED_TRACE("level " + std::to_string(number));
        count++;
        ivec2 at = level.start;
        // Moves are capped at width * height, so a route that cycles ends the loop instead of
        // hanging, and the check after the loop then fails.
        for (int32_t moves = 0; at != level.door && moves < level.width * level.height; moves++) {
            ASSERT_TRUE(level.pathfinder.find_first_step(at, level.door, is_open)) << at.x << "," << at.y;
            const ivec2 step = level.pathfinder.step;
            // Each first step must be a single move to one of the four neighbours.
            ASSERT_EQ(std::abs(step.x) + std::abs(step.y), 1);
            at = at + step;
            ASSERT_TRUE(is_open(&level.cell_at(at)));
        }
        EXPECT_EQ(at, level.door);
    }
    // At least three levels must have loaded.
    EXPECT_GE(count, 3);
}

TEST(GridPathfinder, SameAnswersAsTheSweepsOnRandomGrids)
{
    // Wide grids span two words a row; start and goal fall on walls as often as the grid has them.
    std::mt19937 random(20261213);
    std::uniform_int_distribution<int32_t> size(8, 100);
    std::uniform_real_distribution<double> wall_share(0.0, 0.4);
    // A sentinel far outside any grid, since no side is longer than 100 cells.
    const ivec2 untouched{1000, 1000};
    int32_t queries = 0;
    int32_t found = 0;
    // 400 grids with 60 queries each, 24000 queries in all.
    for (int32_t grid = 0; grid < 400; grid++) {
        Level level;
        const int32_t width = size(random);
        const int32_t height = size(random);
        random_grid(level, random, width, height, wall_share(random));
        std::uniform_int_distribution<int32_t> column(0, width - 1);
        std::uniform_int_distribution<int32_t> row(0, height - 1);
        for (int32_t q = 0; q < 60; q++, queries++) {
            const ivec2 from{column(random), row(random)};
            // Every tenth query has the start equal to the goal.
            const ivec2 to = q % 10 == 0 ? from : ivec2{column(random), row(random)};
            ivec2 expected_step = untouched;
            // Both searches start from the same sentinel, so on failure each must leave its step
            // untouched.
            const bool expected = sweep_search(level, from, to, is_open, expected_step);
            level.pathfinder.step = untouched;
            const bool got = level.pathfinder.find_first_step(from, to, is_open);
            found += expected;
            ASSERT_EQ(got, expected) << width << "x" << height << " grid " << grid << " from " << from.x << ","
                                     << from.y << " to " << to.x << "," << to.y;
            ASSERT_EQ(level.pathfinder.step, expected_step) << width << "x" << height << " grid " << grid;
        }
    }
    // Both outcomes are well represented, so neither path of the search goes untested.
    EXPECT_GT(found, queries / 5);
    EXPECT_LT(found, queries * 4 / 5);
}
