#include "engine/audio/VideoPlayer.h"

#include "engine/Engine.h"
#include "engine/Logger.h"
#include "gl/Framebuffer.h"
#include "gl/ImageFile.h"
#include "gl/Texture.h"

#include <chrono>
#include <cstdio>
#include <new>

namespace {

// libvlc reports what it merely tried as errors too: on every start its decoder tries the GPU-surface
// formats, which the format callback must refuse, before it decodes in software. So its messages are
// logged, never printed; a video that cannot be played is reported by the player itself.
void log_video_library(platform::VideoLogLevel level, const char* module, const char* message)
{
    if (level == platform::VideoLogLevel::info)
        LOG_INFO("libvlc {}: {}", module, message);
    else
        LOG_WARN("libvlc {}: {}", module, message);
}

} // namespace

VideoPlayer::VideoPlayer(const char* location, platform::VideoDecoder decoder) : location(location), decoder(decoder)
{
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_side);
    if (!g_engine->vlc_module)
        g_engine->vlc_module = platform::video_library();

    // Pictures go to memory only: no sound output, no hardware decoding into GPU surfaces.
    static constexpr const char* arguments[] = {"--input-repeat=2", "--no-xlib", "--no-video-title-show",
                                                "--no-audio", "--aout=dummy", "--avcodec-hw=none"};
    instance = decoder.create_instance(std::span<const char* const>(arguments), log_video_library);
    if (!instance)
        LOG_ERROR("libvlc cannot start: video {} is not played", location);

    if (instance) {
        media = decoder.media_new_location(instance, location);
        if (!media)
            fprintf(stderr, "unable to create media %s\n", location);
    }
    if (media) {
        player = decoder.player_new_from_media(media);
        if (!player)
            fprintf(stderr, "unable to create media player\n");
        decoder.media_release(media);
    }
    bool waited_out = false;
    bool size_refused = false; // said so in its own line
    if (player) {
        callbacks = {this, format, lock, unlock, display, on_stopped};
        decoder.set_callbacks(player, &callbacks);
        ready = false;
        decoder.play(player);
        // A file without a picture track plays to its end without sizing a picture: stop waiting.
        std::unique_lock wait_lock(ready_mutex);
        waited_out = !ready_cv.wait_for(wait_lock, std::chrono::milliseconds(first_picture_wait_ms),
                                        [this] { return ready.load() || stopped; });
        size_refused = refused;
    }

    // The decoder may size the picture from here on, so the placeholder's size is kept apart from
    // the video's.
    loaded = ready;
    first_picture_late = !loaded && waited_out;
    if (!loaded) {
        if (waited_out)
            LOG_ERROR("video {} gave no picture within {} ms; it shows a placeholder until its first picture",
                      location, first_picture_wait_ms);
        else if (player && !size_refused)
            LOG_ERROR("video {} cannot be decoded", location);
    }

    TextureDesc desc;
    desc.width = loaded ? width : 1;
    desc.height = loaded ? height : 1;
    desc.depth = 1;
    desc.internal_format = GL_SRGB8;
    desc.image_access = GL_READ_WRITE;
    FramebufferDesc target;
    target.attachments = single_attachment(desc);
    target.name = "Video";
    framebuffer = new Framebuffer(target);
    texture = framebuffer->current_texture(0);
}

VideoPlayer::~VideoPlayer()
{
    decoder.player_release(player);
    // The instance stays: releasing the last one unloads the decoder's plugins, after which their
    // own allocations can no longer be told apart from ours.
    delete framebuffer;
}

bool VideoPlayer::format(void* opaque, int32_t width, int32_t height)
{
    auto* self = static_cast<VideoPlayer*>(opaque);
    // The ring and staging copy take 16 bytes a pixel, sized by the file: bounded before they are
    // allocated, and refused rather than thrown on this thread (which would end the program).
    std::string refusal;
    if (width <= 0 || height <= 0)
        refusal = "have no pixels";
    else if (width > self->max_side || height > self->max_side)
        refusal = "are larger than the driver's " + std::to_string(self->max_side) + "-pixel textures";
    else if (int64_t{width} * int64_t{height} > image_max_texels)
        refusal = "are larger than " + std::to_string(image_max_texels >> 20) + " Mi pixels";
    {
        std::lock_guard guard(self->ready_mutex);
        const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
        if (refusal.empty()) {
            try {
                self->ring.assign(pixels * 4 * 3, 0);
                self->staging.assign(pixels * 4, 255);
            } catch (const std::bad_alloc&) {
                self->ring = {};
                self->staging = {};
                refusal = "do not fit in the memory there is";
            }
        }
        if (refusal.empty()) {
            self->slot_bytes = pixels * 4;
            self->width = width;
            self->height = height;
            self->ready = true;
        } else {
            self->refused = true;
            self->stopped = true;
        }
    }
    if (!refusal.empty())
        LOG_ERROR("video {} is not played: its {} x {} pictures {}", self->location, width, height, refusal);
    self->ready_cv.notify_one();
    return refusal.empty();
}

void* VideoPlayer::lock(void* opaque, void** planes)
{
    auto* self = static_cast<VideoPlayer*>(opaque);
    std::lock_guard guard(self->ring_mutex);
    self->ring_index = (self->ring_index + 1) % 3;
    planes[0] = self->ring.data() + static_cast<size_t>(self->ring_index) * self->slot_bytes;
    self->new_frame = true;
    return nullptr;
}

void VideoPlayer::unlock(void*, void*, void* const*) {}

void VideoPlayer::display(void*, void*) {}

void VideoPlayer::on_stopped(void* opaque)
{
    auto* self = static_cast<VideoPlayer*>(opaque);
    {
        std::lock_guard guard(self->ready_mutex);
        self->stopped = true;
    }
    self->ready_cv.notify_one();
}

void VideoPlayer::copy_slot(const uint8_t* ring, int32_t ring_index, int32_t width, int32_t height, uint8_t* staging)
{
    const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
    const uint8_t* bgra = ring + static_cast<size_t>(slot_to_copy(ring_index)) * pixels * 4;
    for (size_t p = 0; p < pixels; ++p) {
        staging[3 * p] = bgra[4 * p + 2];
        staging[3 * p + 1] = bgra[4 * p + 1];
        staging[3 * p + 2] = bgra[4 * p];
    }
}

void VideoPlayer::update()
{
    if (!loaded && !take_late_first_picture())
        return;
    int32_t a = 0;
    bool fresh = false;
    {
        std::lock_guard guard(ring_mutex);
        a = ring_index;
        fresh = new_frame;
    }
    if (!paused)
        decoder.play(player);
    if (!fresh)
        return;
    {
        std::lock_guard guard(ring_mutex);
        new_frame = false;
    }
    copy_slot(ring.data(), a, width, height, staging.data());
    texture->upload(staging.data());
}

bool VideoPlayer::take_late_first_picture()
{
    // `ready` is set after the decoder has sized the buffers, so they are complete once it reads true.
    if (!ready)
        return false;
    // The framebuffer rebuilds its texture from the texture's own description, in the same pool slot
    // and object, so scenes that hold either see the video from now on.
    texture->desc.width = width;
    texture->desc.height = height;
    framebuffer->recreate(width, height);
    loaded = true;
    if (paused)
        decoder.pause(player);
    return true;
}

void VideoPlayer::set_paused(bool value)
{
    paused = value;
    if (!loaded)
        return;
    if (paused)
        decoder.pause(player);
    else
        decoder.play(player);
}
