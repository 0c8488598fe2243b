/*
 * Plays sound through OpenAL Soft: `open` tries a playback device and falls back to a loopback
 * device. Unless the caller asked for manual loopback, a background thread drains that loopback
 * device at real-time pace; in manual mode the caller pulls samples with `render`. All AL objects
 * live in `State`. Voices are indices into a record vector whose freed records are reused, and
 * groups are indices into `group_volumes`, whose value multiplies each member voice's own volume.
 * An optional reverb adds one effect slot, one effect and one shared low-pass filter used as the
 * per-voice send. Every call before `open` or after `close` does nothing and returns a neutral
 * value.
 */
#include "platform/AudioDevice.h"

#define AL_ALEXT_PROTOTYPES
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <AL/efx.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <thread>
#include <vector>

namespace platform {

namespace {

// Room for many 32-voice sounds; OpenAL Soft's default of 256 sources holds only eight.
constexpr ALCint mono_sources = 512;
constexpr ALCint stereo_sources = 512;
// Volumes above 1 amplify; OpenAL Soft mixes gains up to 16.
constexpr float max_source_gain = 16.0f;

// The record of one AL source. Voice indices handed out by `create_voice` are positions in
// `State::voices`. `group` -1 means no group. `send` is kept as given and clamped only when
// applied. `send_connected` records that `connect_send` succeeded, and it decides whether
// `set_voice_send` reapplies the send.
struct Voice {
    ALuint source = 0; // 0: a free record
    ALuint buffer = 0;
    int32_t group = -1;
    float volume = 1.0f;
    float send = 1.0f;
    bool spatial = false;
    bool send_connected = false;
};

} // namespace

// Everything one open device owns. `loopback` is set once a loopback device has been opened, and
// `manual` once the caller, not the thread, drives it. `buffers` lists every buffer
// `create_buffer` made, so `release_buffer` and `close` delete only those.
struct AudioDevice::State {
    ALCdevice* device = nullptr;
    ALCcontext* context = nullptr;
    bool loopback = false;
    bool manual = false;
    bool spatialize_extension = false;
    int32_t sample_rate = 0;
    int32_t period_frames = 0;
    ALuint reverb_slot = 0;
    ALuint reverb_effect = 0;
    ALuint send_filter = 0;
    std::vector<float> group_volumes;
    std::vector<Voice> voices;
    std::vector<ALuint> buffers;
    std::thread render_thread;
    std::atomic<bool> stop_rendering{false};

    bool open_playback(const AudioDeviceDesc& desc);
    bool open_loopback(const AudioDeviceDesc& desc);
    void render_in_real_time();

    // Every voice call goes through here, so an index out of range or of a released record (source
    // 0) turns into a no-op. The pointer stays valid only until `voices` grows.
    Voice* voice(int32_t index)
    {
        if (index < 0 || size_t(index) >= voices.size() || voices[size_t(index)].source == 0) {
            return nullptr;
        }
        return &voices[size_t(index)];
    }

    // The gain is the voice volume times its group volume, floored at 0: volume 2 in a group at
    // 0.5 gives gain 1, and a negative product gives 0. `group` was checked in `create_voice`, so
    // it is -1 or a valid index.
    void apply_gain(const Voice& v)
    {
        const float group = v.group >= 0 ? group_volumes[size_t(v.group)] : 1.0f;
        alSourcef(v.source, AL_GAIN, std::max(0.0f, v.volume * group));
    }

    // `AL_LOWPASS_GAINHF` at 1 turns the low-pass into a flat gain, so the send only scales the
    // reverb input; a send of 1.5 is applied as 1 and -0.2 as 0.
    void apply_send(const Voice& v)
    {
        alFilterf(send_filter, AL_LOWPASS_GAIN, std::clamp(v.send, 0.0f, 1.0f));
        alFilterf(send_filter, AL_LOWPASS_GAINHF, 1.0f);
        // The source copies the filter's settings now, so one filter object serves every voice.
        alSource3i(v.source, AL_AUXILIARY_SEND_FILTER, ALint(reverb_slot), 0, ALint(send_filter));
    }
};

namespace {

// Attributes shared by the playback and loopback contexts; `extra` goes first, the list ends with 0.
std::vector<ALCint> context_attributes(const AudioDeviceDesc& desc, std::initializer_list<ALCint> extra)
{
    // Example: 48000 Hz with 512-frame periods gives refresh 48000 / 512 = 93 (integer division).
    // A period longer than a second gives 0, which is raised to 1. A period of 0 or less leaves
    // ALC_REFRESH out entirely. One auxiliary send per source is all the reverb needs.
    std::vector<ALCint> attributes(extra);
    const ALCint refresh = desc.period_frames > 0 ? std::max(1, desc.sample_rate / desc.period_frames) : 0;
    attributes.insert(attributes.end(), {ALC_FREQUENCY, desc.sample_rate, ALC_MONO_SOURCES, mono_sources,
                                         ALC_STEREO_SOURCES, stereo_sources, ALC_MAX_AUXILIARY_SENDS, 1});
    if (refresh > 0) {
        attributes.insert(attributes.end(), {ALC_REFRESH, refresh});
    }
    attributes.push_back(0);
    return attributes;
}

// On failure `context` is null and no context is left behind; the caller still owns and closes the
// device.
bool make_context(ALCdevice* device, const std::vector<ALCint>& attributes, ALCcontext*& context)
{
    context = alcCreateContext(device, attributes.data());
    if (context == nullptr) {
        return false;
    }
    if (alcMakeContextCurrent(context) != ALC_TRUE) {
        alcDestroyContext(context);
        context = nullptr;
        return false;
    }
    return true;
}

} // namespace

// `desc.device_name` goes straight to `alcOpenDevice`; on any failure `device` is null again, so a
// following `open_loopback` starts clean.
bool AudioDevice::State::open_playback(const AudioDeviceDesc& desc)
{
    device = alcOpenDevice(desc.device_name);
    if (device == nullptr) {
        return false;
    }
    if (!make_context(device, context_attributes(desc, {}), context)) {
        alcCloseDevice(device);
        device = nullptr;
        return false;
    }
    return true;
}

// A loopback context needs its channel layout and sample type among the attributes, and stereo
// float at the requested rate is checked first. `loopback` is set only after the context exists.
bool AudioDevice::State::open_loopback(const AudioDeviceDesc& desc)
{
    device = alcLoopbackOpenDeviceSOFT(nullptr);
    if (device == nullptr) {
        return false;
    }
    const bool format_ok =
        alcIsRenderFormatSupportedSOFT(device, desc.sample_rate, ALC_STEREO_SOFT, ALC_FLOAT_SOFT) == ALC_TRUE;
    const auto attributes =
        context_attributes(desc, {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT, ALC_FLOAT_SOFT});
    if (!format_ok || !make_context(device, attributes, context)) {
        alcCloseDevice(device);
        device = nullptr;
        return false;
    }
    loopback = true;
    return true;
}

// Plays the loopback device into nothing, one period at a time, at the pace a sound card would take.
void AudioDevice::State::render_in_real_time()
{
    using Clock = std::chrono::steady_clock;
    // Each period renders `frames` interleaved stereo frames into a scratch buffer that is thrown
    // away. Example: 512 frames at 48000 Hz give a period of about 10.67 ms.
    const int32_t frames = period_frames;
    std::vector<float> scratch(size_t(frames) * AudioDevice::channels);
    const auto period = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(double(frames) / double(sample_rate)));
    // The deadline advances by whole periods from this start, so time lost oversleeping one period
    // is won back on the next rather than adding up.
    auto deadline = Clock::now();
    while (!stop_rendering.load(std::memory_order_relaxed)) {
        alcRenderSamplesSOFT(device, scratch.data(), frames);
        deadline += period;
        const auto now = Clock::now();
        // After a long stall (a debugger, a suspended machine) go on from now instead of racing ahead.
        if (now - deadline > std::chrono::seconds(1)) {
            deadline = now;
        }
        std::this_thread::sleep_until(deadline);
    }
}

AudioDevice::AudioDevice() = default;

AudioDevice::~AudioDevice()
{
    close();
}

// Any device already open is closed first. Manual loopback is tried alone, with no playback
// fallback; otherwise playback is tried, then loopback. On failure `state` stays null, because the
// new `State` is installed only on success.
bool AudioDevice::open(const AudioDeviceDesc& desc)
{
    close();
    auto opened = std::make_unique<State>();
    const bool manual = desc.output == AudioOutput::manual_loopback;
    // Parsed as `manual ? loopback : (playback || loopback)`.
    const bool ok = manual ? opened->open_loopback(desc) : opened->open_playback(desc) || opened->open_loopback(desc);
    if (!ok) {
        return false;
    }
    opened->manual = manual;
    // The rate the device actually runs at is stored, starting from the requested rate as the
    // default.
    ALCint frequency = desc.sample_rate;
    alcGetIntegerv(opened->device, ALC_FREQUENCY, 1, &frequency);
    opened->sample_rate = frequency;
    // At least one frame, so the render thread never gets a zero-length period and spins.
    opened->period_frames = std::max(1, desc.period_frames);
    // Queries the current context, which `make_context` made current.
    opened->spatialize_extension = alIsExtensionPresent("AL_SOFT_source_spatialize") == AL_TRUE;
    // The thread gets a raw pointer to `State`; moving the `unique_ptr` keeps the object's
    // address, so starting the thread after the move is fine.
    state = std::move(opened);
    if (state->loopback && !state->manual) {
        state->render_thread = std::thread(&State::render_in_real_time, state.get());
    }
    return true;
}

// Order matters. The render thread is joined before the device goes away, because it renders from
// that device. Sources are deleted before buffers, since OpenAL refuses to delete a buffer still
// attached to a source. The context is detached before it is destroyed.
void AudioDevice::close()
{
    if (!state) {
        return;
    }
    if (state->render_thread.joinable()) {
        state->stop_rendering = true;
        state->render_thread.join();
    }
    for (const Voice& v : state->voices) {
        if (v.source != 0) {
            alDeleteSources(1, &v.source);
        }
    }
    if (!state->buffers.empty()) {
        alDeleteBuffers(ALsizei(state->buffers.size()), state->buffers.data());
    }
    // The reverb slot, effect and filter are created and stored together, so a nonzero slot means
    // all three exist.
    if (state->reverb_slot != 0) {
        alDeleteAuxiliaryEffectSlots(1, &state->reverb_slot);
        alDeleteEffects(1, &state->reverb_effect);
        alDeleteFilters(1, &state->send_filter);
    }
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(state->context);
    alcCloseDevice(state->device);
    state.reset();
}

bool AudioDevice::is_open() const
{
    return state != nullptr;
}

bool AudioDevice::uses_loopback() const
{
    return state && state->loopback;
}

int32_t AudioDevice::sample_rate() const
{
    return state ? state->sample_rate : 0;
}

// Works only for a manual loopback device; `out` must hold `frames` interleaved stereo float
// frames. A frame count of 0 is passed on to OpenAL.
bool AudioDevice::render(float* out, int32_t frames)
{
    if (!state || !state->manual || frames < 0) {
        return false;
    }
    alcRenderSamplesSOFT(state->device, out, frames);
    return true;
}

// A negative gain is floored at 0.
void AudioDevice::set_master_gain(float gain)
{
    if (state) {
        alListenerf(AL_GAIN, std::max(0.0f, gain));
    }
}

// AL_ORIENTATION takes the facing vector first, then the up vector, as one array of six floats.
void AudioDevice::set_listener(const AudioVec3& position, const AudioVec3& direction, const AudioVec3& velocity,
                               const AudioVec3& up)
{
    if (!state) {
        return;
    }
    alListener3f(AL_VELOCITY, velocity[0], velocity[1], velocity[2]);
    alListener3f(AL_POSITION, position[0], position[1], position[2]);
    const float orientation[6] = {direction[0], direction[1], direction[2], up[0], up[1], up[2]};
    alListenerfv(AL_ORIENTATION, orientation);
}

// Repeated calls return true without making a second set; it returns false with no device or no
// EFX. Clearing the AL error first means the single check afterwards sees only these calls. On
// failure all three names are deleted (a name of 0 is ignored) and the error is cleared again.
bool AudioDevice::create_reverb()
{
    if (!state || state->reverb_slot != 0) {
        return state && state->reverb_slot != 0;
    }
    if (alcIsExtensionPresent(state->device, "ALC_EXT_EFX") != ALC_TRUE) {
        return false;
    }
    alGetError();
    ALuint slot = 0;
    ALuint effect = 0;
    ALuint filter = 0;
    alGenAuxiliaryEffectSlots(1, &slot);
    alGenEffects(1, &effect);
    alGenFilters(1, &filter);
    alEffecti(effect, AL_EFFECT_TYPE, AL_EFFECT_REVERB);
    alAuxiliaryEffectSloti(slot, AL_EFFECTSLOT_EFFECT, ALint(effect));
    alFilteri(filter, AL_FILTER_TYPE, AL_FILTER_LOWPASS);
    if (alGetError() != AL_NO_ERROR) {
        alDeleteAuxiliaryEffectSlots(1, &slot);
        alDeleteEffects(1, &effect);
        alDeleteFilters(1, &filter);
        alGetError();
        return false;
    }
    state->reverb_slot = slot;
    state->reverb_effect = effect;
    state->send_filter = filter;
    return true;
}

bool AudioDevice::has_reverb() const
{
    return state && state->reverb_slot != 0;
}

// Group indices are never removed or reused; a new group starts at volume 1.
int32_t AudioDevice::create_group()
{
    if (!state) {
        return -1;
    }
    state->group_volumes.push_back(1.0f);
    return int32_t(state->group_volumes.size()) - 1;
}

// The volume is stored as given and then reapplied to each live voice of the group; `apply_gain`
// does the flooring.
void AudioDevice::set_group_volume(int32_t group, float volume)
{
    if (!state || group < 0 || size_t(group) >= state->group_volumes.size()) {
        return;
    }
    state->group_volumes[size_t(group)] = volume;
    for (const Voice& v : state->voices) {
        if (v.source != 0 && v.group == group) {
            state->apply_gain(v);
        }
    }
}

// Takes only mono or stereo float32 clips whose size fits an ALsizei. Example: 10 s of stereo at
// 48000 Hz is 960,000 floats, or 3,840,000 bytes. Any failure returns 0, which is never a valid
// buffer name.
uint32_t AudioDevice::create_buffer(const AudioClip& clip)
{
    if (!state || clip.samples.empty() || (clip.channels != 1 && clip.channels != 2)) {
        return 0;
    }
    const size_t bytes = clip.samples.size() * sizeof(float);
    if (bytes > size_t(INT_MAX)) {
        return 0;
    }
    alGetError();
    ALuint buffer = 0;
    alGenBuffers(1, &buffer);
    if (alGetError() != AL_NO_ERROR) {
        return 0;
    }
    const ALenum format = clip.channels == 1 ? AL_FORMAT_MONO_FLOAT32 : AL_FORMAT_STEREO_FLOAT32;
    alBufferData(buffer, format, clip.samples.data(), ALsizei(bytes), clip.sample_rate);
    if (alGetError() != AL_NO_ERROR) {
        alDeleteBuffers(1, &buffer);
        return 0;
    }
    state->buffers.push_back(buffer);
    return buffer;
}

// Only buffers listed in `buffers` are deleted; 0 and unknown names are ignored.
void AudioDevice::release_buffer(uint32_t buffer)
{
    if (!state || buffer == 0) {
        return;
    }
    auto found = std::find(state->buffers.begin(), state->buffers.end(), buffer);
    if (found == state->buffers.end()) {
        return;
    }
    alDeleteBuffers(1, &buffer);
    state->buffers.erase(found);
}

// Errors are cleared once at the start, so the check after `apply_gain` covers every setup call. A
// buffer of 0 leaves the source without data, and `seek_voice` then reports no_data. The first
// free record is reused before the vector grows.
int32_t AudioDevice::create_voice(uint32_t buffer, int32_t group, bool spatial)
{
    if (!state) {
        return -1;
    }
    alGetError();
    Voice v;
    alGenSources(1, &v.source);
    if (alGetError() != AL_NO_ERROR) {
        return -1;
    }
    if (buffer != 0) {
        alSourcei(v.source, AL_BUFFER, ALint(buffer));
        v.buffer = buffer;
    }
    // An invalid group is silently treated as no group.
    v.group = group >= 0 && size_t(group) < state->group_volumes.size() ? group : -1;
    v.spatial = spatial;
    // Raised so that gains above 1 from `apply_gain` take effect.
    alSourcef(v.source, AL_MAX_GAIN, max_source_gain);
    if (spatial) {
        // The reverb send fades with distance like the voice itself does.
        alSourcef(v.source, AL_ROOM_ROLLOFF_FACTOR, 1.0f);
    } else {
        // Unplaced: fixed at the listener, so neither distance nor direction acts on it.
        alSourcei(v.source, AL_SOURCE_RELATIVE, AL_TRUE);
        alSource3f(v.source, AL_POSITION, 0.0f, 0.0f, 0.0f);
    }
    if (state->spatialize_extension) {
        // Stereo buffers are placed too, not only mono ones.
        alSourcei(v.source, AL_SOURCE_SPATIALIZE_SOFT, spatial ? AL_TRUE : AL_FALSE);
    }
    state->apply_gain(v);
    if (alGetError() != AL_NO_ERROR) {
        alDeleteSources(1, &v.source);
        return -1;
    }
    auto free_record = std::find_if(state->voices.begin(), state->voices.end(),
                                    [](const Voice& record) { return record.source == 0; });
    if (free_record != state->voices.end()) {
        *free_record = v;
        return int32_t(free_record - state->voices.begin());
    }
    state->voices.push_back(v);
    return int32_t(state->voices.size()) - 1;
}

// The record is reset to `Voice{}`, which marks it free; `create_voice` may hand the same index to
// a new voice.
void AudioDevice::release_voice(int32_t voice)
{
    Voice* v = state ? state->voice(voice) : nullptr;
    if (v == nullptr) {
        return;
    }
    alDeleteSources(1, &v->source);
    *v = Voice{};
}

// Only spatial voices can connect, and only after `create_reverb`; `send_connected` keeps the
// outcome.
bool AudioDevice::connect_send(int32_t voice)
{
    Voice* v = state ? state->voice(voice) : nullptr;
    if (v == nullptr || !v->spatial || state->reverb_slot == 0) {
        return false;
    }
    alGetError();
    state->apply_send(*v);
    v->send_connected = alGetError() == AL_NO_ERROR;
    return v->send_connected;
}

// A source that is already playing is left alone, so a repeated start does not rewind it.
void AudioDevice::start_voice(int32_t voice)
{
    Voice* v = state ? state->voice(voice) : nullptr;
    if (v == nullptr) {
        return;
    }
    // alSourcePlay restarts a playing source, resumes a paused one and rewinds a finished one.
    ALint source_state = AL_INITIAL;
    alGetSourcei(v->source, AL_SOURCE_STATE, &source_state);
    if (source_state != AL_PLAYING) {
        alSourcePlay(v->source);
    }
}

// A paused voice keeps its offset, and `start_voice` resumes it from there.
void AudioDevice::pause_voice(int32_t voice)
{
    Voice* v = state ? state->voice(voice) : nullptr;
    if (v == nullptr) {
        return;
    }
    // alSourceStop would rewind.
    alSourcePause(v->source);
}

bool AudioDevice::voice_playing(int32_t voice) const
{
    Voice* v = state ? state->voice(voice) : nullptr;
    if (v == nullptr) {
        return false;
    }
    ALint source_state = AL_INITIAL;
    alGetSourcei(v->source, AL_SOURCE_STATE, &source_state);
    return source_state == AL_PLAYING;
}

// The frame count comes from the buffer's size. Example: 3,840,000 bytes, 2 channels, 32 bits give
// 3,840,000 x 8 / 64 = 480,000 frames, so valid frames run from 0 to 479,999. The `max(1, ...)`
// keeps a zero product from dividing by zero.
SeekResult AudioDevice::seek_voice(int32_t voice, int64_t frame)
{
    Voice* v = state ? state->voice(voice) : nullptr;
    if (v == nullptr || v->buffer == 0) {
        return SeekResult::no_data;
    }
    ALint bytes = 0;
    ALint channel_count = 1;
    ALint bits = 32;
    alGetBufferi(v->buffer, AL_SIZE, &bytes);
    alGetBufferi(v->buffer, AL_CHANNELS, &channel_count);
    alGetBufferi(v->buffer, AL_BITS, &bits);
    const int64_t frames = int64_t(bytes) * 8 / std::max(1, channel_count * bits);
    if (frame < 0 || frame >= frames) {
        return SeekResult::out_of_range;
    }
    // A source that is not playing keeps the offset for its next start.
    alSourcei(v->source, AL_SAMPLE_OFFSET, ALint(frame));
    return SeekResult::ok;
}

// The playback position in seconds within the buffer, or 0 for an invalid voice.
float AudioDevice::voice_cursor(int32_t voice) const
{
    Voice* v = state ? state->voice(voice) : nullptr;
    if (v == nullptr) {
        return 0.0f;
    }
    ALfloat seconds = 0.0f;
    alGetSourcef(v->source, AL_SEC_OFFSET, &seconds);
    return seconds;
}

// The volume is stored unclamped; `apply_gain` floors the resulting gain at 0.
void AudioDevice::set_voice_volume(int32_t voice, float volume)
{
    Voice* v = state ? state->voice(voice) : nullptr;
    if (v == nullptr) {
        return;
    }
    v->volume = volume;
    state->apply_gain(*v);
}

void AudioDevice::set_voice_looping(int32_t voice, bool looping)
{
    Voice* v = state ? state->voice(voice) : nullptr;
    if (v != nullptr) {
        alSourcei(v->source, AL_LOOPING, looping ? AL_TRUE : AL_FALSE);
    }
}

// Ignored for non-spatial voices, which stay fixed at the listener.
void AudioDevice::set_voice_position(int32_t voice, const AudioVec3& position)
{
    Voice* v = state ? state->voice(voice) : nullptr;
    if (v != nullptr && v->spatial) {
        alSource3f(v->source, AL_POSITION, position[0], position[1], position[2]);
    }
}

// The send is always stored, but applied only once connected, so a later `connect_send` uses the
// stored value.
void AudioDevice::set_voice_send(int32_t voice, float send)
{
    Voice* v = state ? state->voice(voice) : nullptr;
    if (v == nullptr) {
        return;
    }
    v->send = send;
    if (v->send_connected) {
        state->apply_send(*v);
    }
}

// Returns the stored send, not the clamped one, or 0 for an invalid voice.
float AudioDevice::voice_send(int32_t voice) const
{
    Voice* v = state ? state->voice(voice) : nullptr;
    return v != nullptr ? v->send : 0.0f;
}

// Returns the voice's own volume without its group factor, or 0 for an invalid voice.
float AudioDevice::voice_volume(int32_t voice) const
{
    Voice* v = state ? state->voice(voice) : nullptr;
    return v != nullptr ? v->volume : 0.0f;
}

} // namespace platform
