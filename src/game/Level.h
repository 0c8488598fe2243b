// A level of the grid game: one cell per character of the text file "level<number>.txt" in the level
// folder. The game owns one Level for the whole run and reloads it in place; the path finder inside it
// points back at it, so a Level is never copied. Every cell outside the grid and every missing cell of
// a row shorter than the longest reads as a wall through `cell_at`.
#pragma once

#include "engine/Math.h"
#include "game/GridPathfinder.h"

#include <cstdint>
#include <filesystem>
#include <vector>

inline constexpr int32_t LEVEL_WALL = '*';
inline constexpr int32_t LEVEL_ENEMY = 'B';
inline constexpr int32_t LEVEL_DOOR = 'D';

// The largest grid a level file may give, checked while it is read, before anything is sized from it.
// The path finder keeps 50 sweeps of one bit per cell and a search tests every cell, so at 256 x 256
// the cells take 512 KiB, the path finder 400 KiB, and a path query at most 65,536 cell tests, for
// grids ten times as wide and as tall as the levels that come with the game.
inline constexpr int32_t max_level_width = 256;
inline constexpr int32_t max_level_height = 256;

struct LevelCell {
    int32_t code = ' ';
    // The enemy letter ('B', 'H', 'P' or 'V') on enemy cells; unused elsewhere.
    uint8_t subtype = 0;
};

enum class LevelLoad {
    loaded,
    missing,          // there is no such file: the normal end of the level sequence
    too_many_objects, // more object cells than the caller has room for
    too_large,        // more lines than max_level_height, or a line longer than max_level_width
    not_text,         // a NUL byte, which no UTF-8 or ASCII text holds (UTF-16 text does)
    unreadable,       // there is such a name, but no regular file that opens and reads to its end
};

struct Level {
    int32_t number = 1;
    int32_t width = 0;
    int32_t height = 0;
    bool no_more_levels = false; // a level file was missing or refused
    GridPathfinder pathfinder;
    ivec2 start;
    std::vector<std::vector<LevelCell>> rows;
    std::vector<ivec2> torches;
    ivec2 door;

    Level() = default;
    Level(const Level&) = delete;
    Level& operator=(const Level&) = delete;

    // Reads "level<number>.txt" from `folder`: one row per line, ended by LF, CRLF or CR, after a
    // leading byte-order mark. When there is no such file, or it is refused (it is no readable
    // regular file, holds a NUL byte, has a grid past max_level_width x max_level_height, or more
    // object cells, walls, enemies, doors and torches, one game object each, than `object_room`),
    // sets `no_more_levels` and changes nothing else; a refused file is named on standard error
    // with the reason.
    LevelLoad load(int32_t number, const std::filesystem::path& folder = "src/assets/levels",
                   int64_t object_room = INT64_MAX);

    // The cell at (x, y), or a wall cell when (x, y) lies outside the grid or past the end of its row.
    const LevelCell& cell_at(ivec2 cell) const;
};

// True for the four enemy letters 'B', 'H', 'P' and 'V'.
bool is_enemy_letter(unsigned char ch);
