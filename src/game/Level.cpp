#include "game/Level.h"

#include "engine/Logger.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>

namespace {

// Bits 0, 6, 14 and 20 above 'B': the letters 'B', 'H', 'P' and 'V'.
constexpr uint32_t ENEMY_LETTER_MASK = 0x104041;

const LevelCell WALL_CELL{LEVEL_WALL, 0};

} // namespace

bool is_enemy_letter(unsigned char ch)
{
    return ch >= 'B' && ch <= 'V' && ((ENEMY_LETTER_MASK >> (ch - 'B')) & 1u) != 0;
}

bool Level::load(int32_t level_number, const std::filesystem::path& folder)
{
    const std::filesystem::path path = folder / ("level" + std::to_string(level_number) + ".txt");
    // Binary, so that a CRLF file keeps its '\r' cells on every platform.
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        LOG_INFO("No level file {}: no more levels", path.string());
        no_more_levels = true;
        return false;
    }

    torches.clear();
    rows.clear();
    width = 0;
    height = 0;
    std::string line;
    for (int32_t y = 0; std::getline(file, line); y++) {
        std::vector<LevelCell> row;
        row.reserve(line.size());
        for (size_t i = 0; i < line.size(); i++) {
            const unsigned char ch = static_cast<unsigned char>(line[i]);
            const ivec2 at{static_cast<int32_t>(i), y};
            LevelCell cell{ch, 0};
            if (ch == 'o') {
                cell.code = ' ';
                start = at;
            } else if (ch == 't') {
                cell.code = ' ';
                torches.push_back(at);
            } else if (ch == LEVEL_DOOR) {
                door = at;
            } else if (is_enemy_letter(ch)) {
                cell.code = LEVEL_ENEMY;
                cell.subtype = ch;
            }
            row.push_back(cell);
        }
        width = std::max(width, static_cast<int32_t>(row.size()));
        height++;
        rows.push_back(std::move(row));
    }

    std::printf("Width: %d\n", width);
    std::fflush(stdout);
    std::printf("Height: %d\n", height);
    std::fflush(stdout);
    pathfinder.resize(*this);
    return true;
}

const LevelCell& Level::cell_at(ivec2 cell) const
{
    if (cell.y < 0 || cell.y >= static_cast<int32_t>(rows.size()))
        return WALL_CELL;
    const std::vector<LevelCell>& row = rows[cell.y];
    if (cell.x < 0 || cell.x >= static_cast<int32_t>(row.size()))
        return WALL_CELL;
    return row[cell.x];
}
