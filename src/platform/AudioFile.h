// Decoding a whole audio file (WAV, FLAC, Ogg Vorbis, Opus, MP3) into float samples with libsndfile.
// The caller owns the returned clip; nothing is kept open after decode_audio_file returns.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

struct AudioClip {
    std::vector<float> samples; // interleaved, `channels` per frame
    int32_t channels = 0;       // 1 or 2
    int32_t sample_rate = 0;    // the file's own rate, frames per second

    int64_t frame_count() const { return channels > 0 ? int64_t(samples.size()) / channels : 0; }
};

// The longest track decoded unless the caller says otherwise: 10 minutes at 48 kHz, whose stereo
// float samples take 230 MB.
inline constexpr int64_t default_max_track_frames = 28'800'000;

// Fills `clip` from the file at `path`. On failure returns false, leaves `clip` empty and puts
// the reason in `error`. Files with more than two channels keep their first two. A file longer
// than `max_frames` frames is refused: by the length the file states, before anything is decoded,
// and while decoding for a file that states none or too few.
bool decode_audio_file(const char* path, AudioClip& clip, std::string& error,
                       int64_t max_frames = default_max_track_frames);

} // namespace platform
