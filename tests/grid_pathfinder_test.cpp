#include "game/GridPathfinder.h"
#include "game/Level.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

bool is_open(const LevelCell* cell)
{
    return cell->code != LEVEL_WALL;
}

std::vector<const LevelCell*> g_tested_cells;

bool record_and_test(const LevelCell* cell)
{
    g_tested_cells.push_back(cell);
    return is_open(cell);
}

void load_text(Level& level, const TempDir& dir, const std::string& text)
{
    dir.write("level1.txt", text);
    ASSERT_TRUE(level.load(1, dir.path));
}

std::string walls(int width)
{
    return std::string(width, '*') + "\n";
}

// A corridor along row 1 with walls above and below, `length` open cells long.
std::string corridor(int length)
{
    return walls(length + 2) + "*" + std::string(length, ' ') + "*\n" + walls(length + 2);
}

// Row 1 runs toward +x to column 58, then the path turns down to row 3 and comes back toward -x.
std::string hairpin()
{
    return walls(60) + "*" + std::string(58, ' ') + "*\n" + "*" + std::string(57, '*') + " *\n" + "*" +
           std::string(58, ' ') + "*\n" + walls(60);
}

} // namespace

TEST(GridPathfinder, FirstStepOfTheSearch)
{
    const ivec2 untouched{7, 7};
    struct Case {
        const char* name;
        std::string map;
        ivec2 from;
        ivec2 to;
        bool found;
        ivec2 step;
    };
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
    ASSERT_TRUE(level.pathfinder.find_first_step({6, 1}, {1, 1}, is_open));
    EXPECT_EQ(level.pathfinder.step, (ivec2{-1, 0}));
}

TEST(GridPathfinder, WalkableBorderCellsNeverReadOutsideTheGrid)
{
    // Every border cell is open and rows are ragged; the search floods all of them and must hand the
    // walkable test only real cells or the shared wall cell.
    TempDir dir;
    Level level;
    load_text(level, dir, "    \n \n     \n  *\n");
    const LevelCell* wall = &level.cell_at({-1, -1});
    g_tested_cells.clear();
    EXPECT_FALSE(level.pathfinder.find_first_step({0, 0}, {4, 3}, record_and_test));
    ASSERT_FALSE(g_tested_cells.empty());
    for (const LevelCell* cell : g_tested_cells) {
        bool inside = cell == wall;
        for (const std::vector<LevelCell>& row : level.rows)
            inside |= !row.empty() && cell >= row.data() && cell < row.data() + row.size();
        EXPECT_TRUE(inside);
    }
    EXPECT_TRUE(level.pathfinder.find_first_step({0, 0}, {4, 2}, is_open));
}

TEST(GridPathfinder, SearchBeforeAnyLevelFails)
{
    GridPathfinder pathfinder;
    EXPECT_FALSE(pathfinder.find_first_step({0, 0}, {1, 0}, is_open));
}

TEST(ShippedLevels, EnemyPathFinderLeadsFromStartToDoor)
{
    int32_t count = 0;
    for (int32_t number = 1;; number++) {
        Level level;
        if (!level.load(number))
            break;
        SCOPED_TRACE("level " + std::to_string(number));
        count++;
        ivec2 at = level.start;
        for (int32_t moves = 0; at != level.door && moves < level.width * level.height; moves++) {
            ASSERT_TRUE(level.pathfinder.find_first_step(at, level.door, is_open)) << at.x << "," << at.y;
            const ivec2 step = level.pathfinder.step;
            ASSERT_EQ(std::abs(step.x) + std::abs(step.y), 1);
            at = at + step;
            ASSERT_TRUE(is_open(&level.cell_at(at)));
        }
        EXPECT_EQ(at, level.door);
    }
    EXPECT_GE(count, 3);
}
