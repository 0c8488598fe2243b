// Video decoding into memory with libvlc. The decoder runs on libvlc's threads and asks its
// caller, through `VideoCallbacks`, for the picture size before the first picture and for a BGRA
// buffer (4 bytes per pixel, rows top to bottom) for every picture. The media is released once a
// player is made from it (the player keeps its own reference); players are released by their
// maker; instances stay for the process.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace platform {

struct VideoInstance;
struct VideoMedia;
struct VideoStream;

struct VideoCallbacks {
    void* opaque = nullptr;
    // Decoder thread, before any picture: the picture size; the callee sizes its buffers, or
    // returns false to refuse the size, after which no picture is delivered. Later calls (a
    // restarted input) get the first size back, so buffers never change.
    bool (*format)(void* opaque, int32_t width, int32_t height) = nullptr;
    // Decoder thread: points planes[0] at width x height x 4 bytes for the next picture.
    void* (*lock)(void* opaque, void** planes) = nullptr;
    void (*unlock)(void* opaque, void* picture, void* const* planes) = nullptr;
    void (*display)(void* opaque, void* picture) = nullptr;
    // libvlc's event thread: playback stopped on an error or at the end of the input (also after
    // pictures were delivered).
    void (*failed)(void* opaque) = nullptr;
};

// How much a message of the video library matters. Its debug messages are not passed on.
enum class VideoLogLevel { info, warning, error };
// Receives the video library's messages, on whichever of its threads writes one, in place of its own
// printing to standard error. `module` names the part of the library that wrote `message`.
using VideoLog = void (*)(VideoLogLevel level, const char* module, const char* message);

// Non-null once the video library is usable; it is linked in, so always.
void* video_library();

// A "file://" location for a file path, made absolute against the working directory, with every
// byte outside the URL's unreserved set and "/" percent-encoded.
std::string file_location(const std::string& path);

// Null when libvlc cannot start (its plugins are missing). From its start on, libvlc prints nothing
// of its own: its messages go to `log`, and its decoders' messages are dropped.
VideoInstance* video_new(std::span<const char* const> arguments, VideoLog log);
// Null for a location libvlc cannot parse, and for a "file:///" location whose file cannot be read.
VideoMedia* video_media_new_location(VideoInstance* instance, const char* location);
VideoStream* video_player_new_from_media(VideoMedia* media);
void video_media_release(VideoMedia* media);
// Installs the callbacks and the BGRA format; `callbacks` must outlive the player.
void video_set_callbacks(VideoStream* player, const VideoCallbacks* callbacks);
void video_play(VideoStream* player);
void video_pause(VideoStream* player);
// Stops playback and waits for the decoder's threads; once it returns no callback runs again and
// the callbacks' data may go.
void video_player_release(VideoStream* player);

// The operations above as a table, so that a player can be given another decoder; the defaults are
// libvlc's.
struct VideoDecoder {
    VideoInstance* (*create_instance)(std::span<const char* const> arguments, VideoLog log) = video_new;
    VideoMedia* (*media_new_location)(VideoInstance* instance, const char* location) = video_media_new_location;
    VideoStream* (*player_new_from_media)(VideoMedia* media) = video_player_new_from_media;
    void (*media_release)(VideoMedia* media) = video_media_release;
    void (*set_callbacks)(VideoStream* player, const VideoCallbacks* callbacks) = video_set_callbacks;
    void (*play)(VideoStream* player) = video_play;
    void (*pause)(VideoStream* player) = video_pause;
    void (*player_release)(VideoStream* player) = video_player_release;
};

} // namespace platform
