// Soak run of the built demo scene: headless (SDL's offscreen driver, llvmpipe with 2 render threads
// unless LP_NUM_THREADS says otherwise, the count named in the results' context) at 160 x 90, the
// engine clock stepped by hand at 30 frames a second through three times the length of the scene's
// track.
// Counters: resident memory at the end of each pass, its growth after the first pass (which must stay
// within 5 %), GL errors (none allowed) and growth of the engine's pools and lists after the first
// pass (none allowed). The run fails when a limit is passed, a shader did not compile or link, or the
// engine reports an error.
#include "BenchEngine.h"
#include "BenchMain.h"
#include "engine/Engine.h"
#include "engine/WAlloc.h"
#include "engine/model/Model.h"
#include "engine/Light.h"
#include "engine/WEntity.h"
#include "gl/Texture.h"
#include "platform/AudioFile.h"
#include "scenes/SceneTellmarke24.h"

#include <GL/glew.h>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

constexpr int32_t width = 160;
constexpr int32_t height = 90;
constexpr int32_t frame_ms = 33;
constexpr int32_t passes = 3;
constexpr const char* track = "src/assets/sounds/music/dnb_peak-hour.mp3";

int32_t clock_now = 0;

int32_t stepped_clock()
{
    return clock_now;
}

double resident_mib()
{
    long pages = 0, resident = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(statm);
    }
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

struct PoolSizes {
    int32_t textures = 0;
    int32_t models = 0;
    int32_t lights = 0;
    int32_t entities = 0;
    size_t gpu_buffers = 0;
    size_t framebuffers = 0;

    bool operator==(const PoolSizes&) const = default;
};

PoolSizes pool_sizes(const Engine& engine)
{
    return {engine.textures->count, engine.models->count, engine.lights->count, engine.entity_pool->count,
            engine.gpu_buffers.size(), engine.framebuffers.size()};
}

Engine& soak_engine()
{
    static Engine* engine = [] {
        EngineOptions options;
        options.clock = stepped_clock;
        return make_bench_engine(width, height, options);
    }();
    return *engine;
}

void BM_DemoSoak(benchmark::State& state)
{
    Engine& engine = soak_engine();
    platform::AudioClip clip;
    std::string error;
    if (!platform::decode_audio_file(track, clip, error) || clip.sample_rate <= 0) {
        state.SkipWithError(("the track does not decode: " + error).c_str());
        return;
    }
    const int64_t track_ms = clip.frame_count() * 1000 / clip.sample_rate;
    const int64_t frames_per_pass = track_ms / frame_ms + 1;

    VarsTellmarke24 scene;
    scene.init();
    stop_unless_started(engine, "the demo scene");
    if (!shaders_linked(state, engine))
        return;
    engine.reinit = 1;
    double resident[passes] = {};
    PoolSizes pools[passes];
    int64_t gl_errors = 0;
    for (auto _ : state) {
        for (int32_t pass = 0; pass < passes; ++pass) {
            for (int64_t frame = 0; frame < frames_per_pass; ++frame) {
                clock_now += frame_ms;
                engine.draw_frame(scene);
                while (glGetError() != GL_NO_ERROR)
                    ++gl_errors;
            }
            glFinish();
            resident[pass] = resident_mib();
            pools[pass] = pool_sizes(engine);
        }
    }
    const double growth = (std::max(resident[1], resident[2]) - resident[0]) / resident[0] * 100.0;
    const bool pools_grew = !(pools[1] == pools[0]) || !(pools[2] == pools[0]);
    state.counters["track_s"] = static_cast<double>(track_ms) / 1000.0;
    state.counters["frames"] = static_cast<double>(passes * frames_per_pass);
    state.counters["engine_time_s"] = engine.time;
    for (int32_t pass = 0; pass < passes; ++pass)
        state.counters["rss_mib_pass" + std::to_string(pass + 1)] = resident[pass];
    state.counters["rss_growth_pct"] = growth;
    state.counters["gl_errors"] = static_cast<double>(gl_errors);
    state.counters["pools_grew"] = pools_grew ? 1.0 : 0.0;
    if (growth > 5.0 || gl_errors > 0 || pools_grew)
        state.SkipWithError("resident memory grew past 5 %, a GL error was raised or a pool grew");
    else if (engine.exit_code != 0)
        state.SkipWithError("the engine reported an error while running (see above)");
    else
        shaders_linked(state, engine);
}

} // namespace

BENCHMARK(BM_DemoSoak)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

int main(int argc, char** argv)
{
    BenchProgram program;
    program.llvmpipe_threads = "2";
    return run_bench_program(argc, argv, program);
}
