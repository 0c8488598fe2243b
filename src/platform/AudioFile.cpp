/*
 * Decodes a whole audio file through libsndfile into an AudioClip of interleaved floats, keeping
 * at most two channels. decode_audio_file empties the clip, runs decode under a handler for
 * std::bad_alloc, and empties the clip again on any failure, so a caller gets either a full clip
 * or an empty one with a reason. decode compares the length the file states with the frame limit
 * before reading, then reads fixed-size chunks and checks the limit again for each one, which
 * catches streams whose length is unknown or only estimated.
 */
#include "platform/AudioFile.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <new>
#include <sndfile.h>

namespace platform {

namespace {

// Lets the unique_ptr close the libsndfile handle on every way out of decode, including the error
// returns and a thrown bad_alloc.
struct CloseFile {
    void operator()(SNDFILE* file) const { sf_close(file); }
};

// Formats a frame count as seconds at a rate for error text; 28,800,000 frames at 48000 Hz gives
// "600 s at 48000 Hz".
std::string seconds_at(int64_t frames, int32_t rate)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.6g s at %d Hz", double(frames) / double(rate), rate);
    return text;
}

bool decode(const char* path, AudioClip& clip, std::string& error, int64_t max_frames)
{
    SF_INFO info{};
    const std::unique_ptr<SNDFILE, CloseFile> file(sf_open(path, SFM_READ, &info));
    if (!file) {
        // With a null handle, sf_strerror reports why the last sf_open failed.
        error = sf_strerror(nullptr);
        return false;
    }
    if (info.channels <= 0 || info.samplerate <= 0) {
        error = "no audio channels";
        return false;
    }
    // Streams written without seeking back (FLAC through a pipe) state no length; some formats
    // (MP3) only estimate theirs. Those are held to the limit while decoding.
    const bool length_stated = info.frames > 0 && info.frames != SF_COUNT_MAX;
    const std::string limit = std::to_string(max_frames) + " frames (" + seconds_at(max_frames, info.samplerate) + ")";
    if (length_stated && info.frames > max_frames) {
        error = "it lasts " + std::to_string(info.frames) + " frames (" + seconds_at(info.frames, info.samplerate) +
                "), past the track limit of " + limit;
        return false;
    }

    const int32_t kept_channels = std::min(info.channels, 2);
    const auto max_samples = static_cast<size_t>(max_frames) * static_cast<size_t>(kept_channels);
    constexpr sf_count_t chunk_frames = 4096;
    clip.channels = kept_channels;
    clip.sample_rate = info.samplerate;
    // Starts with room for the stated length, or for one chunk when the length is unknown.
    clip.samples.reserve(static_cast<size_t>(length_stated ? info.frames : chunk_frames) * kept_channels);
    // Sized for all of the file's channels, because sf_readf_float writes whole frames in the
    // file's own channel count.
    std::vector<float> chunk(size_t(chunk_frames) * size_t(info.channels));
    for (;;) {
        const sf_count_t read = sf_readf_float(file.get(), chunk.data(), chunk_frames);
        if (read <= 0) {
            break;
        }
        // Checked before appending, so the clip never holds more than max_frames; with a limit of
        // 10000 frames and 8000 held, a read of 4096 is refused.
        if (read > max_frames - clip.frame_count()) {
            error = "it lasts longer than the track limit of " + limit;
            return false;
        }
        // Room grows by doubling, but never past the limit.
        const size_t needed = clip.samples.size() + static_cast<size_t>(read) * kept_channels;
        if (needed > clip.samples.capacity()) {
            // With a capacity of 8192 samples and 9000 needed, this reserves 16384, or max_samples
            // if that is smaller.
            clip.samples.reserve(std::min(std::max(needed, 2 * clip.samples.capacity()), max_samples));
        }
        // When no channel is dropped, the chunk is appended as it is.
        if (info.channels == kept_channels) {
            clip.samples.insert(clip.samples.end(), chunk.data(), chunk.data() + read * kept_channels);
            continue;
        }
        // Copies the first two samples of each frame and skips the rest.
        for (sf_count_t frame = 0; frame < read; frame++) {
            const float* first = chunk.data() + frame * info.channels;
            clip.samples.insert(clip.samples.end(), first, first + kept_channels);
        }
    }
    // A read of zero or less ends the loop both at the end of the file and on an error; sf_error
    // tells the two apart.
    const int status = sf_error(file.get());
    if (status != SF_ERR_NO_ERROR) {
        error = sf_error_number(status);
        return false;
    }
    if (clip.samples.empty()) {
        error = "no audio frames";
        return false;
    }
    return true;
}

} // namespace

bool decode_audio_file(const char* path, AudioClip& clip, std::string& error, int64_t max_frames)
{
    clip = AudioClip{};
    bool decoded = false;
    // A track within the limit may still not fit in the memory there is.
    try {
        decoded = decode(path, clip, error, max_frames);
    } catch (const std::bad_alloc&) {
        error = "not enough memory to decode it";
    }
    if (!decoded) {
        // A clip left partly filled by a failed decode or by bad_alloc is emptied.
        clip = AudioClip{};
    }
    return decoded;
}

} // namespace platform
