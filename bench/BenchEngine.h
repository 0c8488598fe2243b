// A small offscreen engine for the benchmarks that need one but draw nothing: made on first use,
// logging silenced, a 64 x 64 window, small multi-draw buffers and an audio loopback device.
#pragma once

#include "engine/Engine.h"
#include "engine/Logger.h"

#include <cstdlib>

inline Engine& small_bench_engine()
{
    static Engine* engine = [] {
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        g_logger = new Logger();
        silence_logging();
        EngineOptions options;
        ResolutionChoice choice;
        choice.width = 64;
        choice.height = 64;
        options.resolution = choice;
        options.mdi_buffer_bytes = 1'048'576;
        options.audio_device.output = platform::AudioOutput::manual_loopback;
        return new Engine(options);
    }();
    return *engine;
}
