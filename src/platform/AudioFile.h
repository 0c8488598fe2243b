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

// Fills `clip` from the file at `path`. On failure returns false, leaves `clip` empty and puts
// the decoder's reason in `error`. Files with more than two channels keep their first two.
bool decode_audio_file(const char* path, AudioClip& clip, std::string& error);

} // namespace platform
