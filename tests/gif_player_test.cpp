#include "engine/WAlloc.h"
#include "engine/audio/GifPlayer.h"
#include "platform/GifFile.h"
#include "gl/Framebuffer.h"
#include "gl/Texture.h"
#include "support/AddressSpaceLimit.h"
#include "support/GlQueries.h"
#include "support/HeadlessEngine.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

#include <GL/glew.h>
#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

namespace {

// The engine tests of this file, run together in one process.
using GifPlayerTest = EngineTest;

constexpr const char* gif_path = "tests/data/media/frames.gif";
constexpr int32_t canvas_w = 8;
constexpr int32_t canvas_h = 6;

// The canvas after each frame of frames.gif, top row first: frame 1 is a 3 x 2 rectangle at (2, 1)
// whose transparent pixels keep frame 0; frame 2 is a 4 x 4 rectangle at (6, 4) cut by the canvas.
const std::array<std::array<uint8_t, canvas_w * canvas_h>, 3> expected_slices = {{
    {1, 1, 1, 1, 2, 2, 2, 2, //
     1, 1, 1, 1, 2, 2, 2, 2, //
     1, 1, 1, 1, 2, 2, 2, 2, //
     1, 1, 1, 1, 2, 2, 2, 2, //
     1, 1, 1, 1, 2, 2, 2, 2, //
     1, 1, 1, 1, 2, 2, 2, 2},
    {1, 1, 1, 1, 2, 2, 2, 2, //
     1, 1, 1, 0, 0, 2, 2, 2, //
     1, 1, 0, 0, 2, 2, 2, 2, //
     1, 1, 1, 1, 2, 2, 2, 2, //
     1, 1, 1, 1, 2, 2, 2, 2, //
     1, 1, 1, 1, 2, 2, 2, 2},
    {1, 1, 1, 1, 2, 2, 2, 2, //
     1, 1, 1, 0, 0, 2, 2, 2, //
     1, 1, 0, 0, 2, 2, 2, 2, //
     1, 1, 1, 1, 2, 2, 2, 2, //
     1, 1, 1, 1, 2, 2, 0, 0, //
     1, 1, 1, 1, 2, 2, 0, 0},
}};

// The file's table: black, white, (64, 128, 192), (10, 20, 30); bytes are divided by 256.
const std::array<std::array<float, 4>, 4> expected_colours = {{
    {0.0f, 0.0f, 0.0f, 1.0f},
    {255 / 256.0f, 255 / 256.0f, 255 / 256.0f, 1.0f},
    {64 / 256.0f, 128 / 256.0f, 192 / 256.0f, 1.0f},
    {10 / 256.0f, 20 / 256.0f, 30 / 256.0f, 1.0f},
}};

std::vector<float> read_rgba(const Texture& texture)
{
    std::vector<float> pixels(static_cast<size_t>(texture.width) * texture.height * 4);
    glGetTextureImage(texture.id, 0, GL_RGBA, GL_FLOAT, static_cast<GLsizei>(pixels.size() * sizeof(float)),
                      pixels.data());
    return pixels;
}

} // namespace

TEST_F(GifPlayerTest, GifPlayerKeepsCanvasPaletteAndComposedFramesOnTheGpu)
{
    GifPlayer player(gif_path);
    ASSERT_TRUE(player.loaded);
    EXPECT_EQ(player.frame_count, 3);
    EXPECT_EQ(player.width, canvas_w);
    EXPECT_EQ(player.height, canvas_h);
    EXPECT_EQ(player.frame, 0);
    EXPECT_EQ(player.fps, 15);
    EXPECT_EQ(player.palette_buffer->size, GifPlayer::palette_bytes);

    const std::vector<float> palette = read_buffer<float>(*player.palette_buffer, 0, 4 + 4 * 256);
    EXPECT_EQ(palette[0], 8.0f);
    EXPECT_EQ(palette[1], 6.0f);
    EXPECT_EQ(palette[2], 0.0f);
    EXPECT_EQ(palette[3], 0.0f);
    for (size_t k = 0; k < expected_colours.size(); ++k)
        for (size_t c = 0; c < 4; ++c)
            EXPECT_EQ(palette[4 + 4 * k + c], expected_colours[k][c]) << "colour " << k << " channel " << c;
    // Entries past the file's 4-colour table are black and opaque.
    EXPECT_EQ(palette[4 + 4 * 255], 0.0f);
    EXPECT_EQ(palette[4 + 4 * 255 + 3], 1.0f);

    const size_t slice = canvas_w * canvas_h;
    const std::vector<uint8_t> indices = read_buffer<uint8_t>(*player.index_buffer, 0, 3 * slice);
    for (size_t f = 0; f < 3; ++f)
        for (size_t p = 0; p < slice; ++p)
            EXPECT_EQ(indices[f * slice + p], expected_slices[f][p]) << "frame " << f << " pixel " << p;

    EXPECT_EQ(player.texture->internal_format, static_cast<uint32_t>(GL_RGBA32F));
    EXPECT_EQ(player.texture->width, canvas_w);
    EXPECT_EQ(player.framebuffer->name, "main");
    EXPECT_EQ(player.framebuffer->current_texture(0), player.texture);
}

TEST_F(GifPlayerTest, GifPlayerDrawsEachFrameUprightIntoItsTexture)
{
    GifPlayer player(gif_path);
    player.fps = 10; // one frame per 0.1 s draw
    engine->dt = 0.1;
    for (int32_t draw = 1; draw <= 4; ++draw) {
        player.draw();
        const int32_t frame = draw % 3;
        ASSERT_EQ(player.frame, frame);
        const std::vector<float> pixels = read_rgba(*player.texture);
        for (int32_t y = 0; y < canvas_h; ++y) {
            for (int32_t x = 0; x < canvas_w; ++x) {
                // Texture row 0 is the bottom of the picture.
                const uint8_t index = expected_slices[frame][(canvas_h - 1 - y) * canvas_w + x];
                for (int32_t c = 0; c < 4; ++c)
                    ASSERT_EQ(pixels[(y * canvas_w + x) * 4 + c], expected_colours[index][c])
                        << "frame " << frame << " at " << x << "," << y;
            }
        }
    }
}

TEST_F(GifPlayerTest, GifPlayerClockAdvancesWrapsAndPicksTheFrame)
{
    struct Case {
        int32_t frame_count;
        int32_t fps;
        float speed;
        double dt;
        int32_t steps;
        int32_t frame;
        double time;
    };
    const Case cases[] = {
        {30, 15, 1.0f, 0.1, 2, 3, 0.2},   // a 2 s loop
        {30, 15, 1.0f, 0.1, 21, 1, 0.1},  // 2.1 s wraps to 0.1 s
        {30, 15, 2.0f, 0.1, 2, 6, 0.4},   // double speed
        {30, 15, 2.0f, 0.1, 11, 3, 0.2},  // a loop passes every 1 s of draws
        {30, 15, 0.0f, 0.1, 5, 0, 0.0},   // stopped
        {30, 15, -1.0f, 0.1, 1, 28, 1.9}, // backwards wraps to the end
        {3, 10, 1.0f, 0.22, 2, 1, 0.14},
    };
    GifPlayer player(gif_path);
    for (const Case& c : cases) {
        // The clock alone: the frame count is the case's, not the file's.
        player.frame_count = c.frame_count;
        player.fps = c.fps;
        player.speed = c.speed;
        player.time = 0.0;
        player.frame = 0;
        for (int32_t i = 0; i < c.steps; ++i)
            player.advance(c.dt);
        EXPECT_EQ(player.frame, c.frame) << c.frame_count << " frames, speed " << c.speed << ", " << c.steps;
        EXPECT_NEAR(player.time, c.time, 1e-5);
    }
}

std::string le16(uint16_t value)
{
    return {static_cast<char>(value & 0xff), static_cast<char>(value >> 8)};
}

// A GIF with a two-colour table and `frames` images at the corner of a canvas of the given size,
// each claiming `frame_side` pixels a side but holding the data of one pixel.
std::string tiny_gif(uint16_t width, uint16_t height, int frames, uint16_t frame_side = 1)
{
    std::string bytes = "GIF89a" + le16(width) + le16(height) + std::string("\x80\0\0", 3);
    bytes += std::string("\0\0\0\xff\xff\xff", 6);
    for (int f = 0; f < frames; ++f) {
        bytes += std::string("\x2c\0\0\0\0", 5) + le16(frame_side) + le16(frame_side) + std::string(1, '\0');
        // Minimum code size 2; codes clear, 0, end of information.
        bytes += std::string("\x02\x02\x44\x01\0", 5);
    }
    bytes += '\x3b';
    return bytes;
}

TEST_F(GifPlayerTest, GifPlayerOnAnUnreadableFileShowsOneBlackFrame)
{
    TempDir dir;
    struct Case {
        std::string path;
        const char* what;
        const char* reason;
    };
    const Case cases[] = {
        {"tests/data/media/missing.gif", "missing file", ""},
        // Two 4 GiB blocks for the canvas before the mend.
        {dir.write("huge_canvas.gif", tiny_gif(65535, 65535, 1)).string(), "65535 x 65535 canvas", "canvas larger"},
        // 17 frames of a 4096 x 4096 canvas: more than the decoded total allows.
        {dir.write("many_frames.gif", tiny_gif(4096, 4096, 17)).string(), "too many canvas-sized frames",
         "frames larger"},
        // A frame rectangle of 4 GiB on a 2 x 2 canvas was allocated whole before its data was read.
        {dir.write("huge_frame.gif", tiny_gif(2, 2, 1, 65535)).string(), "65535 x 65535 frame",
         "frame rectangles larger"},
        // 43 bytes whose float canvas target asked the driver for 4 GiB; every draw raised GL errors.
        {dir.write("canvas_16384.gif", tiny_gif(16384, 16384, 1)).string(), "16384 x 16384 canvas",
         "canvas larger than 16 Mi pixels: 16384 x 16384"},
    };
    for (const Case& c : cases) {
        LogCapture log;
        testing::internal::CaptureStderr();
        GifPlayer player(c.path.c_str());
        const std::string reported = testing::internal::GetCapturedStderr();
        const std::string text = log.text();
        EXPECT_FALSE(player.loaded) << c.what;
        EXPECT_TRUE(player.drawable) << c.what;
        EXPECT_NE(text.find(c.path), std::string::npos) << c.what << ": " << text;
        EXPECT_NE(text.find(c.reason), std::string::npos) << c.what << ": " << text;
        // One line on standard error, as the program prints it with logging off.
        EXPECT_NE(reported.find(c.path), std::string::npos) << c.what << ": " << reported;
        EXPECT_EQ(std::count(reported.begin(), reported.end(), '\n'), 1) << c.what << ": " << reported;
        EXPECT_EQ(player.frame_count, 1) << c.what;
        EXPECT_EQ(player.width, 1) << c.what;
        EXPECT_EQ(player.height, 1) << c.what;
        engine->dt = 0.5;
        player.draw();
        EXPECT_EQ(player.frame, 0) << c.what;
        EXPECT_EQ(read_rgba(*player.texture), (std::vector<float>{0.0f, 0.0f, 0.0f, 1.0f})) << c.what;
        EXPECT_NE(engine->gif_module, nullptr);
    }
}

TEST_F(GifPlayerTest, GifPlayerReadsASmallHandWrittenFile)
{
    TempDir dir;
    const std::string path = dir.write("tiny.gif", tiny_gif(3, 2, 2)).string();
    GifPlayer player(path.c_str());
    EXPECT_TRUE(player.loaded);
    EXPECT_EQ(player.frame_count, 2);
    EXPECT_EQ(player.width, 3);
    EXPECT_EQ(player.height, 2);
}

// A player whose texture the driver did not make says so once and draws nothing, raising no GL
// error; before, every draw went to an incomplete framebuffer.
TEST_F(GifPlayerTest, GifPlayerWithoutItsTargetsDrawsNothing)
{
    // Take every texture slot the shaders' handle table has, so the canvas texture cannot be made.
    std::vector<Texture*> taken;
    TextureDesc small;
    small.width = 1;
    small.height = 1;
    small.depth = 1;
    small.internal_format = GL_RGBA8;
    while (engine->textures->peek_next_slot() < TextureHandleTable::slot_count)
        taken.push_back(engine->textures->create(small).element);
    {
        testing::internal::CaptureStderr();
        GifPlayer player(gif_path);
        const std::string reported = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(player.loaded);
        EXPECT_FALSE(player.drawable);
        EXPECT_NE(reported.find(std::string("GIF file ") + gif_path + ": the GPU did not make its 8 x 6 canvas"),
                  std::string::npos)
            << reported;
        player.fps = 10;
        engine->dt = 0.1;
        player.draw();
        player.draw();
        EXPECT_EQ(player.frame, 2); // the clock still runs
    }
    for (Texture* texture : taken) {
        texture->destroy();
        engine->textures->free(texture);
    }
    GifPlayer player(gif_path);
    EXPECT_TRUE(player.drawable);

    if (!failed_new_throws)
        return; // this build's allocator ends the program on a failed new
    // 128 frames of a 1024 x 1024 canvas decode into 128 MiB, which leaves no room for the index
    // buffer's own copy: it gets no storage, and nothing is uploaded into it.
    TempDir dir;
    const std::string many = dir.write("many_frames.gif", tiny_gif(1024, 1024, 128)).string();
    std::string reported;
    {
        AddressSpaceLimit limit(224u << 20);
        testing::internal::CaptureStderr();
        GifPlayer crowded(many.c_str());
        reported = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(crowded.loaded);
        EXPECT_FALSE(crowded.drawable);
        EXPECT_FALSE(crowded.index_buffer->has_storage);
        crowded.draw();
    }
    EXPECT_NE(reported.find("GIF file " + many + ": the GPU did not make its 1024 x 1024 canvas"), std::string::npos)
        << reported;
}

namespace {

// LZW data (minimum code size 2) of literal codes only, with a clear code before every two so the
// code size stays at 3 bits.
std::string lzw_literals(const std::vector<uint8_t>& indices)
{
    std::vector<uint32_t> codes;
    for (size_t i = 0; i < indices.size(); ++i) {
        if (i % 2 == 0)
            codes.push_back(4);
        codes.push_back(indices[i]);
    }
    codes.push_back(5);
    std::string data;
    uint32_t bits = 0;
    int32_t count = 0;
    for (uint32_t code : codes) {
        bits |= code << count;
        count += 3;
        for (; count >= 8; count -= 8, bits >>= 8)
            data += static_cast<char>(bits & 0xff);
    }
    if (count > 0)
        data += static_cast<char>(bits & 0xff);
    std::string blocks = "\x02";
    for (size_t i = 0; i < data.size(); i += 255) {
        const std::string chunk = data.substr(i, 255);
        blocks += static_cast<char>(chunk.size()) + chunk;
    }
    return blocks + std::string(1, '\0');
}

} // namespace

TEST(GifFile, InterlacedFrameLinesLandOnTheirRows)
{
    // A 2 x 9 interlaced frame sends rows 0, 8, then 4, then 2, 6, then the odd rows; row r holds
    // the pixels (r / 4, r % 4).
    constexpr int32_t order[9] = {0, 8, 4, 2, 6, 1, 3, 5, 7};
    std::vector<uint8_t> sent;
    for (int32_t r : order)
        sent.insert(sent.end(), {static_cast<uint8_t>(r / 4), static_cast<uint8_t>(r % 4)});
    std::string bytes = "GIF89a" + le16(2) + le16(9) + std::string("\x81\0\0", 3) + std::string(12, '\x40');
    bytes += std::string("\x2c\0\0\0\0", 5) + le16(2) + le16(9) + std::string("\x40", 1) + lzw_literals(sent);
    bytes += '\x3b';
    TempDir dir;
    const std::string path = dir.write("interlaced.gif", bytes).string();

    platform::GifFrames frames;
    std::string error;
    ASSERT_TRUE(platform::read_gif(path.c_str(), frames, error)) << error;
    ASSERT_EQ(frames.frame_count, 1);
    ASSERT_EQ(frames.indices.size(), 18u);
    for (int32_t r = 0; r < 9; ++r) {
        EXPECT_EQ(frames.indices[2 * r], r / 4) << "row " << r;
        EXPECT_EQ(frames.indices[2 * r + 1], r % 4) << "row " << r;
    }
}

// Only the part of a canvas that fits the caller's texture size is read: none of it past that.
TEST(GifFile, CanvasPastTheTextureSizeIsRefused)
{
    TempDir dir;
    struct Case {
        uint16_t width;
        uint16_t height;
        int32_t max_side;
        const char* error; // empty: read
    };
    const Case cases[] = {
        {65, 8, 64, "canvas larger than 64 pixels a side: 65 x 8"},
        {8, 65, 64, "canvas larger than 64 pixels a side: 8 x 65"},
        {64, 64, 64, ""},
        // The reader's own limit stands whatever the caller allows.
        {16385, 1, 32768, "canvas larger than 16384 pixels a side: 16385 x 1"},
    };
    for (const Case& c : cases) {
        const std::string path = dir.write("canvas.gif", tiny_gif(c.width, c.height, 1)).string();
        platform::GifFrames frames;
        std::string error;
        EXPECT_EQ(platform::read_gif(path.c_str(), frames, error, c.max_side), c.error[0] == '\0')
            << c.width << " x " << c.height;
        EXPECT_EQ(error, c.error) << c.width << " x " << c.height;
        EXPECT_EQ(frames.frame_count, c.error[0] == '\0' ? 1 : 0);
    }
}

TEST(GifFile, FramesWithoutMemoryToHoldThemAreRefused)
{
    if (!failed_new_throws)
        GTEST_SKIP() << "this build's allocator ends the program on a failed new";
    TempDir dir;
    // 40 frames of a 2048 x 2048 canvas: 160 MiB, within the limits but not within the room left.
    const std::string path = dir.write("many.gif", tiny_gif(2048, 2048, 40)).string();
    platform::GifFrames frames;
    std::string error;
    bool read = true;
    {
        AddressSpaceLimit limit(64u << 20);
        read = platform::read_gif(path.c_str(), frames, error);
    }
    EXPECT_FALSE(read);
    EXPECT_EQ(error, "not enough memory for its frames");
    EXPECT_EQ(frames.frame_count, 0);
    EXPECT_TRUE(frames.indices.empty());
}
