#include "engine/audio/Sound.h"

#include "engine/Logger.h"
#include "engine/audio/AudioMixer.h"
#include "platform/AudioFile.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

namespace {

// The audio library's result codes that callers of seek compare against.
constexpr int32_t result_success = 0;
constexpr int32_t result_invalid_args = -2;
constexpr int32_t result_invalid_operation = -3;

// A sound at the camera is dry; from 10 units away it sends its whole signal into the reverb.
float reverb_send_at(const std::array<float, 3>& position, const std::array<float, 3>& camera)
{
    const float dx = position[0] - camera[0];
    const float dy = position[1] - camera[1];
    const float dz = position[2] - camera[2];
    const float h = std::clamp(std::sqrt(dx * dx + dy * dy + dz * dz) / 10.0f, 0.0f, 1.0f);
    return h * h * (3.0f - 2.0f * h);
}

bool valid_voice(int32_t voice)
{
    return voice >= 0 && voice < Sound::voice_count;
}

} // namespace

Sound::Sound(AudioMixer* mixer_, const char* path, SoundOptions options)
    : mixer(mixer_)
{
    const SoundGroup& group = options.group != nullptr ? *options.group : mixer->groups[0];
    platform::AudioDevice& device = mixer->device;
    LOG_INFO("{} {}", "Init audio file:", path);

    platform::AudioClip clip;
    std::string error;
    if (platform::decode_audio_file(path, clip, error, mixer->max_track_frames)) {
        buffer = device.create_buffer(clip);
        sample_rate = clip.sample_rate;
        length = sample_rate > 0 ? double(clip.frame_count()) / double(sample_rate) : 0.0;
        if (buffer == 0) {
            LOG_ERROR("Audio file {} decoded but the device took no buffer for it", path);
        }
    } else {
        LOG_ERROR("Audio file {} not loaded: {}; it plays nothing", path, error);
    }

    // A placed voice goes to the output and the reverb directly, past its group, so the group's
    // volume does not act on it.
    const int32_t voice_group = options.spatial ? -1 : group.group;
    int32_t missing = 0;
    for (int32_t& voice : voices) {
        voice = device.create_voice(buffer, voice_group, options.spatial);
        if (voice < 0) {
            missing++;
        }
        if (options.spatial && !device.connect_send(voice)) {
            printf("can't connect ma splitter node");
        }
    }
    // The device has a fixed number of sources; a sound past them would play nothing unnoticed.
    if (missing > 0) {
        LOG_ERROR("Sound {}: the audio device gave {} of its {} voices; the others play nothing", path,
                  voice_count - missing, voice_count);
    }
}

Sound::~Sound()
{
    for (int32_t voice : voices) {
        mixer->device.release_voice(voice);
    }
    mixer->device.release_buffer(buffer);
}

int32_t Sound::play(SoundPlayParams params)
{
    platform::AudioDevice& device = mixer->device;
    if (params.voice >= 0) {
        if (!valid_voice(params.voice)) {
            LOG_ERROR("Sound voice {} is outside 0..{}", params.voice, voice_count - 1);
            return -1;
        }
        // Stop keeps the position and start rewinds only a finished voice: a playing voice goes on.
        const int32_t voice = voices[params.voice];
        if (device.voice_playing(voice)) {
            device.pause_voice(voice);
        }
        device.start_voice(voice);
        return params.voice;
    }

    int32_t index = 0;
    while (index < voice_count && device.voice_playing(voices[index])) {
        index++;
    }
    if (index == voice_count) {
        return 0;
    }
    const int32_t voice = voices[index];
    device.set_voice_volume(voice, params.volume >= 0.0f ? params.volume : volume);
    if (params.has_position) {
        device.set_voice_position(voice, params.position);
        device.set_voice_send(voice, reverb_send_at(params.position, mixer->camera_position()));
    }
    device.start_voice(voice);
    return index;
}

int32_t Sound::stop(int32_t voice)
{
    if (voice == -1) {
        for (int32_t v : voices) {
            if (mixer->device.voice_playing(v)) {
                mixer->device.pause_voice(v);
            }
        }
    } else if (valid_voice(voice)) {
        mixer->device.pause_voice(voices[voice]);
    } else {
        LOG_ERROR("Sound voice {} is outside 0..{}", voice, voice_count - 1);
    }
    return voice;
}

void Sound::set_volume(float v)
{
    volume = v;
    for (int32_t voice : voices) {
        mixer->device.set_voice_volume(voice, v);
    }
}

void Sound::set_looping(bool b)
{
    looping = b;
    for (int32_t voice : voices) {
        mixer->device.set_voice_looping(voice, b);
    }
}

int32_t Sound::seek(float seconds, int32_t voice)
{
    if (!valid_voice(voice)) {
        LOG_ERROR("Sound voice {} is outside 0..{}", voice, voice_count - 1);
        return result_invalid_args;
    }
    // The file's own rate: the device resamples, but the voice counts frames of the file.
    const auto frame = int64_t(double(seconds) * double(sample_rate));
    switch (mixer->device.seek_voice(voices[voice], frame)) {
    case platform::SeekResult::ok:
        return result_success;
    case platform::SeekResult::no_data:
        return result_invalid_operation;
    case platform::SeekResult::out_of_range:
        break;
    }
    return result_invalid_args;
}

float Sound::get_playback_time()
{
    return mixer->device.voice_playing(voices[0]) ? mixer->device.voice_cursor(voices[0]) : 0.0f;
}

bool Sound::is_playing(int32_t voice)
{
    if (!valid_voice(voice)) {
        LOG_ERROR("Sound voice {} is outside 0..{}", voice, voice_count - 1);
        return false;
    }
    return mixer->device.voice_playing(voices[voice]);
}
