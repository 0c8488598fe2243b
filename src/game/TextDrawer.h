// Screen text with an MSDF font, batched into the storage buffer "Buff TextDrawer": `draw` lays out
// one string (lines, anchoring, optional per-line centring, kerning) and appends six vertices per
// visible glyph, `flush` draws what was appended since the previous flush, `reset` (end of frame)
// starts the buffer over. Made with new by scenes; main thread only.
#pragma once

#include "engine/InlineString.h"
#include "engine/Math.h"

#include <cstdint>

struct GpuBuffer;
struct MsdfFont;

struct TextDrawParams {
    float x = 0.0f; // anchor point in normalised device coordinates, y up
    float y = 0.0f;
    vec4 colour{1.0f, 1.0f, 1.0f, 1.0f};
    float size = 0.1f; // the font's ascender-to-descender height, in NDC units
    float advance_scale = 1.0f;
    float space_factor = 1.0f;
    bool use_kerning = true;
    uint8_t vertex_value = 0; // outline width for the text shader, 0 for none
    vec4 second_colour;       // outline colour
    int32_t anchor = 0;       // 0 to 8; see `text_anchor_factors`
    bool centre_lines = false;
    InlineString<512> text; // bytes 0 to 127; others are skipped
};

// The GPU record of one vertex of "Buff TextDrawer".
struct TextVertex {
    float value[4]; // `vertex_value` as a float, four times
    float second_colour[4];
    float x, y;
    float u, v;
    float colour[4];
};
static_assert(sizeof(TextVertex) == 64);

// The fractions of the text block an anchor places at the point: horizontally 1 ends the widest line
// there, -1 starts the lines there, 0 centres them; vertically 1 puts the first baseline there, 0
// raises the block by half its height, -1 by all of it. Unknown anchors centre on both axes.
struct AnchorFactors {
    float fx = 0.0f;
    float fy = 0.0f;
};
AnchorFactors text_anchor_factors(int32_t anchor);

struct TextDrawer {
    static constexpr int32_t buffer_bytes = 40000;
    static constexpr int32_t glyph_bytes = 6 * static_cast<int32_t>(sizeof(TextVertex));
    static constexpr int32_t glyph_capacity = buffer_bytes / glyph_bytes;

    MsdfFont* font = nullptr;
    GpuBuffer* buffer = nullptr;
    uint8_t* cursor = nullptr; // where the next glyph is written in the CPU copy
    int32_t batch_count = 0;   // glyphs appended since the last flush
    int32_t drawn_count = 0;   // glyphs drawn since the last reset

    explicit TextDrawer(MsdfFont* font);
    // Frees the vertex buffer; the font is not the drawer's.
    ~TextDrawer();
    TextDrawer(const TextDrawer&) = delete;
    TextDrawer& operator=(const TextDrawer&) = delete;

    // Makes `params.text` own its characters, then appends the text's glyphs. Glyphs that do not fit
    // before the next reset are dropped with a log line.
    void draw(TextDrawParams& params);
    // Draws the pending glyphs with alpha blending and no depth test, then leaves blending off.
    void flush();
    void reset();
};
