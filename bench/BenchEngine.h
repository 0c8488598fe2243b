// Offscreen engines for the benchmarks: SDL's offscreen driver, logging silenced and an audio
// loopback device. `make_bench_engine` builds one at a size with the options a benchmark needs;
// `small_bench_engine` is the 64 x 64 one of the benchmarks that draw nothing, made on first use.
// The caller sets LP_NUM_THREADS first when it wants another count than llvmpipe's own.
#pragma once

#include "engine/Engine.h"
#include "engine/Logger.h"

#include <cstdint>
#include <cstdlib>

// The engine clock of benchmarks that set `Engine::time` themselves.
inline int32_t stopped_clock()
{
    return 0;
}

// `options` as given, with the resolution `width` x `height` and the audio on a loopback device.
inline Engine* make_bench_engine(int32_t width, int32_t height, EngineOptions options = {})
{
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    g_logger = new Logger();
    silence_logging();
    ResolutionChoice choice;
    choice.width = width;
    choice.height = height;
    options.resolution = choice;
    options.audio_device.output = platform::AudioOutput::manual_loopback;
    return new Engine(options);
}

inline Engine& small_bench_engine()
{
    static Engine* engine = [] {
        EngineOptions options;
        options.mdi_buffer_bytes = 1'048'576;
        return make_bench_engine(64, 64, options);
    }();
    return *engine;
}
