// A level text file, read as the game reads it, then every cell (and the wall around) looked up.
#include "FuzzInput.h"

#include "game/Level.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    write_fuzz_file("level1.txt", data, size);
    Level level;
    if (level.load(1, fuzz_folder()) != LevelLoad::loaded)
        return 0;
    for (int32_t y = -1; y <= level.height; ++y)
        for (int32_t x = -1; x <= level.width; ++x)
            static_cast<void>(level.cell_at({x, y}));
    return 0;
}
