// Sound output through OpenAL Soft: one device and context, voices (sources) over decoded buffers,
// gain groups, and one EFX reverb that spatial voices send into. open() once, make buffers and voices,
// then close() or destroy it; handles are plain numbers, and a handle that names nothing is ignored.
// Without a playback device the output is a loopback device, rendered at real-time pace by a thread
// of its own, or only when the caller calls render() (AudioOutput::manual_loopback, for tests).
// Only one device may be open per process: it makes its context the current one.
#pragma once

#include "platform/AudioFile.h"

#include <array>
#include <cstdint>
#include <memory>

namespace platform {

using AudioVec3 = std::array<float, 3>;

enum class AudioOutput : uint8_t {
    device,          // the named or default playback device; a real-time loopback when it cannot open
    manual_loopback, // a loopback device that advances only when render() is called
};

struct AudioDeviceDesc {
    AudioOutput output = AudioOutput::device;
    const char* device_name = nullptr; // nullptr: the system's default playback device
    int32_t sample_rate = 44100;
    int32_t period_frames = 256;
};

enum class SeekResult : uint8_t { ok, no_data, out_of_range };

class AudioDevice {
public:
    static constexpr int32_t channels = 2;

    AudioDevice();
    ~AudioDevice();
    AudioDevice(const AudioDevice&) = delete;
    AudioDevice& operator=(const AudioDevice&) = delete;

    // False when neither a playback device nor a loopback device could be made.
    bool open(const AudioDeviceDesc& desc);
    void close();
    bool is_open() const;
    bool uses_loopback() const;
    int32_t sample_rate() const;

    // Mixes `frames` interleaved stereo float frames into `out`; only for AudioOutput::manual_loopback.
    bool render(float* out, int32_t frames);

    void set_master_gain(float gain);
    void set_listener(const AudioVec3& position, const AudioVec3& direction, const AudioVec3& velocity,
                      const AudioVec3& up);

    // The shared reverb: an auxiliary effect slot holding a reverb effect with its default settings.
    bool create_reverb();
    bool has_reverb() const;

    // A group's volume multiplies the gain of every voice that belongs to it.
    int32_t create_group();
    void set_group_volume(int32_t group, float volume);

    // 0 when the buffer cannot be made.
    uint32_t create_buffer(const AudioClip& clip);
    void release_buffer(uint32_t buffer);

    // A voice plays `buffer` (0: nothing). A spatial voice is placed in the world and can send to the
    // reverb; any other voice plays unplaced at the listener. -1 when no source can be made.
    int32_t create_voice(uint32_t buffer, int32_t group, bool spatial);
    void release_voice(int32_t voice);
    // Routes the voice's send into the reverb; false without a reverb or for an unplaced voice.
    bool connect_send(int32_t voice);

    // Plays a voice: a paused voice resumes, a finished one starts over, a playing one goes on.
    void start_voice(int32_t voice);
    // Stops a voice where it is; start_voice resumes it from there.
    void pause_voice(int32_t voice);
    bool voice_playing(int32_t voice) const;
    SeekResult seek_voice(int32_t voice, int64_t frame);
    // Playback position in seconds of the voice's buffer.
    float voice_cursor(int32_t voice) const;
    void set_voice_volume(int32_t voice, float volume);
    void set_voice_looping(int32_t voice, bool looping);
    void set_voice_position(int32_t voice, const AudioVec3& position);
    void set_voice_send(int32_t voice, float send);
    float voice_send(int32_t voice) const;
    // The volume last set on the voice, before group and master volumes.
    float voice_volume(int32_t voice) const;

private:
    struct State;
    std::unique_ptr<State> state;
};

} // namespace platform
