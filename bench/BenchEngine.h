// Offscreen engines for the benchmarks: SDL's offscreen driver, logging silenced and an audio
// loopback device. `make_bench_engine` builds one at a size with the options a benchmark needs;
// `small_bench_engine` is the 64 x 64 one of the benchmarks that draw nothing, made on first use.
// Both end the program when the engine did not start: times of frames that draw nothing mislead.
// For the same reason a benchmark that draws stops with an error naming the shaders that did not
// compile or link (`shaders_linked`). The caller sets LP_NUM_THREADS first when it wants another
// count than llvmpipe's own.
#pragma once

#include "engine/Engine.h"
#include "engine/Logger.h"
#include "gl/ShaderProgram.h"
#include "gl/ShaderRegistry.h"
#include "platform/Process.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

// The engine clock of benchmarks that set `Engine::time` themselves.
inline int32_t stopped_clock()
{
    return 0;
}

// True when the engine has reported no failure since it was made (a shader file that could not be
// opened, a scene that could not be built). Otherwise says on standard error that `what` did not
// start; the engine has printed the cause above.
inline bool started(const Engine& engine, const char* what)
{
    if (engine.exit_code == 0)
        return true;
    std::fprintf(stderr, "%s: %s did not start (the errors above say why); nothing is timed\n",
                 program_invocation_short_name, what);
    return false;
}

// Why each program whose last link did not succeed draws nothing ("shader <path> did not compile",
// "program <paths> did not link"), joined by "; " with repeats left out; empty when there is none.
inline std::string shader_failures(const Engine& engine)
{
    std::vector<std::string> reasons;
    for (const ShaderProgram* program : engine.shader_registry->failed_programs) {
        std::string reason = link_failure(*program);
        if (std::ranges::find(reasons, reason) == reasons.end())
            reasons.push_back(std::move(reason));
    }
    std::string joined;
    for (const std::string& reason : reasons)
        joined += (joined.empty() ? "" : "; ") + reason;
    return joined;
}

// False after stopping the benchmark with an error that names the failed shaders, when there are
// any: the passes that use them draw nothing, so the time of the frame means nothing.
inline bool shaders_linked(benchmark::State& state, const Engine& engine)
{
    const std::string failures = shader_failures(engine);
    if (!failures.empty())
        state.SkipWithError(failures.c_str());
    return failures.empty();
}

// Shuts the engine down and ends the program with `code`.
[[noreturn]] inline void end_bench_program(Engine& engine, int code)
{
    engine.shut_down();
    platform::exit_process(code);
}

// Exit code of a benchmark program whose engine did not start; 1 is left for a benchmark's own failure.
constexpr int engine_not_started = 2;

// Ends the program with `code` unless `started`.
inline void stop_unless_started(Engine& engine, const char* what, int code = 1)
{
    if (!started(engine, what))
        end_bench_program(engine, code);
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
    Engine* engine = new Engine(options);
    stop_unless_started(*engine, "the engine", engine_not_started);
    return engine;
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
