// One audio file decoded once and played on up to 32 voices at the same time, for music and effects.
// Made on a mixer that must outlive it. A file that cannot be decoded, or that lasts longer than
// the mixer's track limit, gives a silent Sound whose calls all work (nothing plays, the playback
// time stays 0).
#pragma once

#include <array>
#include <cstdint>

struct AudioMixer;
struct SoundGroup;

struct SoundOptions {
    SoundGroup* group = nullptr; // nullptr: the mixer's first group
    bool spatial = false;        // placed in the world, with a reverb send by distance
};

struct SoundPlayParams {
    int32_t voice = -1;    // -1: the lowest voice that is not playing
    float volume = -1.0f;  // negative: Sound::volume
    std::array<float, 3> position = {0.0f, 0.0f, 0.0f};
    bool has_position = false;
};

struct Sound {
    static constexpr int32_t voice_count = 32;

    int32_t voices[voice_count]; // the device's voices, all over the same buffer
    AudioMixer* mixer = nullptr;
    bool looping = false;
    float volume = 1.0f;     // what play uses when the caller gives no volume
    uint32_t buffer = 0;     // the decoded file on the device; 0 when it did not decode
    int32_t sample_rate = 0; // the file's own frames per second
    double length = 0.0;     // seconds of the decoded file; 0 when it did not decode

    Sound(AudioMixer* mixer, const char* path, SoundOptions options = {});
    ~Sound();
    Sound(const Sound&) = delete;
    Sound& operator=(const Sound&) = delete;

    // Returns the voice used; 0 without starting anything when every voice is playing, -1 for a
    // voice index outside 0..31.
    int32_t play(SoundPlayParams params = {});
    // Stops one voice where it is (a later play resumes it), or every voice for -1. Returns `voice`.
    int32_t stop(int32_t voice);
    void set_volume(float v);
    void set_looping(bool b);
    // 0 on success, -3 when the file did not decode, -2 for a bad voice or a time past the end.
    int32_t seek(float seconds, int32_t voice);
    // Seconds into the file of voice 0 while it plays, else 0.
    float get_playback_time();
    bool is_playing(int32_t voice);
};
