// A font file, checked and opened as fonts are, then used for the kerning of a small fixed atlas
// description: the path by which a font's tables are read.
#include "FuzzInput.h"

#include "game/MsdfFont.h"

#include <stb/stb_truetype.h>

namespace {

constexpr char description[] = R"({"atlas": {"size": 32, "width": 64, "height": 64},
"metrics": {"emSize": 1, "lineHeight": 1.2, "ascender": 0.9, "descender": -0.2},
"glyphs": [{"unicode": 65, "advance": 0.6, "planeBounds": {"left": 0, "bottom": 0, "right": 0.6, "top": 0.7},
            "atlasBounds": {"left": 0, "bottom": 0, "right": 20, "top": 24}},
           {"unicode": 86, "advance": 0.6, "planeBounds": {"left": 0, "bottom": 0, "right": 0.6, "top": 0.7},
            "atlasBounds": {"left": 20, "bottom": 0, "right": 40, "top": 24}}]})";

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string description_path = write_fuzz_file(
        "font.json", reinterpret_cast<const uint8_t*>(description), sizeof(description) - 1);
    stbtt_fontinfo font{};
    if (!font_tables_in_bounds(data, size) || !stbtt_InitFont(&font, data, 0))
        return 0;
    GlyphTable glyphs{};
    FontMetrics metrics;
    read_atlas_description(description_path, 64.0f, 64.0f, &font, glyphs, metrics);
    return 0;
}
