/*
 * Lays out text as screen-space quads for an MSDF font and batches them in one GPU buffer. draw
 * measures the text first (each line's width and the block's height), places the block by its
 * anchor, then writes six vertices per glyph into the buffer's CPU copy at `cursor`. flush uploads
 * only the bytes written since the previous flush and draws them; reset rewinds everything. Any
 * number of draw and flush calls may come between resets, but glyphs past glyph_capacity before a
 * reset are dropped with a warning.
 */
#include "game/TextDrawer.h"

#include "engine/Engine.h"
#include "engine/Logger.h"
#include "game/MsdfFont.h"
#include "gl/GpuBuffer.h"
#include "gl/ShaderProgram.h"

#include <GL/glew.h>
#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr uint8_t line_feed = 10;
constexpr uint8_t carriage_return = 13;
constexpr uint8_t space = 32;

bool has_glyph(uint8_t c)
{
    // Only codes below 128 are measured and drawn, and kerning towards any other code is taken as
    // zero.
    return c < 128;
}

// The sizes every placement of one draw is made of.
struct TextScale {
    float line_step = 0.0f;
    float advance_factor = 0.0f;
    float space_width = 0.0f;
    float sx = 0.0f;
    float sy = 0.0f;
};

TextScale text_scale(const MsdfFont& font, const TextDrawParams& params, float aspect)
{
    // Dividing by ascender minus descender makes that span `params.size` high; x sizes are divided
    // by the aspect so glyphs keep their shape. Ascender 0.9 and descender -0.3 give inv = 1/1.2.
    const float inv = 1.0f / (font.ascender - font.descender);
    TextScale scale;
    scale.line_step = font.line_height * inv * params.size;
    scale.advance_factor = params.size * params.advance_scale / aspect;
    scale.space_width = font.glyphs[space].advance * params.space_factor * inv * params.size / aspect;
    scale.sx = params.size * inv / aspect;
    scale.sy = params.size * inv;
    return scale;
}

// Pen advance after glyph `c` when `next` follows it.
float step(const MsdfFont& font, const TextDrawParams& params, const TextScale& scale, uint8_t c, uint8_t next)
{
    const GlyphInfo& glyph = font.glyphs[c];
    const float kerning = params.use_kerning && has_glyph(next) ? glyph.kerning[next] : 0.0f;
    return (glyph.advance + kerning) * scale.advance_factor;
}

struct TextBlock {
    // Starts with one entry for the first line, and each line feed appends one, so there is one
    // width per line.
    std::vector<float> widths{0.0f};
    float widest = 0.0f;
    float height = 0.0f;
};

TextBlock measure(const MsdfFont& font, const TextDrawParams& params, const TextScale& scale,
                  const uint8_t* text, size_t n)
{
    TextBlock block;
    size_t line = 0;
    float width = 0.0f;
    for (size_t i = 0; i < n; ++i) {
        const uint8_t c = text[i];
        if (c == line_feed) {
            block.widths[line] = width;
            block.widest = std::max(block.widest, width);
            width = 0.0f;
            block.height += scale.line_step;
            ++line;
            block.widths.push_back(0.0f);
        } else if (c == space) {
            width += scale.space_width;
        } else if (c != carriage_return && has_glyph(c)) {
            // A line's last glyph adds the full step with kerning towards the following line feed;
            // only the text's final character adds a tenth of its advance instead.
            if (i < n - 1)
                width += step(font, params, scale, c, text[i + 1]);
            else
                width += 0.1f * font.glyphs[c].advance;
        }
        // At the last character, half a line step comes off the height and the open line's width
        // is stored: "ab\ncd" ends with height 0.5 × line_step. Empty text leaves height 0 and
        // widths {0}.
        if (i == n - 1) {
            block.height -= 0.5f * scale.line_step;
            block.widths[line] = width;
        }
    }
    // The final line is compared here, since the loop compares widths only at line feeds.
    block.widest = std::max(block.widest, width);
    return block;
}

} // namespace

AnchorFactors text_anchor_factors(int32_t anchor)
{
    // x0 = x - (0.5·fx + 0.5)·widest and y0 = y + (0.5 - 0.5·fy)·height: anchor 2, (1, 1), gives
    // x0 = x - widest and y0 = y. Any unlisted anchor, 0 included, gives (0, 0).
    switch (anchor) {
    case 1: return {0.0f, 1.0f};
    case 2: return {1.0f, 1.0f};
    case 3: return {-1.0f, 1.0f};
    case 4: return {0.0f, -1.0f};
    case 5: return {1.0f, -1.0f};
    case 6: return {-1.0f, -1.0f};
    case 7: return {1.0f, 0.0f};
    case 8: return {-1.0f, 0.0f};
    default: return {0.0f, 0.0f};
    }
}

TextDrawer::TextDrawer(MsdfFont* font) : font(font)
{
    GpuBufferDesc desc;
    desc.size = buffer_bytes;
    desc.gpu_read = true;
    desc.name = "Buff TextDrawer";
    buffer = new GpuBuffer(desc);
    // draw writes vertices at `cursor`, and flush works out its upload range back from it.
    cursor = buffer->cpu_copy;
}

TextDrawer::~TextDrawer()
{
    release_gpu_buffer(buffer);
}

void TextDrawer::draw(TextDrawParams& params)
{
    params.text.make_owned();
    const auto* text = reinterpret_cast<const uint8_t*>(params.text.data());
    const size_t n = params.text.size;
    const float aspect = static_cast<float>(g_engine->width) / static_cast<float>(g_engine->height);
    const TextScale scale = text_scale(*font, params, aspect);
    const TextBlock block = measure(*font, params, scale, text, n);

    const AnchorFactors anchor = text_anchor_factors(params.anchor);
    const float x0 = params.x - (0.5f * anchor.fx + 0.5f) * block.widest;
    const float y0 = params.y + (0.5f - 0.5f * anchor.fy) * block.height;
    auto line_start = [&](size_t line) {
        // A line narrower than the widest is shifted by half the difference, centring it within
        // the block.
        return params.centre_lines ? x0 + 0.5f * block.widest - 0.5f * block.widths[line] : x0;
    };

    const float value = static_cast<float>(params.vertex_value);
    const vec4 second = params.second_colour;
    const vec4 colour = params.colour;
    size_t line = 0;
    float pen_x = line_start(0);
    float pen_y = y0;
    int32_t dropped = 0;
    for (size_t i = 0; i < n; ++i) {
        const uint8_t c = text[i];
        if (c == line_feed) {
            ++line;
            pen_x = line_start(line);
            pen_y -= scale.line_step;
            continue;
        }
        if (c == space) {
            pen_x += scale.space_width;
            continue;
        }
        if (c == carriage_return || !has_glyph(c))
            continue;
        const GlyphInfo& g = font->glyphs[c];
        // Counts glyphs already flushed as well as pending ones, because flush does not rewind
        // `cursor`: the buffer holds glyph_capacity glyphs in all until reset.
        if (drawn_count + batch_count < glyph_capacity) {
            const float left = pen_x + scale.sx * g.plane_left;
            const float right = pen_x + scale.sx * g.plane_right;
            const float bottom = pen_y + scale.sy * g.plane_bottom;
            const float top = pen_y + scale.sy * g.plane_top;
            struct Corner {
                float x, y, u, v;
            };
            const Corner bl{left, bottom, g.atlas_left, g.atlas_bottom};
            const Corner br{right, bottom, g.atlas_right, g.atlas_bottom};
            const Corner tr{right, top, g.atlas_right, g.atlas_top};
            const Corner tl{left, top, g.atlas_left, g.atlas_top};
            // Two triangles, bl-br-tr and bl-tr-tl, make the six vertices per glyph that flush's
            // counts multiply by 6.
            for (const Corner& corner : {bl, br, tr, bl, tr, tl}) {
                const TextVertex vertex{{value, value, value, value},
                                        {second.x, second.y, second.z, second.w},
                                        corner.x,
                                        corner.y,
                                        corner.u,
                                        corner.v,
                                        {colour.x, colour.y, colour.z, colour.w}};
                std::memcpy(cursor, &vertex, sizeof vertex);
                cursor += sizeof vertex;
            }
            ++batch_count;
        } else {
            ++dropped;
        }
        // The pen still advances past a dropped glyph; the last character adds nothing, as nothing
        // follows it.
        if (i < n - 1)
            pen_x += step(*font, params, scale, c, text[i + 1]);
    }
    // One warning per draw, carrying that call's dropped count.
    if (dropped > 0)
        LOG_WARN("Buff TextDrawer is full: {} glyphs dropped until the next reset", dropped);
}

void TextDrawer::flush()
{
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDisable(GL_DEPTH_TEST);
    font->program->use();
    font->program->set_buffer("verts", buffer);
    font->program->set_texture("font_tex", font->atlas);
    // Set on every flush: a relinked program starts with its uniforms at zero.
    font->program->set_float("distance_range", font->distance_range);
    // The pending batch is the last bytes written, so it starts batch_count × glyph_bytes before
    // `cursor`, and its first vertex comes after the drawn_count × 6 already drawn.
    const int32_t bytes = batch_count * glyph_bytes;
    const uint8_t* batch_start = cursor - bytes;
    buffer->upload(batch_start, bytes, static_cast<int32_t>(batch_start - buffer->cpu_copy));
    glDrawArrays(GL_TRIANGLES, drawn_count * 6, batch_count * 6);
    glDisable(GL_BLEND);
    drawn_count += batch_count;
    batch_count = 0;
}

void TextDrawer::reset()
{
    // Glyphs drawn since the last flush are discarded here without being uploaded.
    batch_count = 0;
    drawn_count = 0;
    cursor = buffer->cpu_copy;
}
