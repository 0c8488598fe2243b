// A font atlas description (JSON), read as a font reads it, without a font for kerning.
#include "FuzzInput.h"

#include "game/MsdfFont.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = write_fuzz_file("atlas.json", data, size);
    GlyphTable glyphs{};
    FontMetrics metrics;
    read_atlas_description(path, 512.0f, 512.0f, nullptr, glyphs, metrics);
    return 0;
}
