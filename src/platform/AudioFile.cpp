#include "platform/AudioFile.h"

#include <algorithm>
#include <sndfile.h>

namespace platform {

bool decode_audio_file(const char* path, AudioClip& clip, std::string& error)
{
    clip = AudioClip{};
    SF_INFO info{};
    SNDFILE* file = sf_open(path, SFM_READ, &info);
    if (file == nullptr) {
        error = sf_strerror(nullptr);
        return false;
    }
    if (info.channels <= 0 || info.samplerate <= 0) {
        sf_close(file);
        error = "no audio channels";
        return false;
    }

    const int32_t kept_channels = std::min(info.channels, 2);
    clip.channels = kept_channels;
    clip.sample_rate = info.samplerate;
    // Some formats (MP3) only estimate their length up front, so read until the decoder runs dry.
    // Room for the estimate up front saves regrowing a long track's samples many times; the estimate
    // comes from the file, so it is bounded (16 Mi samples, three minutes of 44.1 kHz stereo).
    constexpr sf_count_t max_reserved_samples = sf_count_t{1} << 24;
    clip.samples.reserve(static_cast<size_t>(std::clamp<sf_count_t>(info.frames * kept_channels, 0, max_reserved_samples)));
    constexpr sf_count_t chunk_frames = 4096;
    std::vector<float> chunk(size_t(chunk_frames) * size_t(info.channels));
    for (;;) {
        const sf_count_t read = sf_readf_float(file, chunk.data(), chunk_frames);
        if (read <= 0) {
            break;
        }
        if (info.channels == kept_channels) {
            clip.samples.insert(clip.samples.end(), chunk.data(), chunk.data() + read * kept_channels);
            continue;
        }
        for (sf_count_t frame = 0; frame < read; frame++) {
            const float* first = chunk.data() + frame * info.channels;
            clip.samples.insert(clip.samples.end(), first, first + kept_channels);
        }
    }
    const int status = sf_error(file);
    if (status != SF_ERR_NO_ERROR) {
        error = sf_error_number(status);
        sf_close(file);
        clip = AudioClip{};
        return false;
    }
    sf_close(file);
    if (clip.samples.empty()) {
        error = "no audio frames";
        clip = AudioClip{};
        return false;
    }
    return true;
}

} // namespace platform
