/*
 * Checks the engine's two batching drawers, Drawer2D for screen-space rectangles and Drawer3D for
 * lines and points, by drawing into a small offscreen RGBA8 texture and reading back both pixels
 * and the drawers' GPU buffers. The drawers keep state between calls: draw_rect, line and
 * push_vertex write vertices at cursor and raise batch_count; flush draws only the batch that
 * starts at batch_start, adds it to drawn_count and moves batch_start up to cursor; reset sends
 * every counter and pointer back to the buffer start. The tests pin down this bookkeeping, the
 * vertex records' layout, texture slot lookup and what happens when the fixed buffers run out of
 * room.
 */
#include "engine/Camera.h"
#include "engine/WAlloc.h"
#include "gl/Drawer2D.h"
#include "gl/Drawer3D.h"
#include "gl/GpuBuffer.h"
#include "gl/ShaderProgram.h"
#include "gl/Texture.h"
#include "support/GlQueries.h"
#include "support/HeadlessEngine.h"
#include "support/LogCapture.h"

#include <GL/glew.h>
#include <array>
#include <cmath>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using Rgba = std::array<uint8_t, 4>;

// Opaque 8-bit colours as glGetTextureImage returns them, compared exactly or to within one step.
constexpr Rgba black{0, 0, 0, 255};
constexpr Rgba red{255, 0, 0, 255};
constexpr Rgba green{0, 255, 0, 255};
constexpr Rgba blue{0, 0, 255, 255};
constexpr Rgba white{255, 255, 255, 255};

// A small RGBA8 target bound as the draw framebuffer, read back pixel by pixel (row 0 at the bottom).
class DrawersTest : public EngineTest {
protected:
    // bind_target overwrites these; pixels uses them for its size, so they must match the texture
    // attached to the framebuffer.
    int32_t target_width = 8;
    int32_t target_height = 8;
    // Stays null until bind_target runs, so pixel and pixels may only be used after it.
    Texture* target = nullptr;
    GLuint fbo = 0;

    // Both drawers as a frame starts them, whatever an earlier test left in them.
    void SetUp() override
    {
        EngineTest::SetUp();
        engine->drawer2d->reset();
        engine->drawer3d->reset();
    }
    void TearDown() override
    {
        // The framebuffer is unbound before it is deleted. fbo stays 0 in tests that never bind a
        // target, and GL ignores name 0 on delete.
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDeleteFramebuffers(1, &fbo);
        EngineTest::TearDown();
    }

    // Nearest filtering and edge clamping make each screen pixel take exactly one texel, so the
    // textured tests can expect exact colours. Pixels are uploaded only if the texture was made,
    // and the list must hold width x height entries, bottom row first.
    Texture* texture(int32_t width, int32_t height, const std::vector<Rgba>& pixels = {})
    {
        TextureDesc desc;
        desc.width = width;
        desc.height = height;
        desc.depth = 1;
        desc.internal_format = GL_RGBA8;
        desc.min_filter = GL_NEAREST;
        desc.mag_filter = GL_NEAREST;
        desc.wrap_s = GL_CLAMP_TO_EDGE;
        desc.wrap_t = GL_CLAMP_TO_EDGE;
        Texture* made = engine->textures->create(desc).element;
        if (made && !pixels.empty())
            made->upload(pixels.data());
        return made;
    }

    void bind_target(int32_t width, int32_t height)
    {
        target_width = width;
        target_height = height;
        target = texture(width, height);
        // The texture becomes colour attachment 0, and the viewport is set to its size so that NDC
        // -1 to 1 covers the whole target.
        glCreateFramebuffers(1, &fbo);
        glNamedFramebufferTexture(fbo, GL_COLOR_ATTACHMENT0, target->id, 0);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        glViewport(0, 0, width, height);
        // Opaque black, so any pixel left undrawn reads back as black.
        clear_target();
    }

    void clear_target()
    {
        glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
    }

    std::vector<Rgba> pixels() const
    {
        // One four-byte entry per pixel. GL returns rows from the bottom, so the entry for (x, y)
        // is at y x width + x.
        std::vector<Rgba> read(static_cast<size_t>(target_width * target_height));
        glGetTextureImage(target->id, 0, GL_RGBA, GL_UNSIGNED_BYTE, static_cast<GLsizei>(read.size() * 4),
                          read.data());
        return read;
    }

    // Reads back the whole texture to fetch one pixel.
    Rgba pixel(int32_t x, int32_t y) const { return pixels()[static_cast<size_t>(y * target_width + x)]; }
};

// Centre and half sizes are in NDC: a centre x of -0.5 with a half width of 0.5 spans x from -1 to
// 0, the left half of the target.
RectDrawParams plain_rect(float cx, float cy, float hw, float hh, vec4 colour)
{
    RectDrawParams rect;
    rect.colour = colour;
    rect.has_colour = true;
    rect.centre_x = cx;
    rect.centre_y = cy;
    rect.half_width = hw;
    rect.half_height = hh;
    return rect;
}

RectDrawParams textured_rect(float cx, float cy, float hw, float hh, Texture* texture)
{
    RectDrawParams rect;
    rect.centre_x = cx;
    rect.centre_y = cy;
    rect.half_width = hw;
    rect.half_height = hh;
    rect.texture = texture;
    rect.has_texture = true;
    return rect;
}

// Reads from the drawer's GPU buffer, not its CPU copy, so it shows what a flush really uploaded;
// first and count are in vertices.
std::vector<Drawer2DVertex> gpu_vertices(const Drawer2D& drawer, size_t first, size_t count)
{
    return read_buffer<Drawer2DVertex>(*drawer.buffer, first, count);
}

} // namespace

TEST_F(DrawersTest, EngineOwnsBothDrawersWithTheirBuffersAndPrograms)
{
    ASSERT_NE(engine->drawer2d, nullptr);
    ASSERT_NE(engine->drawer3d, nullptr);
    EXPECT_EQ(object_label(GL_BUFFER, engine->drawer2d->buffer->id), "Buff Drawer2D");
    EXPECT_EQ(object_label(GL_BUFFER, engine->drawer3d->buffer->id), "Buff Drawer3D");
    // Both buffers are 10000 bytes, which sets the limits the full-buffer test reaches.
    EXPECT_EQ(engine->drawer2d->buffer->size, 10000u);
    EXPECT_EQ(engine->drawer3d->buffer->size, 10000u);
    EXPECT_TRUE(engine->drawer2d->program->linked);
    EXPECT_TRUE(engine->drawer3d->program->linked);
}

TEST_F(DrawersTest, FlushDrawsTheBatchWithAlphaBlending)
{
    bind_target(8, 8);
    Drawer2D& drawer = *engine->drawer2d;
    // has_colour is cleared, so the blue given here is ignored and the rectangle comes out white.
    RectDrawParams uncoloured = plain_rect(0.5f, 0.5f, 0.5f, 0.5f, {0.0f, 0.0f, 1.0f, 1.0f});
    uncoloured.has_colour = false;
    drawer.draw_rect(plain_rect(-0.5f, 0.0f, 0.5f, 1.0f, {1.0f, 0.0f, 0.0f, 1.0f})); // left half red
    drawer.draw_rect(uncoloured);                                                      // top right white
    drawer.draw_rect(plain_rect(0.5f, -0.5f, 0.5f, 0.5f, {0.0f, 1.0f, 0.0f, 0.5f}));  // half green on black
    // Each rectangle adds six vertices, two triangles, so three rectangles make 18.
    EXPECT_EQ(drawer.batch_count, 18);
    // Blending is used for the draw but left disabled afterwards, and so is the depth test.
    drawer.flush();
    EXPECT_EQ(drawer.batch_count, 0);
    EXPECT_EQ(drawer.drawn_count, 18);
    EXPECT_EQ(drawer.batch_start, drawer.cursor);
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));

    const std::vector<Rgba> read = pixels();
    for (int32_t y = 0; y < 8; ++y) {
        for (int32_t x = 0; x < 8; ++x) {
            // Alpha blends too: 0.5 x 0.5 + 1 x 0.5.
            const Rgba expected = x < 4 ? red : y >= 4 ? white : Rgba{0, 128, 0, 191};
            const Rgba got = read[static_cast<size_t>(y * 8 + x)];
            for (size_t c = 0; c < 4; ++c)
                EXPECT_NEAR(got[c], expected[c], 1) << "pixel " << x << ", " << y << " channel " << c;
        }
    }
}

TEST_F(DrawersTest, EachFlushDrawsOnlyWhatWasAppendedSinceThePreviousOne)
{
    bind_target(8, 8);
    Drawer2D& drawer = *engine->drawer2d;
    drawer.draw_rect(plain_rect(0.0f, 0.0f, 1.0f, 1.0f, {1.0f, 0.0f, 0.0f, 1.0f}));
    drawer.flush();

    // Nothing pending: nothing drawn, counters unchanged.
    clear_target();
    // The batch is empty, so this flush draws nothing and the cleared target stays black.
    drawer.flush();
    EXPECT_EQ(drawer.drawn_count, 6);
    EXPECT_EQ(drawer.batch_count, 0);
    EXPECT_EQ(pixel(0, 0), black);

    // Written after the first six vertices, which stay in the buffer, so this batch starts at
    // vertex 6.
    drawer.draw_rect(plain_rect(-0.5f, 0.0f, 0.5f, 1.0f, {0.0f, 1.0f, 0.0f, 1.0f}));
    drawer.flush();
    EXPECT_EQ(drawer.drawn_count, 12);
    EXPECT_EQ(pixel(1, 1), green);
    // Pixel (6, 6) is in the top right, outside the green half: only the new batch was drawn.
    EXPECT_EQ(pixel(6, 6), black); // the first rectangle is not drawn again

    // The first batch stays in place in front of the second.
    const std::vector<Drawer2DVertex> vertices = gpu_vertices(drawer, 0, 12);
    EXPECT_EQ(vertices[0].colour[0], 1.0f);
    EXPECT_EQ(vertices[5].colour[0], 1.0f);
    EXPECT_EQ(vertices[6].colour[1], 1.0f);
    EXPECT_EQ(vertices[6].x, -1.0f);
    EXPECT_EQ(vertices[11].colour[1], 1.0f);
}

TEST_F(DrawersTest, RectangleRecordsCarryCornersColourSlotAndFlag)
{
    bind_target(8, 8);
    Drawer2D& drawer = *engine->drawer2d;
    Texture* picture = texture(5, 3);
    struct Case {
        const char* what;
        bool has_texture;
        bool has_colour;
        std::array<float, 4> colour;
        int32_t slot;
        float flag;
    };
    // Same geometry in every case. The slot is the texture's slot when textured and -1 otherwise;
    // the flag is 1 only for a textured rectangle with colour; the record carries the given colour
    // only when the rectangle is plain and has one, and white otherwise.
    const Case cases[] = {
        {"textured with colour", true, true, {1, 1, 1, 1}, picture->slot, 1.0f},
        {"textured without colour", true, false, {1, 1, 1, 1}, picture->slot, 0.0f},
        {"plain without colour", false, false, {1, 1, 1, 1}, -1, 0.0f},
        {"plain with colour", false, true, {0.25f, 0.5f, 0.75f, 0.125f}, -1, 0.0f},
    };
    for (const Case& c : cases) {
        // Centre (0.25, -0.5) with half sizes (0.75, 0.125) gives x from -0.5 to 1.0 and y from
        // -0.625 to -0.375, the corners expected below.
        RectDrawParams rect = textured_rect(0.25f, -0.5f, 0.75f, 0.125f, picture);
        rect.has_texture = c.has_texture;
        rect.colour = {0.25f, 0.5f, 0.75f, 0.125f};
        rect.has_colour = c.has_colour;
        ASSERT_TRUE(drawer.draw_rect(rect)) << c.what;
    }
    drawer.flush();

    // BL, BR, TR, BL, TR, TL with uv from 0 to 1 whatever the texture's size.
    const std::array<std::array<float, 4>, 6> corners = {{{-0.5f, -0.625f, 0, 0},
                                                          {1.0f, -0.625f, 1, 0},
                                                          {1.0f, -0.375f, 1, 1},
                                                          {-0.5f, -0.625f, 0, 0},
                                                          {1.0f, -0.375f, 1, 1},
                                                          {-0.5f, -0.375f, 0, 1}}};
    // Four cases of six vertices each.
    const std::vector<Drawer2DVertex> vertices = gpu_vertices(drawer, 0, 24);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        for (size_t k = 0; k < 6; ++k) {
            const Drawer2DVertex& v = vertices[i * 6 + k];
            EXPECT_EQ((std::array<float, 4>{v.x, v.y, v.u, v.v}), corners[k]) << c.what << " vertex " << k;
            EXPECT_EQ((std::array<float, 4>{v.colour[0], v.colour[1], v.colour[2], v.colour[3]}), c.colour)
                << c.what;
            EXPECT_EQ(v.slot, c.slot) << c.what;
            EXPECT_EQ(v.tinted, c.flag) << c.what;
            // Both reserved words must be written as zero.
            EXPECT_EQ(v.reserved[0], 0u);
            EXPECT_EQ(v.reserved[1], 0u);
        }
    }
}

TEST_F(DrawersTest, TexturedRectanglesReadTheirOwnTexturesThroughTheSlotTable)
{
    bind_target(8, 8);
    Drawer2D& drawer = *engine->drawer2d;
    // Two columns: left texel and right texel; the second picture also differs between rows.
    Texture* columns = texture(2, 1, {red, blue});
    Texture* rows = texture(1, 2, {green, white});
    // Left half: pixel rows 0 to 3 take the green texel and rows 4 to 7 the white one.
    drawer.draw_rect(textured_rect(-0.5f, 0.0f, 0.5f, 1.0f, rows));
    RectDrawParams tinted = textured_rect(0.5f, 0.0f, 0.5f, 1.0f, columns);
    tinted.has_colour = true;
    tinted.colour = {0.0f, 0.0f, 0.0f, 1.0f}; // textured rectangles ignore the colour
    drawer.draw_rect(tinted);
    drawer.flush();

    const std::vector<Rgba> read = pixels();
    for (int32_t y = 0; y < 8; ++y) {
        for (int32_t x = 0; x < 8; ++x) {
            // The right half maps u from 0 to 1 over pixels 4 to 7, so with nearest filtering
            // pixels 4 and 5 take the red texel and pixels 6 and 7 the blue one.
            const Rgba expected = x < 4 ? (y < 4 ? green : white) : (x < 6 ? red : blue);
            EXPECT_EQ(read[static_cast<size_t>(y * 8 + x)], expected) << "pixel " << x << ", " << y;
        }
    }
}

TEST_F(DrawersTest, ResetDropsThePendingBatchAndStartsOverAtTheBufferStart)
{
    bind_target(8, 8);
    Drawer2D& drawer = *engine->drawer2d;
    drawer.draw_rect(plain_rect(0.0f, 0.0f, 1.0f, 1.0f, {1.0f, 0.0f, 0.0f, 1.0f}));
    drawer.flush();
    drawer.draw_rect(plain_rect(0.0f, 0.0f, 1.0f, 1.0f, {0.0f, 0.0f, 1.0f, 1.0f}));
    // Drops the blue rectangle, never flushed, and rewinds past the red one, which was flushed.
    drawer.reset();
    EXPECT_EQ(drawer.batch_count, 0);
    EXPECT_EQ(drawer.drawn_count, 0);
    EXPECT_EQ(drawer.cursor, drawer.buffer->cpu_copy);
    EXPECT_EQ(drawer.batch_start, drawer.buffer->cpu_copy);

    clear_target();
    drawer.draw_rect(plain_rect(-0.5f, 0.0f, 0.5f, 1.0f, {0.0f, 1.0f, 0.0f, 1.0f}));
    drawer.flush();
    EXPECT_EQ(pixel(1, 1), green);
    EXPECT_EQ(pixel(6, 6), black); // neither the dropped blue rectangle nor the red one
    // The green rectangle was written over the start of the buffer, where the red one's first
    // vertex had been.
    EXPECT_EQ(gpu_vertices(drawer, 0, 1)[0].colour[1], 1.0f);
}

TEST_F(DrawersTest, EndOfFrameResetsBothDrawers)
{
    // Pixels are not inspected here, only the counters. Drawer2D has one pending rectangle;
    // Drawer3D has one flushed line and one pending, and end_frame must clear both.
    engine->drawer2d->draw_rect(plain_rect(0.0f, 0.0f, 1.0f, 1.0f, {1.0f, 0.0f, 0.0f, 1.0f}));
    engine->drawer3d->line({{0, 0, 0}, {1, 1, 1, 1}}, {{1, 0, 0}, {1, 1, 1, 1}});
    engine->drawer3d->flush();
    engine->drawer3d->line({{0, 0, 0}, {1, 1, 1, 1}}, {{1, 0, 0}, {1, 1, 1, 1}});
    engine->end_frame();
    // cursor and batch_start are taken as offsets from cpu_copy, so 0 means back at the start of
    // the buffer.
    for (auto [batch, drawn, cursor, start] :
         {std::array<int64_t, 4>{engine->drawer2d->batch_count, engine->drawer2d->drawn_count,
                                 engine->drawer2d->cursor - engine->drawer2d->buffer->cpu_copy,
                                 engine->drawer2d->batch_start - engine->drawer2d->buffer->cpu_copy},
          std::array<int64_t, 4>{engine->drawer3d->batch_count, engine->drawer3d->drawn_count,
                                 engine->drawer3d->cursor - engine->drawer3d->buffer->cpu_copy,
                                 engine->drawer3d->batch_start - engine->drawer3d->buffer->cpu_copy}}) {
        EXPECT_EQ(batch, 0);
        EXPECT_EQ(drawn, 0);
        EXPECT_EQ(cursor, 0);
        EXPECT_EQ(start, 0);
    }
}

TEST_F(DrawersTest, AFullBufferDropsWholePrimitivesUntilTheNextReset)
{
    bind_target(8, 8);
    Drawer2D& drawer2d = *engine->drawer2d;
    const RectDrawParams rect = plain_rect(0.0f, 0.0f, 0.1f, 0.1f, {1.0f, 1.0f, 1.0f, 1.0f});
    // Twenty rectangles, 120 vertices.
    for (int32_t i = 0; i < 20; ++i)
        ASSERT_TRUE(drawer2d.draw_rect(rect)) << i;
    // Flushing does not free room: drawn vertices stay in the buffer until reset.
    drawer2d.flush(); // drawn vertices count against the room as well
    for (int32_t i = 20; i < 34; ++i)
        ASSERT_TRUE(drawer2d.draw_rect(rect)) << i;
    // 34 rectangles fill 204 of the 208 vertices that fit. A 35th needs six, so it is refused
    // whole, with none of its vertices written.
    EXPECT_FALSE(drawer2d.draw_rect(rect));
    EXPECT_EQ(drawer2d.drawn_count + drawer2d.batch_count, 204);
    // Four vertices still fit one by one, and no more.
    for (int32_t i = 0; i < 4; ++i)
        EXPECT_TRUE(drawer2d.push_vertex(0, 0, 0, 0, 1, 1, 1, 1, -1, false));
    EXPECT_FALSE(drawer2d.push_vertex(0, 0, 0, 0, 1, 1, 1, 1, -1, false));
    drawer2d.flush();
    EXPECT_EQ(drawer2d.drawn_count, 208);

    Drawer3D& drawer3d = *engine->drawer3d;
    const LinePoint point{{0, 0, 0}, {1, 1, 1, 1}};
    // The 3D buffer holds 312 vertices: 156 lines fill it, and after that not even one more vertex
    // fits.
    for (int32_t i = 0; i < 156; ++i)
        ASSERT_TRUE(drawer3d.line(point, point)) << i;
    EXPECT_FALSE(drawer3d.line(point, point));
    EXPECT_FALSE(drawer3d.push_vertex(point));
    EXPECT_EQ(drawer3d.batch_count, 312);
    drawer3d.flush();

    drawer2d.reset();
    drawer3d.reset();
    // After reset there is room again from the buffer start.
    EXPECT_TRUE(drawer2d.draw_rect(rect));
    EXPECT_TRUE(drawer3d.line(point, point));
}

TEST_F(DrawersTest, MissingTextureDropsTheRectangle)
{
    RectDrawParams rect = textured_rect(0.0f, 0.0f, 1.0f, 1.0f, nullptr);
    // A textured rectangle with no texture is refused and adds nothing to the batch.
    EXPECT_FALSE(engine->drawer2d->draw_rect(rect));
    EXPECT_EQ(engine->drawer2d->batch_count, 0);
}

TEST_F(DrawersTest, LinesAndPointsAreSeenThroughTheCamera)
{
    // The engine's aspect ratio, so the camera's projection maps onto the target undistorted.
    bind_target(64, 36);
    Camera& camera = *engine->camera;
    camera.position = {0.0f, 0.0f, 5.0f};
    camera.target = {0.0f, 0.0f, 0.0f};
    camera.orbit = 1;
    camera.jitter_base = 0.0f;
    camera.update();
    engine->upload_frame_data();

    // Maps NDC to pixel indices: an ndc.x of 0 gives floor(0.5 x 64) = 32 and an ndc.y of 0 gives
    // floor(0.5 x 36) = 18.
    const auto to_pixel = [&](vec3 world) {
        const vec3 ndc = camera.world_to_screen(world);
        return std::array<int32_t, 2>{static_cast<int32_t>(std::floor((ndc.x + 1.0f) * 0.5f * 64.0f)),
                                      static_cast<int32_t>(std::floor((ndc.y + 1.0f) * 0.5f * 36.0f))};
    };

    Drawer3D& drawer = *engine->drawer3d;
    // A horizontal line through the middle of the view, and a point up and to the right.
    const vec3 left{-1.0f, 0.1f, 0.0f};
    const vec3 right{1.0f, 0.1f, 0.0f};
    drawer.line({left, {0.0f, 1.0f, 0.0f, 1.0f}}, {right, {0.0f, 1.0f, 0.0f, 1.0f}});
    drawer.flush();
    // A line adds two vertices. The single vertex pushed next is drawn as a point by flush_points,
    // bringing drawn_count to 3.
    EXPECT_EQ(drawer.drawn_count, 2);
    const vec3 dot{1.5f, 1.0f, 0.0f};
    drawer.push_vertex({dot, {1.0f, 0.0f, 0.0f, 1.0f}});
    drawer.flush_points();
    EXPECT_EQ(drawer.drawn_count, 3);
    EXPECT_FALSE(glIsEnabled(GL_BLEND));

    const std::array<int32_t, 2> middle = to_pixel({0.0f, 0.1f, 0.0f});
    const std::array<int32_t, 2> end = to_pixel(right);
    const std::array<int32_t, 2> point = to_pixel(dot);
    EXPECT_EQ(pixel(middle[0], middle[1]), green);
    EXPECT_EQ(pixel(end[0] - 2, middle[1]), green);
    // Two pixels inside the projected end are still green and three beyond it are black, which
    // leaves room for rasterisation at the end point.
    EXPECT_EQ(pixel(end[0] + 3, middle[1]), black); // the line ends where its end point projects
    // Four rows above the line are black: the line is thin.
    EXPECT_EQ(pixel(middle[0], middle[1] + 4), black);
    EXPECT_EQ(pixel(point[0], point[1]), red);

    // Vertices 0 and 1 are the line and vertex 2 is the point; the line's reserved word must be
    // zero.
    const std::vector<Drawer3DVertex> vertices = read_buffer<Drawer3DVertex>(*drawer.buffer, 0, 3);
    EXPECT_EQ(vertices[1].position[0], 1.0f);
    EXPECT_EQ(vertices[1].reserved, 0u);
    EXPECT_EQ(vertices[2].colour[0], 1.0f);
}

TEST_F(DrawersTest, ABatchOfMoreTexturesThanTheSlotArrayHoldsDrawsTheRestWithTheFirst)
{
    // One pixel column for each of the 17 textures.
    bind_target(17, 1);
    Drawer2D& drawer = *engine->drawer2d;
    std::vector<Rgba> colours;
    LogCapture log;
    for (uint8_t i = 0; i < 17; ++i) {
        // A distinct colour for each i: red rises by 15 and green falls by 15 per step.
        colours.push_back({static_cast<uint8_t>(15 * i), static_cast<uint8_t>(255 - 15 * i), 9, 255});
        Texture* picture = texture(1, 1, {colours.back()});
        // One pixel is 2/17 of NDC wide, so a centre at -1 + width x (i + 0.5) with a half width
        // of width / 2 covers exactly pixel column i.
        const float width = 2.0f / 17.0f;
        ASSERT_TRUE(drawer.draw_rect(textured_rect(-1.0f + width * (static_cast<float>(i) + 0.5f), 0.0f,
                                                   width * 0.5f, 1.0f, picture)));
        // The same texture again takes no entry of its own.
        ASSERT_TRUE(drawer.draw_rect(textured_rect(0.0f, 0.0f, 0.0f, 0.0f, picture)));
    }
    // Read before the flush, so the warning must come from draw_rect when the 17th texture
    // arrives.
    const std::string logged = log.text();
    drawer.flush();

    const std::vector<Rgba> read = pixels();
    for (size_t x = 0; x < 17; ++x)
        EXPECT_EQ(read[x], x < 16 ? colours[x] : colours[0]) << "pixel " << x;
    EXPECT_NE(logged.find("more than 16 textures"), std::string::npos) << logged;
}
