/*
 * Checks Level::load against level files written into a temporary folder: how each character
 * becomes a cell, start, door or torch, how line ends, byte-order marks and ragged rows shape the
 * grid, which limits and file kinds make a load fail, and that the shipped levels keep their
 * layout rules. A Level can be loaded more than once, and a later load keeps the start and door of
 * an earlier one when its own text has none. After a load the tests check that the level's
 * pathfinder points back at it and has its size.
 */
#include "game/Level.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Lists each row's cell count so that ragged grids, such as {1, 0, 1} for "o\n\nD\n", are compared
// whole, empty rows included.
std::vector<size_t> row_lengths(const Level& level)
{
    std::vector<size_t> lengths;
    for (const std::vector<LevelCell>& row : level.rows)
        lengths.push_back(row.size());
    return lengths;
}

// A load that succeeds or fails must leave the pathfinder pointing at this level with the level's
// own width and height.
void expect_pathfinder_fits(Level& level)
{
    EXPECT_EQ(level.pathfinder.level, &level);
    EXPECT_EQ(level.pathfinder.width, level.width);
    EXPECT_EQ(level.pathfinder.height, level.height);
}

} // namespace

TEST(Level, LoadTurnsEveryCharacterIntoItsCell)
{
    TempDir dir;
    dir.write("level1.txt", "*****\n"
                            "*oBt*\n"
                            "*HPV*\n"
                            "*t.D*\n"
                            "*****\n");
    Level level;
    ASSERT_EQ(level.load(1, dir.path), LevelLoad::loaded);

    EXPECT_EQ(level.width, 5);
    EXPECT_EQ(level.height, 5);
    EXPECT_FALSE(level.no_more_levels);
    // The 'o' at column 1 of row 1 gives the start, and its cell reads back as floor (' ') below.
    EXPECT_EQ(level.start, (ivec2{1, 1}));
    EXPECT_EQ(level.door, (ivec2{3, 3}));
    // Torches are listed in reading order, row by row: the 't' at x 3 of row 1 comes before the
    // one at x 1 of row 3.
    EXPECT_EQ(level.torches, (std::vector<ivec2>{{3, 1}, {1, 3}}));
    struct Expected {
        ivec2 at;
        int32_t code;
        uint8_t subtype;
    };
    // Enemy letters H, P and V load with code 'B' and keep their letter in subtype, and 'B' itself
    // gets subtype 'B'. Start and torch cells read back as ' ', while walls, floor '.' and the
    // door keep their character.
    const Expected cells[] = {
        {{0, 0}, '*', 0}, {{1, 1}, ' ', 0}, {{2, 1}, 'B', 'B'}, {{3, 1}, ' ', 0}, {{1, 2}, 'B', 'H'},
        {{2, 2}, 'B', 'P'}, {{3, 2}, 'B', 'V'}, {{1, 3}, ' ', 0}, {{2, 3}, '.', 0}, {{3, 3}, 'D', 0},
    };
    for (const Expected& e : cells) {
        const LevelCell& cell = level.rows[e.at.y][e.at.x];
        EXPECT_EQ(cell.code, e.code) << e.at.x << "," << e.at.y;
        // Subtype is compared only for enemy cells.
        if (e.code == LEVEL_ENEMY) {
            EXPECT_EQ(cell.subtype, e.subtype) << e.at.x << "," << e.at.y;
        }
    }
    expect_pathfinder_fits(level);
}

TEST(Level, LoadOverAPreviousLevel)
{
    // The previous level has its start at (2, 0) and its door at (1, 1).
    const std::string previous = "  o\n D \n";
    struct Case {
        const char* name;
        std::string text;
        int32_t width;
        int32_t height;
        std::vector<size_t> rows;
        ivec2 start;
        ivec2 door;
    };
    // Each case loads level 1 and then level 2 into the same Level. For example, "ab\n o D" has
    // rows of 2 and 4 cells, which gives width 4, with start (1, 1) and door (3, 1) both taken
    // from the second row.
    const Case cases[] = {
        {"two starts and two doors: the last wins", "o o\nD D\n", 3, 2, {3, 3}, {2, 0}, {2, 1}},
        {"no start or door keeps the previous ones", "***\n* *\n", 3, 2, {3, 3}, {2, 0}, {1, 1}},
        {"CRLF line ends are no cells", "o \r\n D\r\n", 2, 2, {2, 2}, {0, 0}, {1, 1}},
        {"an empty line is a row without cells", "o\n\nD\n", 1, 3, {1, 0, 1}, {0, 0}, {0, 2}},
        {"an empty file has no rows", "", 0, 0, {}, {2, 0}, {1, 1}},
        {"a last line without newline still counts", "ab\n o D", 4, 2, {2, 4}, {1, 1}, {3, 1}},
        {"the longest row sets the width", "*\n*****\n**\n", 5, 3, {1, 5, 2}, {2, 0}, {1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        dir.write("level1.txt", previous);
        dir.write("level2.txt", c.text);
        Level level;
        // Level 1 sets start (2, 0) and door (1, 1), which the cases without 'o' or 'D' expect to
        // find kept.
        ASSERT_EQ(level.load(1, dir.path), LevelLoad::loaded);
        ASSERT_EQ(level.load(2, dir.path), LevelLoad::loaded);
        EXPECT_EQ(level.width, c.width);
        EXPECT_EQ(level.height, c.height);
        EXPECT_EQ(row_lengths(level), c.rows);
        EXPECT_EQ(level.start, c.start);
        EXPECT_EQ(level.door, c.door);
        EXPECT_TRUE(level.torches.empty());
        expect_pathfinder_fits(level);
    }
}

// Editors save a level with LF, CRLF or CR line ends, some with a byte-order mark first, some without
// a line end after the last row: every way gives the same grid.
TEST(Level, SameLevelSavedEachWayGivesTheSameGrid)
{
    // Rows 3 and 4 hold one cell and none, so the grid stays ragged for every kind of line end. A
    // lone CR must end a line, and a CR before LF must not become a cell.
    const std::vector<std::string> lines = {"******", "*o B *", "*t  D*", "*", "", "******"};
    struct Saved {
        const char* name;
        const char* line_end;
        bool mark;
        bool last_line_end;
    };
    const Saved ways[] = {
        {"LF", "\n", false, true},          {"CRLF", "\r\n", false, true},
        {"CR", "\r", false, true},          {"LF after a byte-order mark", "\n", true, true},
        {"CRLF after a byte-order mark", "\r\n", true, true}, {"CR after a byte-order mark", "\r", true, true},
        {"CRLF without the last line end", "\r\n", false, false},
        {"CR without the last line end", "\r", true, false},
    };
    for (const Saved& way : ways) {
        SCOPED_TRACE(way.name);
        std::string text = way.mark ? "\xEF\xBB\xBF" : "";
        for (size_t i = 0; i < lines.size(); i++)
            text += lines[i] + (i + 1 < lines.size() || way.last_line_end ? way.line_end : "");
        TempDir dir;
        dir.write("level1.txt", text);
        Level level;
        ASSERT_EQ(level.load(1, dir.path), LevelLoad::loaded);
        EXPECT_EQ(level.width, 6);
        EXPECT_EQ(level.height, 6);
        EXPECT_EQ(row_lengths(level), (std::vector<size_t>{6, 6, 6, 1, 0, 6}));
        // Bounded by both sizes, so a wrong row count is reported by the checks above rather than
        // by indexing past the rows.
        for (size_t y = 0; y < std::min(lines.size(), level.rows.size()); y++) {
            std::string codes;
            for (const LevelCell& cell : level.rows[y])
                codes += static_cast<char>(cell.code);
            // Start and torch read back as floor, so rows 1 and 2 differ from their text. The
            // other rows must match byte for byte, which also shows that the byte-order mark did
            // not become cells of row 0.
            EXPECT_EQ(codes, y == 1 ? "*  B *" : y == 2 ? "*   D*" : lines[y]) << "row " << y;
        }
        EXPECT_EQ(level.cell_at({3, 1}).subtype, 'B');
        EXPECT_EQ(level.start, (ivec2{1, 1}));
        EXPECT_EQ(level.door, (ivec2{4, 2}));
        EXPECT_EQ(level.torches, (std::vector<ivec2>{{1, 2}}));
        expect_pathfinder_fits(level);
    }
}

TEST(Level, PrintsWidthAndHeight)
{
    TempDir dir;
    std::string text;
    // Nine rows of 7 cells, except the fifth with 12: the printed width is the longest row's and
    // the height is the row count.
    for (int y = 0; y < 9; y++)
        text += (y == 4 ? std::string(12, '*') : std::string(7, '*')) + "\n";
    dir.write("level1.txt", text);
    Level level;
    testing::internal::CaptureStdout();
    level.load(1, dir.path);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Width: 12\nHeight: 9\n");
}

TEST(Level, EnemyMaskAcceptsExactlyBHPV)
{
    // Every byte from 1 to 255 except LF and CR, in a single row without a line end. NUL is left
    // out because it makes a file fail as not text.
    std::string row;
    for (int ch = 1; ch < 256; ch++)
        if (ch != '\n' && ch != '\r')
            row += static_cast<char>(ch);
    TempDir dir;
    dir.write("level1.txt", row);
    Level level;
    ASSERT_EQ(level.load(1, dir.path), LevelLoad::loaded);
    ASSERT_EQ(level.rows.at(0).size(), row.size());

    std::string enemies;
    for (size_t x = 0; x < row.size(); x++) {
        const unsigned char ch = static_cast<unsigned char>(row[x]);
        const LevelCell& cell = level.rows[0][x];
        if (cell.code == LEVEL_ENEMY) {
            enemies += static_cast<char>(cell.subtype);
            continue;
        }
        // 'o' and 't' become floor, and any other byte that is not an enemy letter keeps its
        // value, bytes above 127 included, since ch is unsigned.
        const int32_t expected = (ch == 'o' || ch == 't') ? ' ' : ch;
        EXPECT_EQ(cell.code, expected) << "byte " << int(ch);
    }
    // Bytes are visited in ascending order, so exactly these four letters must come out as B, H,
    // P, V.
    EXPECT_EQ(enemies, "BHPV");
}

TEST(Level, FileNameIsTheNumberInDecimal)
{
    struct Case {
        int32_t number;
        const char* file;
    };
    // Negative and zero numbers are written as plain decimal, minus sign included.
    const Case cases[] = {{1, "level1.txt"}, {10, "level10.txt"}, {-3, "level-3.txt"}, {0, "level0.txt"}};
    for (const Case& c : cases) {
        TempDir dir;
        dir.write(c.file, "ok\n");
        // The decoy level010.txt holds a 5-cell row, so width 2 shows that level 10 was read from
        // level10.txt and not from a zero-padded name.
        dir.write("level010.txt", "wrong\n");
        Level level;
        EXPECT_EQ(level.load(c.number, dir.path), LevelLoad::loaded) << c.file;
        EXPECT_EQ(level.width, 2) << c.file;
    }
}

namespace {

// A rectangular level of `width` x `height` cells, walled in, with its start in the corner inside.
std::string grid_of(int32_t width, int32_t height, const char* line_end = "\n")
{
    std::string text;
    for (int32_t y = 0; y < height; y++) {
        std::string row(width, ' ');
        // Every row gets side walls, and the top and bottom rows are then made all wall.
        row.front() = row.back() = '*';
        if (y == 0 || y == height - 1)
            row.assign(width, '*');
        if (y == 1)
            row[1] = 'o';
        // The last row also ends with line_end, so a CR-only grid holds no LF at all.
        text += row + line_end;
    }
    return text;
}

// "o D" and a line end in UTF-16, little-endian, after its byte-order mark.
std::string utf16_level()
{
    std::string text = "\xFF\xFE";
    // Each character is followed by a zero byte, so the first line already holds a NUL.
    for (char ch : std::string("o D\r\n"))
        text += std::string{ch, '\0'};
    return text;
}

} // namespace

// A missing file ends the sequence without a word; a refused one ends it too, with one line on standard
// error naming the file and why. Either leaves the level as it was.
TEST(Level, FailedLoadEndsTheSequenceAndKeepsTheLevel)
{
    struct Case {
        const char* name;
        std::string level2;                              // unused when `place` makes the file
        void (*place)(const std::filesystem::path& at); // makes something else than a file of `level2`
        int64_t room;
        LevelLoad result;
        const char* reason; // in the line on standard error; null: nothing is printed
    };
    // Seven objects: walls, the four enemy letters, a door and a torch; start, floor and line ends are none.
    const char* seven_objects = "*HPVBo\r\nDt. \r\n";
    // Leaves level2.txt absent: this is the case that gives missing and prints nothing.
    const auto no_file = [](const std::filesystem::path&) {};
    const auto folder = [](const std::filesystem::path& at) { std::filesystem::create_directory(at); };
    const auto fifo = [](const std::filesystem::path& at) { ASSERT_EQ(mkfifo(at.c_str(), 0600), 0); };
    // A symlink to a device must fail as "not a regular file", so the type is judged on what the
    // link points to. The read_error link below reaches a regular file instead.
    const auto device = [](const std::filesystem::path& at) { std::filesystem::create_symlink("/dev/zero", at); };
    // A regular file whose reads fail, as a file's do on a failing disk.
    const auto read_error = [](const std::filesystem::path& at) {
        std::filesystem::create_symlink("/proc/self/mem", at);
    };
    // One past each limit. The reasons below give both limits as 256.
    const int32_t wide = max_level_width + 1;
    const int32_t tall = max_level_height + 1;
    // room caps the object count: seven objects in a room of 6 fail with " 6 " in the reason,
    // while a room of 7 loads in the next test. The lone 65,536-cell line must be reported against
    // max_level_width.
    const Case cases[] = {
        {"no file", "", no_file, 100, LevelLoad::missing, nullptr},
        {"one object too many", seven_objects, nullptr, 6, LevelLoad::too_many_objects, " 6 "},
        {"a line past the width limit", grid_of(wide, 3), nullptr, INT64_MAX, LevelLoad::too_large,
         "line 1 has more than 256 cells, past the limit of max_level_width"},
        {"a line past the width limit after rows within it", grid_of(8, 4) + std::string(wide, ' ') + "\n",
         nullptr, INT64_MAX, LevelLoad::too_large, "line 5 has more than 256 cells"},
        {"one line of 65,536 cells, then 65,535 empty ones", std::string(65536, ' ') + std::string(65535, '\n'),
         nullptr, INT64_MAX, LevelLoad::too_large, "max_level_width"},
        {"lines past the height limit", grid_of(3, tall), nullptr, INT64_MAX, LevelLoad::too_large,
         "more than 256 lines, past the limit of max_level_height"},
        {"empty lines past the height limit", "o D" + std::string(tall, '\n'), nullptr, INT64_MAX,
         LevelLoad::too_large, "max_level_height"},
        {"CR line ends past the height limit", grid_of(3, tall, "\r"), nullptr, INT64_MAX, LevelLoad::too_large,
         "max_level_height"},
        {"a NUL byte", std::string("o D\n* \0*\n", 9), nullptr, INT64_MAX, LevelLoad::not_text,
         "line 2 holds a NUL byte"},
        {"UTF-16", utf16_level(), nullptr, INT64_MAX, LevelLoad::not_text, "line 1 holds a NUL byte"},
        {"a folder", "", folder, INT64_MAX, LevelLoad::unreadable, "not a regular file"},
        {"a FIFO, which would block the game", "", fifo, INT64_MAX, LevelLoad::unreadable, "not a regular file"},
        {"a device, which never ends", "", device, INT64_MAX, LevelLoad::unreadable, "not a regular file"},
        {"a read error", "", read_error, INT64_MAX, LevelLoad::unreadable, "reading it failed after 0 lines"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        // Level 1 is 4 by 4, with start (1, 1), torch (2, 1) and door (1, 2), and each failed load
        // of level 2 must leave exactly this.
        dir.write("level1.txt", "****\n*ot*\n*D *\n****\n");
        if (c.place)
            c.place(dir.path / "level2.txt");
        else
            dir.write("level2.txt", c.level2);
        // Loaded after the failure to show that the same Level still loads.
        dir.write("level3.txt", "o D\n");
        Level level;
        ASSERT_EQ(level.load(1, dir.path), LevelLoad::loaded);
        const std::vector<size_t> rows = row_lengths(level);

        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        // The third argument is the room; the other cases pass INT64_MAX so that only their own
        // fault can fail them.
        const LevelLoad result = level.load(2, dir.path, c.room);
        const std::string error = testing::internal::GetCapturedStderr();
        // A failed load prints nothing on standard output, not even the Width and Height lines.
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_EQ(result, c.result);
        if (c.reason) {
            // Exactly one line, ending in a newline, that names the full path and holds the case's
            // reason.
            EXPECT_EQ(std::count(error.begin(), error.end(), '\n'), 1) << error;
            EXPECT_EQ(error.back(), '\n');
            EXPECT_NE(error.find((dir.path / "level2.txt").string()), std::string::npos) << error;
            EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        } else {
            EXPECT_EQ(error, "");
        }
        // Every failure, a missing file included, marks the end of the levels.
        EXPECT_TRUE(level.no_more_levels);
        EXPECT_EQ(level.width, 4);
        EXPECT_EQ(level.height, 4);
        EXPECT_EQ(row_lengths(level), rows);
        EXPECT_EQ(level.cell_at({1, 1}).code, ' ');
        EXPECT_EQ(level.start, (ivec2{1, 1}));
        EXPECT_EQ(level.door, (ivec2{1, 2}));
        EXPECT_EQ(level.torches, (std::vector<ivec2>{{2, 1}}));
        expect_pathfinder_fits(level);

        ASSERT_EQ(level.load(3, dir.path), LevelLoad::loaded);
        // The flag set by the failure stays set even though level 3 loads.
        EXPECT_TRUE(level.no_more_levels);
        EXPECT_EQ(level.width, 3);
        EXPECT_EQ(level.height, 1);
        EXPECT_EQ(level.door, (ivec2{2, 0}));
        expect_pathfinder_fits(level);
    }
}

// What is just within each limit loads: the same seven objects in a room of seven, and the largest
// grid with the longest line ends and a byte-order mark.
TEST(Level, LevelsWithinTheLimitsLoad)
{
    struct Case {
        const char* name;
        std::string text;
        int64_t room;
        int32_t width;
        int32_t height;
    };
    // The largest grid adds a byte-order mark and two-byte CRLF ends, so neither may count toward
    // the width or height limit.
    const Case cases[] = {
        {"seven objects in a room of seven", "*HPVBo\r\nDt. \r\n", 7, 6, 2},
        {"the largest grid", "\xEF\xBB\xBF" + grid_of(max_level_width, max_level_height, "\r\n"), INT64_MAX,
         max_level_width, max_level_height},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        dir.write("level1.txt", c.text);
        Level level;
        testing::internal::CaptureStderr();
        EXPECT_EQ(level.load(1, dir.path, c.room), LevelLoad::loaded);
        // Staying within the limits prints nothing on standard error.
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_FALSE(level.no_more_levels);
        EXPECT_EQ(level.width, c.width);
        EXPECT_EQ(level.height, c.height);
        expect_pathfinder_fits(level);
    }
}

TEST(Level, CellsOutsideTheGridOrPastAShortRowReadAsWalls)
{
    TempDir dir;
    // Row 1 is a single floor cell, so x 1 to 3 of that row lie past its end.
    dir.write("level1.txt", "o  D\n \n");
    Level level;
    ASSERT_EQ(level.load(1, dir.path), LevelLoad::loaded);
    ASSERT_EQ(level.width, 4);
    // Negative coordinates, x at width, y at height and cells past the short row all read as
    // LEVEL_WALL instead of failing.
    for (ivec2 at : {ivec2{-1, 0}, ivec2{0, -1}, ivec2{4, 0}, ivec2{0, 2}, ivec2{1, 1}, ivec2{3, 1}})
        EXPECT_EQ(level.cell_at(at).code, LEVEL_WALL) << at.x << "," << at.y;
    EXPECT_EQ(level.cell_at({0, 1}).code, ' ');
    EXPECT_EQ(level.cell_at({3, 0}).code, LEVEL_DOOR);
}

TEST(ShippedLevels, AreRectangularWalledInAndComplete)
{
    int32_t count = 0;
    // Loads from the default folder level by level until one fails, so the first gap ends the
    // count.
    for (int32_t number = 1;; number++) {
        // A fresh level each time, so that a file without start or door cannot borrow them.
        Level level;
        if (level.load(number) != LevelLoad::loaded)
            break;
        SCOPED_TRACE("level " + std::to_string(number));
        count++;
        int doors = 0;
        std::string enemies;
        for (int32_t y = 0; y < level.height; y++) {
            const std::vector<LevelCell>& row = level.rows[y];
            // Each row must be exactly width cells long, so the grid is rectangular.
            ASSERT_EQ(row.size(), static_cast<size_t>(level.width)) << "row " << y;
            for (int32_t x = 0; x < level.width; x++) {
                const bool border = x == 0 || y == 0 || x == level.width - 1 || y == level.height - 1;
                if (border) {
                    EXPECT_EQ(row[x].code, LEVEL_WALL) << x << "," << y;
                }
                // Collects each enemy kind once, and the sort below makes the order of discovery
                // irrelevant.
                if (row[x].code == LEVEL_ENEMY && enemies.find(char(row[x].subtype)) == std::string::npos)
                    enemies += char(row[x].subtype);
                doors += row[x].code == LEVEL_DOOR;
            }
        }
        std::sort(enemies.begin(), enemies.end());
        EXPECT_EQ(enemies, "BHPV");
        EXPECT_EQ(doors, 1);
        // door and start must point at cells of the right kind, and the start's cell reads back as
        // floor.
        EXPECT_EQ(level.cell_at(level.door).code, LEVEL_DOOR);
        EXPECT_EQ(level.cell_at(level.start).code, ' ');
        EXPECT_GE(level.torches.size(), 1u);
        EXPECT_LE(level.torches.size(), 8u);
    }
    EXPECT_GE(count, 3);
}
