// Mixer and sounds on a loopback device rendered by hand: every sample the mixer plays is read back.
#include "engine/Engine.h"
#include "engine/audio/AudioMixer.h"
#include "engine/audio/Sound.h"
#include "support/AddressSpaceLimit.h"
#include "support/HeadlessEngine.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <numbers>
#include <sndfile.h>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int32_t device_rate = 44100;

// Parameters of one written tone. Tests fill it by position as {format, rate, channels, seconds,
// amplitude}, so the field order matters. The defaults give one second of mono 32-bit float WAV at
// 44100 Hz, at half full scale.
struct ToneFile {
    int format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    int32_t sample_rate = 44100;
    int32_t channels = 1;
    float seconds = 1.0f;
    float amplitude = 0.5f;
};

// A 441 Hz sine (white noise when `noise`), written with libsndfile.
std::string write_tone(const TempDir& dir, const std::string& name, ToneFile tone, bool noise = false)
{
    const std::string path = (dir.path / name).string();
    SF_INFO info{};
    info.samplerate = tone.sample_rate;
    info.channels = tone.channels;
    info.format = tone.format;
    // If the file cannot be opened, a test failure is recorded and the path is still returned,
    // with no file behind it.
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    EXPECT_NE(file, nullptr) << path << ": " << sf_strerror(nullptr);
    if (file == nullptr) {
        return path;
    }
    // The frame count is truncated, not rounded: 0.05 s at 44100 Hz gives 2205 frames, and 2 s at
    // 8000 Hz gives 16000.
    const auto frames = int64_t(tone.seconds * float(tone.sample_rate));
    std::vector<float> samples(size_t(frames * tone.channels));
    // A linear congruential generator with a fixed seed, so the noise burst is the same on every
    // run.
    uint32_t seed = 12345;
    for (int64_t i = 0; i < frames; i++) {
        seed = seed * 1664525u + 1013904223u;
        // 441 Hz divides 44100 exactly, so at 44100 Hz each period is 100 samples long.
        const float phase = 2.0f * std::numbers::pi_v<float> * 441.0f * float(i) / float(tone.sample_rate);
        // The top 24 bits of the state are scaled to [0, 1) and then mapped to [-1, 1).
        const float noise_value = float(seed >> 8) / float(1u << 24) * 2.0f - 1.0f;
        const float value = tone.amplitude * (noise ? noise_value : std::sin(phase));
        // The same value goes into every channel, so a stereo file holds two identical interleaved
        // channels.
        for (int32_t c = 0; c < tone.channels; c++) {
            samples[size_t(i * tone.channels + c)] = value;
        }
    }
    // sf_writef_float counts frames, not samples: one frame holds one sample per channel.
    sf_writef_float(file, samples.data(), frames);
    sf_close(file);
    return path;
}

// Sets the length a FLAC file states in its stream header (36 bits from byte 21 of the file) to
// `frames`; 0 means "unknown", as a stream written through a pipe leaves it.
void state_flac_length(const std::string& path, uint64_t frames)
{
    // Opened for both reading and writing, so the bytes around the field are left in place.
    std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
    char bytes[5];
    file.seekg(21);
    file.read(bytes, 5);
    // The top four bits of byte 21 are kept, and the low four take bits 32 to 35 of `frames`. For
    // 20000000 (0x01312D00) that nibble is 0 and the next bytes become 0x01, 0x31, 0x2D, 0x00.
    bytes[0] = static_cast<char>((bytes[0] & 0xf0) | ((frames >> 32) & 0x0f));
    for (int i = 1; i < 5; i++) {
        bytes[i] = static_cast<char>((frames >> (8 * (4 - i))) & 0xff);
    }
    // The read moved the stream position, so it is set back to byte 21 before writing.
    file.seekp(21);
    file.write(bytes, 5);
}

AudioMixerDesc loopback_desc(std::array<float, 3> camera = {0.0f, 0.0f, 0.0f})
{
    AudioMixerDesc desc;
    // Manual loopback: the mixer's clock moves only by the frames a test renders, so frame counts
    // below stand for exact elapsed time, e.g. 4410 frames is 0.1 s at `device_rate`.
    desc.device.output = platform::AudioOutput::manual_loopback;
    desc.device.sample_rate = device_rate;
    // The camera position is captured by value, so the mixer sees a fixed camera for the whole
    // test.
    desc.camera_position = [camera] { return camera; };
    return desc;
}

// Interleaved stereo samples of the next `frames` frames.
std::vector<float> render(AudioMixer& mixer, int32_t frames)
{
    // Two floats per frame, since the output is interleaved stereo. If render returns false, a
    // failure is recorded and the zeroed buffer is returned.
    std::vector<float> out(size_t(frames) * 2);
    EXPECT_TRUE(mixer.device.render(out.data(), frames));
    return out;
}

double rms(const std::vector<float>& samples)
{
    double sum = 0.0;
    for (float s : samples) {
        sum += double(s) * double(s);
    }
    // An empty input gives 0 instead of dividing by zero. A full sine of amplitude 0.5 gives about
    // 0.354.
    return samples.empty() ? 0.0 : std::sqrt(sum / double(samples.size()));
}

// Loudness of a sound played once with `params`, after the device's gain ramps have settled.
double played_level(AudioMixer& mixer, Sound& sound, SoundPlayParams params = {})
{
    sound.play(params);
    // These 2048 frames are thrown away so the ramps have settled before measuring.
    render(mixer, 2048);
    // 8820 frames, i.e. 0.2 s, are measured.
    const double level = rms(render(mixer, 8820));
    // stop keeps each voice's position, so a later call on the same sound resumes about 0.25 s
    // further into it.
    sound.stop(-1);
    // Rendering on after the stop lets the next measurement start from a quiet mix.
    render(mixer, 2048);
    return level;
}

class AudioTest : public testing::Test {
protected:
    // Every test gets its own directory for the files it writes.
    TempDir dir;
};

} // namespace

TEST_F(AudioTest, WavOggAndMp3FilesDecodeAndPlay)
{
    struct Case {
        const char* name;
        int format;
        int32_t sample_rate;
        int32_t channels;
    };
    // The Ogg case is at 48000 Hz against a 44100 Hz device, which checks that sample_rate reports
    // the file's rate.
    const Case cases[] = {
        {"tone.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 1},
        {"tone.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 48000, 2},
        {"tone.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 44100, 2},
    };
    AudioMixer mixer(loopback_desc());
    for (const Case& c : cases) {
        // Both the sound length (1.0 s) and the amplitude (0.5) are the same for every format, so
        // one level threshold and one expected length fit all cases.
        const std::string path = write_tone(dir, c.name, {c.format, c.sample_rate, c.channels, 1.0f, 0.5f});
        Sound sound(&mixer, path.c_str());
        EXPECT_EQ(sound.sample_rate, c.sample_rate) << c.name;
        // MP3 decoders may add a frame of encoder delay.
        EXPECT_NEAR(sound.length, 1.0, 0.03) << c.name;
        EXPECT_EQ(sound.play(), 0) << c.name;
        // 4410 device frames is 0.1 s. For the 48000 Hz file the playback time must also read 0.1,
        // so it is kept in seconds, not frames.
        const double level = rms(render(mixer, 4410));
        EXPECT_GT(level, 0.1) << c.name;
        EXPECT_NEAR(sound.get_playback_time(), 0.1f, 0.002f) << c.name;
        // Every voice is stopped, so the next case's sound is the only one heard.
        sound.stop(-1);
    }
}

TEST_F(AudioTest, UndecodableFileGivesSilentSoundWhoseCallsWork)
{
    const std::string missing = (dir.path / "no_such_file.wav").string();
    const std::string garbage = dir.write("garbage.wav", "RIFF but nothing that follows makes a wave").string();
    AudioMixer mixer(loopback_desc());
    // A path with no file and a file with a RIFF header followed by junk must both give the same
    // silent sound.
    for (const std::string& path : {missing, garbage}) {
        testing::internal::CaptureStderr();
        Sound sound(&mixer, path.c_str(), {nullptr, true});
        // One line on standard error names the file, with logging off as the program runs it.
        const std::string reported = testing::internal::GetCapturedStderr();
        EXPECT_NE(reported.find(path), std::string::npos) << reported;
        EXPECT_EQ(std::count(reported.begin(), reported.end(), '\n'), 1) << reported;
        EXPECT_EQ(sound.buffer, 0u) << path;
        EXPECT_EQ(sound.length, 0.0) << path;
        sound.set_volume(0.5f);
        sound.set_looping(true);
        // play still hands back a voice index (the first one, or the one asked for) even though
        // nothing sounds.
        EXPECT_EQ(sound.play({-1, -1.0f, {0.0f, 0.0f, -5.0f}, true}), 0) << path;
        EXPECT_EQ(sound.play({3}), 3) << path;
        EXPECT_EQ(rms(render(mixer, 4410)), 0.0) << path;
        EXPECT_FALSE(sound.is_playing(0)) << path;
        EXPECT_EQ(sound.get_playback_time(), 0.0f) << path;
        // -3 marks a sound without a buffer, apart from the -2 that seek returns for a bad voice
        // or time.
        EXPECT_EQ(sound.seek(0.5f, 0), -3) << path;
        // stop returns its argument, whether that is -1 for all voices or a single index.
        EXPECT_EQ(sound.stop(-1), -1) << path;
    }
}

TEST_F(AudioTest, TrackPastTheLimitIsRefusedInOneLineAndPlaysNothing)
{
    constexpr int32_t rate = 8000;
    AudioMixerDesc desc = loopback_desc();
    // The limit counts frames, so it depends on the track's rate: 8000 frames is one second only
    // at 8000 Hz.
    desc.max_track_frames = rate; // one second
    AudioMixer mixer(desc);
    constexpr int wav = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    constexpr int flac = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
    struct Case {
        const char* name;
        int format;
        float seconds;
        bool length_stated;
        const char* refusal; // empty: the track loads
    };
    // The one-second cases last exactly 8000 frames and load, so a track at the limit is allowed.
    // Unstated lengths are refused only once decoding passes the limit, so their message cannot
    // give the total.
    const Case cases[] = {
        {"two_seconds.wav", wav, 2.0f, true, "it lasts 16000 frames (2 s at 8000 Hz), past the track limit of 8000 frames (1 s at 8000 Hz)"},
        {"two_seconds.flac", flac, 2.0f, true, "it lasts 16000 frames"},
        // Nothing says how long it is until it has been decoded that far.
        {"two_seconds_unstated.flac", flac, 2.0f, false, "it lasts longer than the track limit of 8000 frames"},
        {"one_second_unstated.flac", flac, 1.0f, false, ""},
        {"one_second.wav", wav, 1.0f, true, ""},
    };
    for (const Case& c : cases) {
        const std::string path = write_tone(dir, c.name, {c.format, rate, 1, c.seconds, 0.5f});
        if (!c.length_stated) {
            // Zeroing the stated length makes the file look like a stream of unknown length.
            state_flac_length(path, 0);
        }
        testing::internal::CaptureStderr();
        Sound sound(&mixer, path.c_str());
        const std::string reported = testing::internal::GetCapturedStderr();
        // An empty refusal marks a case that must load without writing anything to standard error.
        if (c.refusal[0] == '\0') {
            EXPECT_EQ(reported, "") << c.name;
            EXPECT_NE(sound.buffer, 0u) << c.name;
            // Exact equality holds because 8000 frames at 8000 Hz is exactly one second.
            EXPECT_EQ(sound.length, 1.0) << c.name;
            sound.play();
            EXPECT_GT(rms(render(mixer, 4410)), 0.1) << c.name;
            sound.stop(-1);
            continue;
        }
        EXPECT_NE(reported.find(path), std::string::npos) << reported;
        EXPECT_NE(reported.find(c.refusal), std::string::npos) << reported;
        // The refusal must be one line in total, not one line per cause.
        EXPECT_EQ(std::count(reported.begin(), reported.end(), '\n'), 1) << reported;
        EXPECT_EQ(sound.buffer, 0u) << c.name;
        EXPECT_EQ(sound.length, 0.0) << c.name;
        EXPECT_EQ(sound.play(), 0) << c.name;
        EXPECT_EQ(rms(render(mixer, 4410)), 0.0) << c.name;
        EXPECT_EQ(sound.seek(0.5f, 0), -3) << c.name;
    }
}

TEST_F(AudioTest, TrackWithoutMemoryToDecodeIsRefused)
{
    // With an allocator that aborts on failure, the failed allocation would end the whole test
    // run.
    if (!failed_new_throws) {
        GTEST_SKIP() << "this build's allocator ends the program on a failed new";
    }
    AudioMixer mixer(loopback_desc());
    // A second of sound that states 20 million stereo frames: within the limit, but its 160 MB of
    // samples do not fit in the room left.
    const std::string path =
        write_tone(dir, "claims_long.flac", {SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, 2, 1.0f, 0.5f});
    state_flac_length(path, 20'000'000);
    std::string reported;
    {
        // The address space is capped at 64 MiB (64 << 20 bytes) only while this block runs. The
        // Sound is built and destroyed inside it, so the checks after the block run without the
        // cap.
        AddressSpaceLimit limit(64u << 20);
        testing::internal::CaptureStderr();
        Sound sound(&mixer, path.c_str());
        // The text is copied into the outer string so it outlives the block.
        reported = testing::internal::GetCapturedStderr();
        EXPECT_EQ(sound.buffer, 0u);
    }
    EXPECT_NE(reported.find(path), std::string::npos) << reported;
    EXPECT_NE(reported.find("not enough memory"), std::string::npos) << reported;
    EXPECT_EQ(std::count(reported.begin(), reported.end(), '\n'), 1) << reported;
}

// The limit the engine starts with holds every track the project ships.
TEST(AudioTrackLimit, ProjectsOwnTracksFitTheEnginesDefault)
{
    double longest = 0.0;
    // The path is relative, so the test only finds the tracks when run from the project root.
    for (const auto& entry : std::filesystem::recursive_directory_iterator("src/assets/sounds")) {
        if (!entry.is_regular_file()) {
            continue;
        }
        platform::AudioClip clip;
        std::string error;
        const std::string path = entry.path().string();
        // Decoded with the limit that default EngineOptions start with. A track past it makes the
        // call fail, and the error is printed with its path.
        EXPECT_TRUE(platform::decode_audio_file(path.c_str(), clip, error, EngineOptions{}.max_track_frames))
            << path << ": " << error;
        // The length in seconds is frames divided by the track's own rate.
        longest = std::max(longest, double(clip.frame_count()) / clip.sample_rate);
    }
    // This check keeps the test from passing when the directory holds no long track at all.
    EXPECT_GT(longest, 60.0); // the demo's music was among them
}

// The engine's option reaches the sounds made on its mixer.
class EngineTrackLimitTest : public EngineTest {
protected:
    HeadlessOptions options() const override
    {
        HeadlessOptions small;
        // 22050 frames is 0.5 s at 44100 Hz.
        small.max_track_frames = 22050;
        return small;
    }
};

TEST_F(EngineTrackLimitTest, EngineOptionBoundsTheTracksOfItsMixer)
{
    TempDir dir;
    // Designated initializers keep the other ToneFile defaults: 44100 Hz mono float WAV.
    const std::string half = write_tone(dir, "half_second.wav", {.seconds = 0.5f});
    const std::string whole = write_tone(dir, "one_second.wav", {.seconds = 1.0f});
    testing::internal::CaptureStderr();
    Sound fits(engine->audio, half.c_str());
    Sound refused(engine->audio, whole.c_str());
    const std::string reported = testing::internal::GetCapturedStderr();
    EXPECT_NE(fits.buffer, 0u);
    EXPECT_EQ(refused.buffer, 0u);
    // The half-second file is exactly at the limit, so it loads and writes nothing that names it.
    EXPECT_EQ(reported.find(half), std::string::npos) << reported;
    EXPECT_NE(reported.find(whole + " not loaded: it lasts 44100 frames (1 s at 44100 Hz), past the track limit "
                                    "of 22050 frames (0.5 s at 44100 Hz); it plays nothing"),
              std::string::npos)
        << reported;
}

TEST_F(AudioTest, ThirtyThirdPlayReturnsZeroAndStartsNothing)
{
    AudioMixer mixer(loopback_desc());
    Sound sound(&mixer, write_tone(dir, "tone.wav", {}).c_str());
    // With no voice given, each play takes the next free voice and returns its index, 0 up to
    // voice_count - 1.
    for (int32_t i = 0; i < Sound::voice_count; i++) {
        EXPECT_EQ(sound.play(), i);
    }
    render(mixer, 4410);
    // With every voice busy, play still returns 0, but the get_playback_time check below shows
    // voice 0 was left alone.
    EXPECT_EQ(sound.play(), 0);
    for (int32_t i = 0; i < Sound::voice_count; i++) {
        EXPECT_TRUE(sound.is_playing(i)) << i;
    }
    // Voice 0 was neither restarted nor stopped.
    EXPECT_NEAR(sound.get_playback_time(), 0.1f, 0.002f);
}

TEST_F(AudioTest, SoundThatGetsNoVoicesFromTheDeviceSaysSo)
{
    AudioMixer mixer(loopback_desc());
    ToneFile tone;
    tone.seconds = 0.05f;
    const std::string path = write_tone(dir, "tone.wav", tone);
    std::vector<std::unique_ptr<Sound>> sounds;
    std::string last_logged;
    // The device's sources run out after a few dozen sounds of 32 voices each.
    for (int32_t i = 0; i < 64 && last_logged.find("voices") == std::string::npos; i++) {
        // A fresh capture each time, so last_logged holds only the newest sound's log.
        LogCapture log;
        sounds.push_back(std::make_unique<Sound>(&mixer, path.c_str()));
        last_logged = log.text();
    }
    EXPECT_NE(last_logged.find("voices"), std::string::npos) << last_logged;
    EXPECT_NE(last_logged.find(path), std::string::npos) << last_logged;
    // The sounds before it got all their voices and said nothing of them.
    sounds.pop_back();
    LogCapture log;
    for (int32_t v = 0; v < Sound::voice_count; v++) {
        EXPECT_EQ(sounds.back()->play(), v);
    }
    EXPECT_EQ(log.text().find("voices"), std::string::npos);
}

TEST_F(AudioTest, StopKeepsPositionAndStartRewindsOnlyFinishedVoices)
{
    AudioMixer mixer(loopback_desc());
    // 0.5 s at 44100 Hz is 22050 frames, the same count at the device rate.
    Sound sound(&mixer, write_tone(dir, "tone.wav", {.seconds = 0.5f}).c_str());

    sound.play();
    render(mixer, 4410);
    EXPECT_EQ(sound.play({0}), 0); // a playing voice goes on
    EXPECT_NEAR(sound.get_playback_time(), 0.1f, 0.002f);

    EXPECT_EQ(sound.stop(0), 0);
    EXPECT_FALSE(sound.is_playing(0));
    render(mixer, 4410);
    EXPECT_EQ(sound.play({0}), 0); // a stopped voice resumes
    EXPECT_NEAR(sound.get_playback_time(), 0.1f, 0.002f);

    // 22050 frames take the resumed voice past its 0.5 s end, so it finishes and its playback time
    // reads 0.
    render(mixer, 22050);
    EXPECT_FALSE(sound.is_playing(0));
    EXPECT_EQ(sound.get_playback_time(), 0.0f);
    EXPECT_EQ(sound.play({0}), 0); // a finished voice starts over
    render(mixer, 4410);
    EXPECT_NEAR(sound.get_playback_time(), 0.1f, 0.002f);

    // Looping changes a voice that is already playing. 22050 frames is exactly one length, so the
    // voice wraps back to 0.1 s.
    sound.set_looping(true);
    render(mixer, 22050);
    EXPECT_TRUE(sound.is_playing(0));
    EXPECT_NEAR(sound.get_playback_time(), 0.1f, 0.002f);
}

TEST_F(AudioTest, VoiceIndexOutsideTheVoicesIsRefused)
{
    AudioMixer mixer(loopback_desc());
    Sound sound(&mixer, write_tone(dir, "tone.wav", {}).c_str());
    // play refuses an index of voice_count or more with -1; seek refuses an index that is too
    // large or negative with -2.
    EXPECT_EQ(sound.play({32}), -1);
    EXPECT_EQ(sound.play({1000}), -1);
    EXPECT_EQ(sound.seek(0.5f, 32), -2);
    EXPECT_EQ(sound.seek(0.5f, -1), -2);
    EXPECT_FALSE(sound.is_playing(32));
    // stop returns the index it was given, even out of range, and starts or stops nothing.
    EXPECT_EQ(sound.stop(40), 40);
    EXPECT_EQ(rms(render(mixer, 4410)), 0.0);
    for (int32_t i = 0; i < Sound::voice_count; i++) {
        EXPECT_FALSE(sound.is_playing(i)) << i;
    }
}

TEST_F(AudioTest, PlaybackTimeIsZeroWhileOnlyAnotherVoicePlays)
{
    AudioMixer mixer(loopback_desc());
    Sound sound(&mixer, write_tone(dir, "tone.wav", {}).c_str());
    EXPECT_EQ(sound.play({5}), 5);
    render(mixer, 4410);
    EXPECT_TRUE(sound.is_playing(5));
    EXPECT_FALSE(sound.is_playing(0));
    // get_playback_time reads voice 0 only, so it stays 0 while voice 5 plays.
    EXPECT_EQ(sound.get_playback_time(), 0.0f);
}

TEST_F(AudioTest, SeekCountsInTheFilesOwnRate)
{
    AudioMixer mixer(loopback_desc());
    for (int32_t rate : {44100, 48000}) {
        const std::string name = "tone" + std::to_string(rate) + ".wav";
        // A four-second tone at the file's own rate; 2.5 s is 110250 frames at 44100 Hz and 120000
        // at 48000 Hz.
        Sound sound(&mixer, write_tone(dir, name, {.sample_rate = rate, .seconds = 4.0f}).c_str());
        sound.play();
        EXPECT_EQ(sound.seek(2.5f, 0), 0) << rate;
        EXPECT_NEAR(sound.get_playback_time(), 2.5f, 0.001f) << rate;
        render(mixer, 4410);
        // 4410 device frames add 0.1 s whatever the file's rate.
        EXPECT_NEAR(sound.get_playback_time(), 2.6f, 0.002f) << rate;
        // 4.5 s lies past the 4 s length, which gives -2 and leaves the voice where it was.
        EXPECT_EQ(sound.seek(4.5f, 0), -2) << rate; // past the end
        sound.stop(-1);
    }
}

TEST_F(AudioTest, NegativeVolumePlaysAtTheSoundsVolume)
{
    AudioMixer mixer(loopback_desc());
    // Long enough for every case: voice 0 resumes where the previous case stopped it.
    Sound sound(&mixer, write_tone(dir, "tone.wav", {.seconds = 4.0f}).c_str());
    // Play volume 1.0 gives the reference level that every case is divided by.
    const double full = played_level(mixer, sound, {-1, 1.0f});
    ASSERT_GT(full, 0.1);
    struct Case {
        float sound_volume;
        float play_volume;
        double expected;
    };
    // Any negative play volume (-1 or -5) uses the sound's own volume. A non-negative one replaces
    // it instead of scaling it: 0.5 with 0.25 gives 0.25, not 0.125.
    const Case cases[] = {{0.5f, -1.0f, 0.5}, {0.5f, 0.25f, 0.25}, {0.5f, 0.0f, 0.0}, {0.8f, -5.0f, 0.8}};
    for (const Case& c : cases) {
        // The field is written directly rather than through set_volume.
        sound.volume = c.sound_volume;
        const double level = played_level(mixer, sound, {-1, c.play_volume});
        EXPECT_NEAR(level / full, c.expected, 0.01) << c.sound_volume << " " << c.play_volume;
    }
}

TEST_F(AudioTest, ReverbSendGrowsWithDistanceFromTheCamera)
{
    const std::array<float, 3> camera = {1.0f, 2.0f, 3.0f};
    AudioMixer mixer(loopback_desc(camera));
    Sound sound(&mixer, write_tone(dir, "tone.wav", {}).c_str(), {nullptr, true});
    struct Case {
        std::array<float, 3> offset;
        float expected;
    };
    // The distance is the length of the offset: (3, 4, 0) is 5 units. The send is 0 at the camera,
    // 0.5 at 5, 1 at 10 and still 1 at 25, and 0.028 at 1, so it does not grow in proportion to
    // distance.
    const Case cases[] = {
        {{0.0f, 0.0f, 0.0f}, 0.0f},  {{3.0f, 4.0f, 0.0f}, 0.5f},   {{0.0f, 0.0f, -10.0f}, 1.0f},
        {{0.0f, 25.0f, 0.0f}, 1.0f}, {{1.0f, 0.0f, 0.0f}, 0.028f},
    };
    for (const Case& c : cases) {
        // The camera is not at the origin, so these positions check that distance is measured from
        // the camera.
        const std::array<float, 3> position = {camera[0] + c.offset[0], camera[1] + c.offset[1],
                                               camera[2] + c.offset[2]};
        const int32_t voice = sound.play({-1, -1.0f, position, true});
        // voice_send reads the send level of the device voice behind the sound's voice slot.
        EXPECT_NEAR(mixer.device.voice_send(sound.voices[voice]), c.expected, 1e-6f)
            << c.offset[0] << "," << c.offset[1] << "," << c.offset[2];
        sound.stop(voice);
    }
}

TEST_F(AudioTest, PlayWithoutPositionKeepsTheVoicesSend)
{
    AudioMixer mixer(loopback_desc());
    Sound sound(&mixer, write_tone(dir, "tone.wav", {}).c_str(), {nullptr, true});
    EXPECT_EQ(sound.play(), 0);
    // A new voice of this sound, played without a position, sends fully.
    EXPECT_EQ(mixer.device.voice_send(sound.voices[0]), 1.0f);
    sound.stop(0);
    EXPECT_EQ(sound.play({-1, -1.0f, {0.0f, 0.0f, 0.0f}, true}), 0);
    sound.stop(0);
    EXPECT_EQ(sound.play(), 0);
    // The send of 0 set by the play at the camera is kept, because the play without a position
    // leaves it alone.
    EXPECT_EQ(mixer.device.voice_send(sound.voices[0]), 0.0f);
}

TEST_F(AudioTest, DistantVoiceFeedsTheReverb)
{
    // A 0.1 s burst; what is heard well after it ended can only come from the reverb.
    struct Case {
        std::array<float, 3> position;
        bool expect_tail;
    };
    const Case cases[] = {{{0.0f, 0.0f, -10.0f}, true}, {{0.0f, 0.0f, 0.0f}, false}};
    const std::string path = write_tone(dir, "burst.wav", {.seconds = 0.1f}, true);
    for (const Case& c : cases) {
        // A fresh mixer for each case, so no reverb tail from an earlier case is left in the mix.
        AudioMixer mixer(loopback_desc());
        ASSERT_TRUE(mixer.device.has_reverb());
        Sound sound(&mixer, path.c_str(), {nullptr, true});
        sound.play({-1, 1.0f, c.position, true});
        // The first 0.1 s covers the whole burst; the next 0.2 s are skipped before the tail is
        // measured.
        const double dry = rms(render(mixer, 4410));
        render(mixer, 8820);
        ASSERT_FALSE(sound.is_playing(0));
        const double tail = rms(render(mixer, 22050));
        EXPECT_GT(dry, 0.01) << c.position[2];
        if (c.expect_tail) {
            EXPECT_GT(tail, 1e-4) << c.position[2];
        } else {
            // At the camera the send is 0 (see the reverb send test), so nothing should reach the
            // reverb.
            EXPECT_LT(tail, 1e-6) << c.position[2];
        }
    }
}

TEST_F(AudioTest, MasterAndGroupVolumesScaleTheOutput)
{
    AudioMixer mixer(loopback_desc());
    const std::string path = write_tone(dir, "tone.wav", {});
    Sound music(&mixer, path.c_str());
    // The effect goes into group 1; music, with no group given, turns out to be in group 0, as the
    // checks below show.
    Sound effect(&mixer, path.c_str(), {&mixer.groups[1], false});
    Sound placed(&mixer, path.c_str(), {nullptr, true});
    // At the listener's spot and camera: full volume, dry.
    const SoundPlayParams at_listener = {-1, 1.0f, {0.0f, 0.0f, 0.0f}, true};
    const double music_full = played_level(mixer, music);
    const double effect_full = played_level(mixer, effect);
    const double placed_full = played_level(mixer, placed, at_listener);
    ASSERT_GT(music_full, 0.1);
    ASSERT_GT(placed_full, 0.1);

    // After this the group's volume field still reads 1, so the level set here is not stored
    // there.
    mixer.set_group_volume(mixer.groups[0], 0.25f);
    EXPECT_NEAR(played_level(mixer, music) / music_full, 0.25, 0.01);
    EXPECT_NEAR(played_level(mixer, effect) / effect_full, 1.0, 0.01);
    // A placed voice bypasses its group.
    EXPECT_NEAR(played_level(mixer, placed, at_listener) / placed_full, 1.0, 0.01);
    EXPECT_EQ(mixer.groups[0].volume, 1.0f);

    // The master volume scales on top of the group: music ends at 0.25 × 0.5 = 0.125. The placed
    // voice bypasses its group but still halves.
    mixer.set_master_volume(0.5f);
    EXPECT_EQ(mixer.master_volume, 0.5f);
    EXPECT_NEAR(played_level(mixer, music) / music_full, 0.125, 0.01);
    EXPECT_NEAR(played_level(mixer, effect) / effect_full, 0.5, 0.01);
    EXPECT_NEAR(played_level(mixer, placed, at_listener) / placed_full, 0.5, 0.01);
}

TEST_F(AudioTest, WithoutPlaybackDeviceLoopbackClockAdvancesOnItsOwn)
{
    AudioMixerDesc desc;
    // A device name that matches no device makes the mixer fall back to loopback.
    desc.device.device_name = "no such playback device";
    AudioMixer mixer(desc);
    ASSERT_TRUE(mixer.device.uses_loopback());
    std::vector<float> out(512);
    // render returns false here because the mixer's own thread drives this loopback.
    EXPECT_FALSE(mixer.device.render(out.data(), 256)); // its own thread renders it
    Sound sound(&mixer, write_tone(dir, "tone.wav", {.seconds = 10.0f}).c_str());
    sound.play();
    // Only that the clock moves is checked, never how fast.
    for (int i = 0; i < 500 && sound.get_playback_time() == 0.0f; i++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_GT(sound.get_playback_time(), 0.0f);
    EXPECT_TRUE(sound.is_playing(0));
}
