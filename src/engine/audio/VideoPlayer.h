// A video file decoded by libvlc on its own threads into a ring of three pictures; once per frame
// `update` uploads the newest finished picture into `texture` (sRGB, rows as the video stores them,
// top row first). Playing starts at construction and goes on until the player is deleted; scenes
// toggle it with `set_paused`. Made with new by a scene, which keeps it for the whole run.
#pragma once

#include "platform/VideoDecoder.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

struct Framebuffer;
struct Texture;

struct VideoPlayer {
    // How long the constructor waits for the decoder to size the first picture.
    static constexpr int32_t first_picture_wait_ms = 2000;

    int32_t width = -1;
    int32_t height = -1;
    int32_t ring_index = 0;
    Texture* texture = nullptr;
    Framebuffer* framebuffer = nullptr;
    platform::VideoInstance* instance = nullptr;
    platform::VideoStream* player = nullptr;
    platform::VideoMedia* media = nullptr;
    std::vector<uint8_t> staging; // width x height x 4 bytes; each update writes RGB from the start
    std::mutex ring_mutex;
    std::atomic<bool> ready = false;
    std::mutex ready_mutex;
    std::condition_variable ready_cv;
    std::vector<uint8_t> ring; // three BGRA pictures of width x height
    bool new_frame = false;
    bool paused = false;
    // Playback stopped before the first picture was sized (guarded by `ready_mutex`).
    bool stopped = false;
    // Bytes of one ring picture at the decoder's size; written before the decoder's first lock.
    size_t slot_bytes = 0;
    // False while no picture has been sized (the video could not be opened or decoded, or is slow to
    // start): the texture is then 1 x 1 and black. Main thread only.
    bool loaded = false;
    // The wait ran out while the decoder still played: a picture may yet come and is then shown.
    bool first_picture_late = false;
    // The decoder's picture size was refused (guarded by `ready_mutex`): larger than the driver's
    // texture size or `image_max_texels`, or without the memory for the ring.
    bool refused = false;
    // The driver's largest texture side, read before the decoder starts.
    int32_t max_side = 0;
    // Names the video in the line a refused picture size prints.
    std::string location;
    platform::VideoCallbacks callbacks;
    platform::VideoDecoder decoder;

    // `location` is a "file://" URL (see platform::file_location). Returns once the decoder has
    // sized the picture, has failed, or `first_picture_wait_ms` has passed without a picture; a
    // picture sized after that is taken by the next update, which gives the texture its size.
    // `decoder` is libvlc unless a test passes another.
    explicit VideoPlayer(const char* location, platform::VideoDecoder decoder = {});
    VideoPlayer(const VideoPlayer&) = delete;
    VideoPlayer& operator=(const VideoPlayer&) = delete;
    // Stops the decoder and waits for its threads, which call into the player until then, before
    // the buffers and the framebuffer go.
    ~VideoPlayer();

    // Main thread, once per frame: keeps playback going unless paused and uploads a new picture.
    void update();
    // When the decoder has sized its first picture since the constructor stopped waiting: sizes the
    // texture to it and sets `loaded`. False while there is still no picture.
    bool take_late_first_picture();
    void set_paused(bool value);

    // The ring slot an update copies: the one handed out before the current one, which the
    // decoder has finished while it writes the current one.
    static int32_t slot_to_copy(int32_t ring_index) { return (ring_index + 2) % 3; }
    // Copies slot `slot_to_copy(ring_index)` of `ring` as RGB bytes into the start of `staging`.
    static void copy_slot(const uint8_t* ring, int32_t ring_index, int32_t width, int32_t height, uint8_t* staging);

    // Decoder callbacks; `opaque` is the player.
    static bool format(void* opaque, int32_t width, int32_t height);
    static void* lock(void* opaque, void** planes);
    static void unlock(void* opaque, void* picture, void* const* planes);
    static void display(void* opaque, void* picture);
    static void on_stopped(void* opaque);
};
