/*
 * Reads a level text file into rows of cells and sorts each character: the start and torch markers
 * become blank cells with their positions kept, enemy letters become enemy cells that keep the
 * letter as subtype, and door and wall cells stay as written. Door, torch, enemy and wall cells
 * each count as one object. Everything is read into locals and checked before any member changes,
 * and the path finder is resized only after the new grid is stored. `cell_at` answers every
 * coordinate, giving the shared wall cell outside the stored rows.
 */
#include "game/Level.h"

#include "engine/Logger.h"
#include "engine/TextLines.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>

namespace {

// Bits 0, 6, 14 and 20 above 'B': the letters 'B', 'H', 'P' and 'V'.
constexpr uint32_t ENEMY_LETTER_MASK = 0x104041;

// Returned by reference from `cell_at` for every outside coordinate, so it needs static storage
// rather than being a temporary.
const LevelCell WALL_CELL{LEVEL_WALL, 0};

} // namespace

bool is_enemy_letter(unsigned char ch)
{
    // The range test runs first so the shift stays below 32; 'H' gives shift 6, whose bit is set,
    // while 'C' gives shift 1, whose bit is clear.
    return ch >= 'B' && ch <= 'V' && ((ENEMY_LETTER_MASK >> (ch - 'B')) & 1u) != 0;
}

LevelLoad Level::load(int32_t level_number, const std::filesystem::path& folder, int64_t object_room)
{
    const std::filesystem::path path = folder / ("level" + std::to_string(level_number) + ".txt");
    std::error_code error;
    // With an error code this never throws; any failure yields a status that `exists` reports
    // false, so an unreachable path counts as missing.
    const std::filesystem::file_status status = std::filesystem::status(path, error);
    if (!std::filesystem::exists(status)) {
        LOG_INFO("No level file {}: no more levels", path.string());
        no_more_levels = true;
        return LevelLoad::missing;
    }
    // Every refusal also ends the level sequence and flushes standard error so the reason appears
    // at once.
    const auto refuse = [&](LevelLoad result, const std::string& why) {
        std::fprintf(stderr, "Level file %s not loaded: %s\n", path.string().c_str(), why.c_str());
        std::fflush(stderr);
        no_more_levels = true;
        return result;
    };
    // Only a regular file: a FIFO or a device in its place would block the game or never end.
    std::ifstream file;
    if (std::filesystem::is_regular_file(status))
        file.open(path, std::ios::binary);
    if (!file.is_open())
        return refuse(LevelLoad::unreadable, "it is not a regular file that can be read");

    // Read aside first: a refused file leaves the previous level whole.
    std::vector<std::vector<LevelCell>> new_rows;
    std::vector<ivec2> new_torches;
    std::optional<ivec2> new_start, new_door;
    int32_t new_width = 0;
    int64_t objects = 0;
    TextLineReader lines(file, max_level_width);
    std::string line;
    for (int32_t y = 0; lines.next(line); y++) {
        if (line.find('\0') != std::string::npos)
            return refuse(LevelLoad::not_text, "line " + std::to_string(y + 1) +
                                                   " holds a NUL byte, so it is no UTF-8 text (UTF-16 perhaps)");
        if (lines.cut())
            return refuse(LevelLoad::too_large, "line " + std::to_string(y + 1) + " has more than " +
                                                    std::to_string(max_level_width) +
                                                    " cells, past the limit of max_level_width");
        // Tested when the line after the last allowed one arrives, so 256 lines load and a 257th
        // is refused.
        if (y == max_level_height)
            return refuse(LevelLoad::too_large, "it has more than " + std::to_string(max_level_height) +
                                                    " lines, past the limit of max_level_height");
        std::vector<LevelCell> row;
        row.reserve(line.size());
        for (size_t i = 0; i < line.size(); i++) {
            const unsigned char ch = static_cast<unsigned char>(line[i]);
            const ivec2 at{static_cast<int32_t>(i), y};
            LevelCell cell{ch, 0};
            // Several 'o' cells leave the last one as the start, since each overwrites
            // `new_start`.
            if (ch == 'o') {
                cell.code = ' ';
                new_start = at;
            } else if (ch == 't') {
                cell.code = ' ';
                new_torches.push_back(at);
                objects++;
            } else if (ch == LEVEL_DOOR) {
                new_door = at;
                objects++;
            } else if (is_enemy_letter(ch)) {
                cell.code = LEVEL_ENEMY;
                cell.subtype = ch;
                objects++;
            } else if (ch == LEVEL_WALL) {
                objects++;
            }
            row.push_back(cell);
        }
        // Shorter rows keep their own length; cells past their end read as walls through
        // `cell_at`.
        new_width = std::max(new_width, static_cast<int32_t>(row.size()));
        new_rows.push_back(std::move(row));
    }
    if (lines.failed())
        return refuse(LevelLoad::unreadable, "reading it failed after " + std::to_string(new_rows.size()) + " lines");
    // With the default room of INT64_MAX no count is refused.
    if (objects > object_room)
        return refuse(LevelLoad::too_many_objects,
                      std::to_string(objects) + " walls, enemies, doors and torches, more than the " +
                          std::to_string(object_room) + " objects the game has room for");

    // Nothing above this point has changed the level, so every refusal leaves the previous one
    // whole.
    rows = std::move(new_rows);
    torches = std::move(new_torches);
    // A file without an 'o' or a door keeps the previous level's position.
    start = new_start.value_or(start);
    door = new_door.value_or(door);
    width = new_width;
    height = static_cast<int32_t>(rows.size());
    std::printf("Width: %d\n", width);
    std::fflush(stdout);
    std::printf("Height: %d\n", height);
    std::fflush(stdout);
    // Must follow the updates of `width`, `height` and `rows`, which the path finder copies and
    // reads.
    pathfinder.resize(*this);
    return LevelLoad::loaded;
}

const LevelCell& Level::cell_at(ivec2 cell) const
{
    // Tested against the stored vectors, so negative coordinates and cells past a short row both
    // yield the wall cell.
    if (cell.y < 0 || cell.y >= static_cast<int32_t>(rows.size()))
        return WALL_CELL;
    const std::vector<LevelCell>& row = rows[cell.y];
    if (cell.x < 0 || cell.x >= static_cast<int32_t>(row.size()))
        return WALL_CELL;
    return row[cell.x];
}
