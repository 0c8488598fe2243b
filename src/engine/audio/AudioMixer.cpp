/*
 * Opens the audio device, then makes one device group for each SoundGroup and the shared reverb.
 * The setters pass the master volume, the listener and the group volumes straight to the device.
 */
#include "engine/audio/AudioMixer.h"

#include "engine/Logger.h"

#include <cstdio>

AudioMixer::AudioMixer(const AudioMixerDesc& desc)
    : camera_position(desc.camera_position)
    , max_track_frames(desc.max_track_frames)
{
    if (!device.open(desc.device)) {
        LOG_ERROR("No audio output: neither a playback device nor a loopback device opened");
        // A failed open returns early, so every group keeps -1 and no reverb is made.
        return;
    }
    if (device.uses_loopback() && desc.device.output == platform::AudioOutput::device) {
        LOG_WARN("No audio playback device; playing into a loopback device in real time");
    }
    for (SoundGroup& g : groups) {
        g.group = device.create_group();
    }
    // A reverb that fails is only printed, and the mixer is still used without it.
    if (!device.create_reverb()) {
        printf("Failed to init reverb \n");
    }
}

void AudioMixer::set_master_volume(float v)
{
    // The value is kept so it can be read back, while the device applies it as its gain.
    master_volume = v;
    device.set_master_gain(v);
}

void AudioMixer::set_listener(const std::array<float, 3>& position, const std::array<float, 3>& direction,
                              const std::array<float, 3>& velocity)
{
    // Nothing changes the world's up direction.
    device.set_listener(position, direction, velocity, std::array<float, 3>{0.0f, 1.0f, 0.0f});
}

void AudioMixer::set_group_volume(const SoundGroup& group, float v)
{
    device.set_group_volume(group.group, v);
}
