// A real engine for tests: SDL's offscreen driver on llvmpipe, a small render size, no dialog,
// an audio loopback device that the test renders by hand (unless it asks for the program's device),
// and GL debug output that records every GL error so the test can fail on it.
#pragma once

#include "engine/Engine.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

struct HeadlessOptions {
    int32_t width = 320;
    int32_t height = 180;
    int32_t (*clock)() = platform::clock_ms;
    // 1 MiB multi-draw buffers: the full 200 MiB ones cost each test process seconds and 400 MB.
    uint32_t mdi_buffer_bytes = 1'048'576;
    // The texture handle table and frame values need less than 5 KiB; every light of the pool 5.5 MiB.
    uint32_t shared_buffer_bytes = 65'536;
    uint32_t light_buffer_bytes = 6'291'456;
    // The stippling scene's particle buffer: its shaders use under 4 MiB of the 1 GiB it asks for,
    // and zero-filling the rest costs each test seconds.
    uint32_t scene_buffer_limit_bytes = 64u << 20;
    // The loopback device the test renders by hand, or the device the program itself would open.
    platform::AudioOutput audio_output = platform::AudioOutput::manual_loopback;
    int64_t max_track_frames = platform::default_max_track_frames;

    bool operator==(const HeadlessOptions&) const = default;
};

// Builds the engine once per process and starts recording GL errors. Returns the engine, also
// published in g_engine. The tests of a suite share a process, so asking again for other options
// than the engine was built with fails the test: it needs a process of its own.
Engine* make_headless_engine(const HeadlessOptions& options = {});

// GL errors reported through debug output since the engine was made (or since the last take).
std::vector<std::string> take_gl_errors();

// Fixture for tests that need the engine: fails the test when GL reported an error.
class EngineTest : public testing::Test {
protected:
    Engine* engine = nullptr;
    virtual HeadlessOptions options() const { return {}; }
    void SetUp() override { engine = make_headless_engine(options()); }
    void TearDown() override;
};
