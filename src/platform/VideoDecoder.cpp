#include "platform/VideoDecoder.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <unistd.h>
#include <vector>
#include <vlc/vlc.h>

namespace platform {

namespace {

// What the format callback needs besides the caller's callbacks: the size the first call fixed.
struct StreamState {
    const VideoCallbacks* callbacks = nullptr;
    libvlc_media_player_t* player = nullptr;
    unsigned width = 0;
    unsigned height = 0;
    bool refused = false; // the caller refused the first size: every later offer is refused too
};

} // namespace

// The player with the state its callbacks are handed, which lives exactly as long as the player.
struct VideoStream {
    libvlc_media_player_t* player = nullptr;
    StreamState state;
};

namespace {

libvlc_instance_t* vlc(VideoInstance* instance) { return reinterpret_cast<libvlc_instance_t*>(instance); }
libvlc_media_t* vlc(VideoMedia* media) { return reinterpret_cast<libvlc_media_t*>(media); }

unsigned on_format(void** opaque, char* chroma, unsigned* width, unsigned* height, unsigned* pitches,
                   unsigned* lines)
{
    auto* state = static_cast<StreamState*>(*opaque);
    // The decoder first offers GPU-surface formats (VA-API "VAOP", VDPAU "VDV*") that cannot reach
    // memory; refusing them makes it decode in software at once. libvlc logs each refusal as three
    // errors, and accepting one only gives more (no converter reaches memory), so its log is not
    // printed (see video_new).
    if (state->refused || std::memcmp(chroma, "VAOP", 4) == 0 || std::memcmp(chroma, "VDV", 3) == 0)
        return 0;
    if (state->width == 0) {
        // The offered size includes the decoder's padding rows; the visible size is the picture's.
        unsigned visible_width = 0;
        unsigned visible_height = 0;
        if (libvlc_video_get_size(state->player, 0, &visible_width, &visible_height) != 0 || visible_width == 0 ||
            visible_height == 0) {
            visible_width = *width;
            visible_height = *height;
        }
        // Sizes past 2^31 reach the caller as negative numbers, which it refuses.
        if (!state->callbacks->format(state->callbacks->opaque, static_cast<int32_t>(visible_width),
                                      static_cast<int32_t>(visible_height))) {
            state->refused = true;
            return 0;
        }
        state->width = visible_width;
        state->height = visible_height;
    }
    // libvlc scales a picture of another size to the one returned here.
    *width = state->width;
    *height = state->height;
    std::memcpy(chroma, "RV32", 4); // B, G, R, X bytes in memory
    pitches[0] = state->width * 4;
    lines[0] = state->height;
    return 1;
}

void* on_lock(void* opaque, void** planes)
{
    auto* state = static_cast<StreamState*>(opaque);
    return state->callbacks->lock(state->callbacks->opaque, planes);
}

void on_unlock(void* opaque, void* picture, void* const* planes)
{
    auto* state = static_cast<StreamState*>(opaque);
    state->callbacks->unlock(state->callbacks->opaque, picture, planes);
}

void on_display(void* opaque, void* picture)
{
    auto* state = static_cast<StreamState*>(opaque);
    state->callbacks->display(state->callbacks->opaque, picture);
}

void on_stopped(const libvlc_event_t*, void* opaque)
{
    auto* state = static_cast<StreamState*>(opaque);
    state->callbacks->failed(state->callbacks->opaque);
}

void on_log(void* data, int level, const libvlc_log_t* context, const char* format, va_list arguments)
{
    if (level < LIBVLC_NOTICE)
        return;
    const VideoLogLevel kind = level >= LIBVLC_ERROR     ? VideoLogLevel::error
                               : level >= LIBVLC_WARNING ? VideoLogLevel::warning
                                                         : VideoLogLevel::info;
    const char* module = nullptr;
    libvlc_log_get_context(context, &module, nullptr, nullptr);
    char message[1024];
    std::vsnprintf(message, sizeof message, format, arguments);
    // The sink travels as the callback's data; POSIX lets a function pointer pass through void*.
    reinterpret_cast<VideoLog>(data)(kind, module ? module : "main", message);
}

bool is_unreserved(unsigned char c)
{
    return std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
}

int hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The path of a "file:///" location with its escapes decoded; empty for other locations (a host
// name included).
std::string file_path(const char* location)
{
    constexpr std::string_view scheme = "file://";
    const std::string_view text(location);
    if (text.substr(0, scheme.size() + 1) != "file:///")
        return {};
    std::string path;
    for (size_t i = scheme.size(); i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
            path += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
            i += 2;
        } else {
            path += text[i];
        }
    }
    return path;
}

} // namespace

void* video_library()
{
    static int marker;
    return &marker;
}

std::string file_location(const std::string& path)
{
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    std::string location = "file://";
    static constexpr char digits[] = "0123456789ABCDEF";
    for (const unsigned char c : (error ? path : absolute.string())) {
        if (is_unreserved(c)) {
            location += static_cast<char>(c);
        } else {
            location += '%';
            location += digits[c >> 4];
            location += digits[c & 15];
        }
    }
    return location;
}

VideoInstance* video_new(std::span<const char* const> arguments, VideoLog log)
{
    // Quiet keeps libvlc's console silent until the log is handed over, and the decoding libraries
    // (libavcodec, libavformat), which print to standard error directly, silent for good.
    std::vector<const char*> quiet(arguments.begin(), arguments.end());
    quiet.push_back("--quiet");
    libvlc_instance_t* instance = libvlc_new(static_cast<int>(quiet.size()), quiet.data());
    if (instance)
        libvlc_log_set(instance, on_log, reinterpret_cast<void*>(log));
    return reinterpret_cast<VideoInstance*>(instance);
}

VideoMedia* video_media_new_location(VideoInstance* instance, const char* location)
{
    // libvlc accepts any well-formed location and only fails later on its own threads, where a
    // missing file would leave nothing to wait for.
    const std::string path = file_path(location);
    if (!path.empty() && access(path.c_str(), R_OK) != 0)
        return nullptr;
    return reinterpret_cast<VideoMedia*>(libvlc_media_new_location(vlc(instance), location));
}

VideoStream* video_player_new_from_media(VideoMedia* media)
{
    libvlc_media_player_t* player = libvlc_media_player_new_from_media(vlc(media));
    if (!player)
        return nullptr;
    return new VideoStream{player, {}};
}

void video_media_release(VideoMedia* media)
{
    libvlc_media_release(vlc(media));
}

void video_set_callbacks(VideoStream* player, const VideoCallbacks* callbacks)
{
    StreamState* state = &player->state;
    *state = {callbacks, player->player};
    libvlc_video_set_callbacks(player->player, on_lock, on_unlock, on_display, state);
    libvlc_video_set_format_callbacks(player->player, on_format, nullptr);
    libvlc_event_manager_t* events = libvlc_media_player_event_manager(player->player);
    libvlc_event_attach(events, libvlc_MediaPlayerEncounteredError, on_stopped, state);
    libvlc_event_attach(events, libvlc_MediaPlayerEndReached, on_stopped, state);
}

void video_play(VideoStream* player)
{
    libvlc_media_player_play(player->player);
}

void video_pause(VideoStream* player)
{
    libvlc_media_player_set_pause(player->player, 1);
}

void video_player_release(VideoStream* player)
{
    if (!player)
        return;
    // Stopping joins the input and decoder threads, and the events are sent from those threads;
    // after the release the picture output is gone too, so the state may go with the player.
    libvlc_media_player_stop(player->player);
    if (player->state.callbacks) {
        libvlc_event_manager_t* events = libvlc_media_player_event_manager(player->player);
        libvlc_event_detach(events, libvlc_MediaPlayerEncounteredError, on_stopped, &player->state);
        libvlc_event_detach(events, libvlc_MediaPlayerEndReached, on_stopped, &player->state);
    }
    libvlc_media_player_release(player->player);
    delete player;
}

} // namespace platform
