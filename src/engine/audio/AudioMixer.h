// The engine's audio mixer: the output device, the shared reverb, the master volume, the listener
// and two sound groups (music first, effects second). Make one per engine and keep it alive longer
// than every Sound made on it; the mixer holds the device, so it can be neither copied nor moved.
#pragma once

#include "platform/AudioDevice.h"
#include "platform/AudioFile.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>

struct SoundGroup {
    int32_t group = -1; // the device's group whose volume scales the group's unplaced voices
    std::string name;
    float volume = 1.0f; // the value the game edits; set_group_volume applies it
};

struct AudioMixerDesc {
    // The program takes the default device (a real-time loopback without one); tests render by hand.
    platform::AudioDeviceDesc device;
    // Placed sounds send more to the reverb the farther they are from this point.
    std::function<std::array<float, 3>()> camera_position = [] { return std::array<float, 3>{}; };
    // The longest track a Sound decodes, in frames; a longer one is refused and plays nothing.
    int64_t max_track_frames = platform::default_max_track_frames;
};

struct AudioMixer {
    platform::AudioDevice device;
    float master_volume = 1.0f;
    SoundGroup groups[2];
    std::function<std::array<float, 3>()> camera_position;
    int64_t max_track_frames = platform::default_max_track_frames;

    explicit AudioMixer(const AudioMixerDesc& desc = {});
    AudioMixer(const AudioMixer&) = delete;
    AudioMixer& operator=(const AudioMixer&) = delete;

    void set_master_volume(float v);
    void set_listener(const std::array<float, 3>& position, const std::array<float, 3>& direction,
                      const std::array<float, 3>& velocity);
    // Sets the volume the device applies to a group; SoundGroup::volume is left as it is.
    void set_group_volume(const SoundGroup& group, float v);
};
