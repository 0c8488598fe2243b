#include "engine/audio/VideoPlayer.h"
#include "gl/Framebuffer.h"
#include "gl/Texture.h"
#include "platform/VideoDecoder.h"
#include "support/AddressSpaceLimit.h"
#include "support/HeadlessEngine.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

#include <GL/glew.h>
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace {

// The engine tests of this file, run together in one process.
using VideoPlayerTest = EngineTest;

constexpr const char* video_path = "tests/data/media/halves.mp4";

// halves.mp4: 32 x 32, top half (200, 60, 20), bottom half (30, 80, 220), after a trip through YUV.
constexpr std::array<int, 3> top_colour = {200, 60, 20};
constexpr std::array<int, 3> bottom_colour = {30, 80, 220};

std::vector<uint8_t> read_rgb(const Texture& texture)
{
    std::vector<uint8_t> pixels(static_cast<size_t>(texture.width) * texture.height * 3);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTextureImage(texture.id, 0, GL_RGB, GL_UNSIGNED_BYTE, static_cast<GLsizei>(pixels.size()), pixels.data());
    return pixels;
}

bool near_colour(const std::vector<uint8_t>& pixels, int32_t width, int32_t x, int32_t row, std::array<int, 3> colour)
{
    const uint8_t* p = &pixels[(static_cast<size_t>(row) * width + x) * 3];
    for (int c = 0; c < 3; ++c)
        if (std::abs(p[c] - colour[c]) > 6)
            return false;
    return true;
}

// Runs updates until the texture shows both halves (rows as the video stores them, top first).
// The decoder runs on its own threads, so this waits for it, up to 20 s.
bool updates_show_video(VideoPlayer& player)
{
    for (int i = 0; i < 4000; ++i) {
        player.update();
        const std::vector<uint8_t> pixels = read_rgb(*player.texture);
        if (near_colour(pixels, 32, 16, 4, top_colour) && near_colour(pixels, 32, 16, 28, bottom_colour))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

bool new_frame_within(VideoPlayer& player, std::chrono::seconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        {
            std::lock_guard guard(player.ring_mutex);
            if (player.new_frame)
                return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// A decoder that decodes nothing by itself: the test delivers its pictures, on a thread of its own
// as the real decoder's threads do, whenever it chooses.
struct HeldDecoder {
    static inline const platform::VideoCallbacks* callbacks = nullptr;
    static inline int handle = 0; // the address stands for every object the decoder makes

    static platform::VideoDecoder table()
    {
        platform::VideoDecoder decoder;
        decoder.create_instance = [](std::span<const char* const>, platform::VideoLog) {
            return reinterpret_cast<platform::VideoInstance*>(&handle);
        };
        decoder.media_new_location = [](platform::VideoInstance*, const char*) {
            return reinterpret_cast<platform::VideoMedia*>(&handle);
        };
        decoder.player_new_from_media = [](platform::VideoMedia*) {
            return reinterpret_cast<platform::VideoStream*>(&handle);
        };
        decoder.media_release = [](platform::VideoMedia*) {};
        decoder.set_callbacks = [](platform::VideoStream*, const platform::VideoCallbacks* given) { callbacks = given; };
        decoder.play = [](platform::VideoStream*) {};
        decoder.pause = [](platform::VideoStream*) {};
        decoder.player_release = [](platform::VideoStream*) {};
        return decoder;
    }

    static constexpr int32_t picture_width = 4;
    static constexpr int32_t picture_height = 2;

    // Sizes the pictures first when asked to, then decodes one picture of each colour.
    static void deliver(bool sizes_first, std::vector<std::array<int, 3>> colours)
    {
        std::thread decoder_thread([=] {
            if (sizes_first)
                callbacks->format(callbacks->opaque, picture_width, picture_height);
            const size_t pixels = static_cast<size_t>(picture_width) * picture_height;
            for (const std::array<int, 3>& rgb : colours) {
                void* planes[1] = {};
                void* picture = callbacks->lock(callbacks->opaque, planes);
                auto* bgra = static_cast<uint8_t*>(planes[0]);
                for (size_t p = 0; p < pixels; ++p) {
                    bgra[4 * p] = static_cast<uint8_t>(rgb[2]);
                    bgra[4 * p + 1] = static_cast<uint8_t>(rgb[1]);
                    bgra[4 * p + 2] = static_cast<uint8_t>(rgb[0]);
                    bgra[4 * p + 3] = 255;
                }
                callbacks->unlock(callbacks->opaque, picture, planes);
                callbacks->display(callbacks->opaque, picture);
            }
        });
        decoder_thread.join();
    }
};

// A decoder that sizes its pictures as soon as it is asked to play, on the caller's thread, and
// delivers none; it remembers what the player answered.
struct SizingDecoder {
    static inline const platform::VideoCallbacks* callbacks = nullptr;
    static inline int32_t width = 0;
    static inline int32_t height = 0;
    static inline bool sized = false;
    static inline bool accepted = false;

    static platform::VideoDecoder table(int32_t picture_width, int32_t picture_height)
    {
        width = picture_width;
        height = picture_height;
        sized = false;
        platform::VideoDecoder decoder = HeldDecoder::table();
        decoder.set_callbacks = [](platform::VideoStream*, const platform::VideoCallbacks* given) { callbacks = given; };
        decoder.play = [](platform::VideoStream*) {
            if (!sized) {
                sized = true;
                accepted = callbacks->format(callbacks->opaque, width, height);
            }
        };
        return decoder;
    }
};

bool all_pixels_near(const Texture& texture, std::array<int, 3> colour)
{
    const std::vector<uint8_t> pixels = read_rgb(texture);
    for (int32_t row = 0; row < texture.height; ++row)
        for (int32_t x = 0; x < texture.width; ++x)
            if (!near_colour(pixels, texture.width, x, row, colour))
                return false;
    return true;
}

} // namespace

TEST_F(VideoPlayerTest, VideoPlayerShowsAFirstPictureThatArrivesAfterTheWait)
{
    constexpr std::array<int, 3> first = {200, 60, 20}, second = {30, 80, 220}, third = {40, 190, 70};
    VideoPlayer player("file:///slow-to-start.mp4", HeldDecoder::table());
    ASSERT_FALSE(player.loaded);
    EXPECT_EQ(player.texture->width, 1);
    player.update();

    // An update copies the picture before the newest one, so each shows after the next is begun.
    HeldDecoder::deliver(true, {first, second});
    player.update();
    EXPECT_TRUE(player.loaded);
    EXPECT_EQ(player.texture->width, HeldDecoder::picture_width);
    EXPECT_EQ(player.texture->height, HeldDecoder::picture_height);
    EXPECT_EQ(player.texture->internal_format, static_cast<uint32_t>(GL_SRGB8));
    EXPECT_EQ(player.framebuffer->current_texture(0), player.texture);
    EXPECT_TRUE(all_pixels_near(*player.texture, first));

    HeldDecoder::deliver(false, {third});
    player.update();
    EXPECT_TRUE(all_pixels_near(*player.texture, second));
}

// The decoder sizes the ring and the texture from the file: a picture size past the driver's
// textures or the picture limit, or past the memory there is, is refused in one line before
// anything is allocated for it, and the player shows its placeholder.
TEST_F(VideoPlayerTest, VideoPlayerRefusesPicturesLargerThanItCanHold)
{
    GLint max_side = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_side);
    const std::string past_driver = "are larger than the driver's " + std::to_string(max_side) + "-pixel textures";
    struct Case {
        int32_t width;
        int32_t height;
        uint64_t headroom; // of address space while the player is made; 0: no limit
        std::string reason;
    };
    const Case cases[] = {
        {max_side + 1, 2, 0, past_driver},
        {2, max_side + 1, 0, past_driver},
        {0, 16, 0, "have no pixels"},
        {8192, 8193, 0, "are larger than 64 Mi pixels"},
        // 64 Mi pixels are within the limit, but their 1 GiB of ring and staging copy do not fit.
        {8192, 8192, 64u << 20, "do not fit in the memory there is"},
    };
    for (const Case& c : cases) {
        if (c.headroom != 0 && !failed_new_throws)
            continue; // this build's allocator ends the program on a failed new
        const std::string size = std::to_string(c.width) + " x " + std::to_string(c.height);
        std::string reported;
        std::unique_ptr<VideoPlayer> player;
        {
            std::optional<AddressSpaceLimit> limit;
            if (c.headroom != 0)
                limit.emplace(c.headroom);
            testing::internal::CaptureStderr();
            player = std::make_unique<VideoPlayer>("file:///large.mp4",
                                                   SizingDecoder::table(c.width, c.height));
            reported = testing::internal::GetCapturedStderr();
        }
        EXPECT_FALSE(SizingDecoder::accepted) << size;
        const std::string line = "] video file:///large.mp4 is not played: its " + size + " pictures " + c.reason + "\n";
        EXPECT_TRUE(reported.ends_with(line)) << reported;
        EXPECT_EQ(std::count(reported.begin(), reported.end(), '\n'), 1) << reported;
        EXPECT_FALSE(player->loaded) << size;
        EXPECT_TRUE(player->ring.empty()) << size;
        EXPECT_EQ(player->texture->width, 1) << size;
        player->update();
        EXPECT_EQ(player->texture->width, 1) << size;
    }
    // A size within every limit is taken.
    VideoPlayer player("file:///small.mp4", SizingDecoder::table(4, 2));
    EXPECT_TRUE(SizingDecoder::accepted);
    EXPECT_TRUE(player.loaded);
    EXPECT_EQ(player.texture->width, 4);
}

TEST_F(VideoPlayerTest, VideoPlayerReturnsSizedAndUploadsDecodedPictures)
{
    VideoPlayer player(platform::file_location(video_path).c_str());
    ASSERT_TRUE(player.loaded);
    EXPECT_TRUE(player.ready);
    EXPECT_EQ(player.width, 32);
    EXPECT_EQ(player.height, 32);
    EXPECT_EQ(player.ring.size(), 32u * 32u * 4u * 3u);
    EXPECT_EQ(player.staging.size(), 32u * 32u * 4u);
    EXPECT_EQ(player.texture->width, 32);
    EXPECT_EQ(player.texture->internal_format, static_cast<uint32_t>(GL_SRGB8));
    EXPECT_EQ(player.framebuffer->name, "Video");
    EXPECT_EQ(player.framebuffer->current_texture(0), player.texture);
    EXPECT_NE(engine->vlc_module, nullptr);
    EXPECT_TRUE(updates_show_video(player));
}

TEST_F(VideoPlayerTest, VideoPlayerResumesDeliveringPicturesAfterAPause)
{
    VideoPlayer player(platform::file_location(video_path).c_str());
    ASSERT_TRUE(player.loaded);
    ASSERT_TRUE(updates_show_video(player));
    player.set_paused(true);
    EXPECT_TRUE(player.paused);
    // Pictures decoded before the pause still reach the texture.
    player.texture->clear();
    {
        std::lock_guard guard(player.ring_mutex);
        player.new_frame = true;
    }
    player.update();
    EXPECT_TRUE(near_colour(read_rgb(*player.texture), 32, 16, 4, top_colour));

    player.set_paused(false);
    EXPECT_FALSE(player.paused);
    EXPECT_TRUE(new_frame_within(player, std::chrono::seconds(20)));
}

TEST_F(VideoPlayerTest, VideoPlayerPlaysALocationWithEscapedCharacters)
{
    TempDir dir;
    const std::filesystem::path copy = dir.path / "a b#%.mp4";
    std::filesystem::copy_file(video_path, copy);
    VideoPlayer player(platform::file_location(copy.string()).c_str());
    ASSERT_TRUE(player.loaded);
    EXPECT_TRUE(updates_show_video(player));
}

TEST_F(VideoPlayerTest, VideoPlayerReportsAMissingFileAndStaysUsable)
{
    const std::string location = platform::file_location("tests/data/media/missing.mp4");
    testing::internal::CaptureStderr();
    VideoPlayer player(location.c_str());
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_EQ(printed, "unable to create media " + location + "\n"); // a whole line: nothing joins it
    EXPECT_FALSE(player.loaded);
    EXPECT_EQ(player.texture->width, 1);
    EXPECT_EQ(player.texture->height, 1);
    player.update();
    player.set_paused(true);
    player.set_paused(false);
}

// libvlc prints nothing of its own. On every start its decoder tries GPU-surface formats, which the
// player must refuse, and reports each refusal as an error, while the video plays; its messages go
// to the log, so with logging off (as the program runs) standard error stays empty from the start
// through playing to the player's end.
TEST_F(VideoPlayerTest, VideoPlayerPlaysWithoutPrintingAndLogsTheLibrarysMessages)
{
    const std::string location = platform::file_location("src/assets/videos/orbits.mp4");
    auto play_a_while = [&] {
        VideoPlayer player(location.c_str());
        ASSERT_TRUE(player.loaded);
        for (int i = 0; i < 3; ++i) {
            ASSERT_TRUE(new_frame_within(player, std::chrono::seconds(20)));
            player.update();
        }
    };
    std::fflush(stderr);
    testing::internal::CaptureStderr();
    play_a_while();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    LogCapture log;
    play_a_while();
    const std::string logged = log.text();
    EXPECT_NE(logged.find("\nlibvlc "), std::string::npos) << logged;
}

// A file that libvlc opens but cannot play is reported on standard error in one line that names it,
// and nothing else is printed, neither by libvlc nor by the decoding libraries under it.
TEST_F(VideoPlayerTest, VideoPlayerReportsAFileItCannotPlayInOneLine)
{
    std::ifstream in(video_path, std::ios::binary);
    const std::string video((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(video.empty());
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"notes.mp4", "not a video at all\n"},
        {"cut.mp4", video.substr(0, video.size() / 2)}, // the index at the end is lost
        {"empty.mp4", ""},
    };
    TempDir dir;
    for (const auto& c : cases) {
        const std::filesystem::path file = dir.write(c.name, c.bytes);
        std::fflush(stderr);
        testing::internal::CaptureStderr();
        {
            VideoPlayer player(platform::file_location(file.string()).c_str());
            EXPECT_FALSE(player.loaded) << c.name;
            EXPECT_EQ(player.texture->width, 1) << c.name;
            player.update();
        }
        const std::string printed = testing::internal::GetCapturedStderr();
        EXPECT_NE(printed.find(c.name), std::string::npos) << printed;
        EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1) << printed;
        EXPECT_EQ(printed.back(), '\n') << printed;
    }
}

TEST_F(VideoPlayerTest, VideoPlayerStopsWaitingForAPictureThatNeverComes)
{
    // Five minutes of 8 kHz, 8-bit mono silence and no picture track. The decoder plays it three
    // times over, in real time, without ever sizing a picture.
    constexpr uint32_t rate = 8000, seconds = 300, data_bytes = rate * seconds;
    std::string wav = "RIFF";
    auto put32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            wav += static_cast<char>((v >> (8 * i)) & 0xff);
    };
    auto put16 = [&](uint16_t v) {
        wav += static_cast<char>(v & 0xff);
        wav += static_cast<char>(v >> 8);
    };
    put32(36 + data_bytes);
    wav += "WAVEfmt ";
    put32(16);
    put16(1); // PCM
    put16(1); // mono
    put32(rate);
    put32(rate); // bytes per second
    put16(1);    // block size
    put16(8);    // bits
    wav += "data";
    put32(data_bytes);
    wav.append(data_bytes, static_cast<char>(128));
    TempDir dir;
    const std::filesystem::path sound = dir.write("silence.wav", wav);

    LogCapture log;
    VideoPlayer player(platform::file_location(sound.string()).c_str());
    const std::string logged = log.text();
    EXPECT_FALSE(player.loaded);
    EXPECT_EQ(player.width, -1);
    EXPECT_EQ(player.texture->width, 1);
    EXPECT_EQ(player.texture->height, 1);
    EXPECT_NE(logged.find("silence.wav"), std::string::npos) << logged;
    player.update();
}

TEST(VideoRing, UpdateCopiesTheSlotBeforeTheCurrentOneAsRgb)
{
    // Two pixels per slot; slot s holds BGRA bytes (s, 10 + s, 20 + s, 255) then (s, 30, 40, 255).
    std::vector<uint8_t> ring;
    for (uint8_t s = 0; s < 3; ++s)
        ring.insert(ring.end(), {s, uint8_t(10 + s), uint8_t(20 + s), 255, s, 30, 40, 255});
    const struct {
        int32_t ring_index;
        uint8_t slot;
    } cases[] = {{1, 0}, {0, 2}, {2, 1}};
    for (const auto& c : cases) {
        EXPECT_EQ(VideoPlayer::slot_to_copy(c.ring_index), c.slot);
        std::vector<uint8_t> staging(8, 255);
        VideoPlayer::copy_slot(ring.data(), c.ring_index, 2, 1, staging.data());
        const std::vector<uint8_t> expected = {uint8_t(20 + c.slot), uint8_t(10 + c.slot), c.slot, 40, 30, c.slot,
                                               255, 255};
        EXPECT_EQ(staging, expected) << "ring index " << c.ring_index;
    }
}

TEST(VideoLocation, FileLocationsAreAbsoluteAndEscaped)
{
    const std::string cwd = std::filesystem::current_path().string();
    EXPECT_EQ(platform::file_location("/v/clip.mp4"), "file:///v/clip.mp4");
    EXPECT_EQ(platform::file_location("clips/a b#%.mp4"), "file://" + cwd + "/clips/a%20b%23%25.mp4");
    EXPECT_EQ(platform::file_location("/v/\xc3\xa9.mp4"), "file:///v/%C3%A9.mp4");
}
