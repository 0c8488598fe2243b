// Start-up of the built demo as a user meets it: from the engine's construction to the first
// presented frame of the built scene at 1280 x 720, on SDL's offscreen driver (llvmpipe with 8
// render threads unless LP_NUM_THREADS says otherwise) and the default audio output. Every start-up
// runs in a fresh process, as the program does; the loop alternates the engine as built with a
// reference engine whose two multi-draw buffers are 1 MiB instead of 200 MiB, so "ratio_to_reference"
// near 1 means the large buffers cost nothing before they are used. Wall-clock times; the breakdown
// counters are the built engine's: construction (window, context, engine shaders, buffers, audio),
// the scene's init (its texture, targets and shader compiles), and the first frame (the music's
// decoding, the driver's first draws, the swap); "mdi_buffers_ms" is one more pair of multi-draw
// buffers made after start-up and "music_decode_ms" one more decoding of the track. A start-up that
// fails (a shader that did not compile or link among the causes) passes on what the failed process
// printed and stops the benchmark with an error.
#include "BenchEngine.h"
#include "BenchMain.h"
#include "engine/Engine.h"
#include "engine/Logger.h"
#include "engine/MdiBuffers.h"
#include "engine/Window.h"
#include "platform/AudioFile.h"
#include "platform/ChildProcess.h"
#include "platform/Process.h"
#include "scenes/SceneTellmarke24.h"

#include <GL/glew.h>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

constexpr const char* child_flag = "--one-start-up";
constexpr uint32_t reference_mdi_bytes = 1'048'576;

struct StartUp {
    double construct_ms = 0.0;
    double init_ms = 0.0;
    double first_frame_ms = 0.0;
    double mdi_buffers_ms = 0.0;
    double music_decode_ms = 0.0;

    double total_ms() const { return construct_ms + init_ms + first_frame_ms; }
};

double ms_since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// The child: one start-up, its times on standard output, then the process ends as the program's does.
[[noreturn]] void run_one_start_up(uint32_t mdi_bytes)
{
    g_logger = new Logger();
    silence_logging();
    StartUp times;

    auto start = std::chrono::steady_clock::now();
    EngineOptions options;
    ResolutionChoice choice;
    choice.width = 1280;
    choice.height = 720;
    options.resolution = choice;
    options.mdi_buffer_bytes = mdi_bytes;
    Engine* engine = new Engine(options);
    glBindVertexArray(engine->window->vertex_array);
    glFinish();
    times.construct_ms = ms_since(start);
    stop_unless_started(*engine, "the engine", engine_not_started);

    start = std::chrono::steady_clock::now();
    VarsTellmarke24 scene;
    scene.dbg_tex = engine->create_debug_texture();
    engine->start_scene(scene);
    glFinish();
    times.init_ms = ms_since(start);

    start = std::chrono::steady_clock::now();
    engine->draw_frame(scene);
    engine->present_frame();
    glFinish();
    times.first_frame_ms = ms_since(start);
    stop_unless_started(*engine, "the demo scene");
    // A pass whose shader failed draws nothing, which would pass for a faster start-up.
    if (const std::string failures = shader_failures(*engine); !failures.empty()) {
        std::fprintf(stderr, "%s: %s; nothing is timed\n", program_invocation_short_name, failures.c_str());
        end_bench_program(*engine, 1);
    }

    start = std::chrono::steady_clock::now();
    new MdiBuffers(mdi_bytes);
    glFinish();
    times.mdi_buffers_ms = ms_since(start);

    start = std::chrono::steady_clock::now();
    platform::AudioClip clip;
    std::string error;
    if (!platform::decode_audio_file("src/assets/sounds/music/dnb_peak-hour.mp3", clip, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        end_bench_program(*engine, 1);
    }
    times.music_decode_ms = ms_since(start);

    std::printf("%f %f %f %f %f\n", times.construct_ms, times.init_ms, times.first_frame_ms, times.mdi_buffers_ms,
                times.music_decode_ms);
    end_bench_program(*engine, 0);
}

// Runs this program again as a child for one start-up and reads its times back. A child that fails
// has its standard error passed on, which says why; one whose engine did not start ends the program,
// as every later one would fail the same way.
bool start_up_in_child(uint32_t mdi_bytes, StartUp& times)
{
    // Started by its own path, so its messages carry this program's name.
    static const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const platform::CapturedRun run = platform::run_captured({self, child_flag, std::to_string(mdi_bytes)}, {});
    const bool read = run.exit_code == 0 &&
                      std::sscanf(run.out.c_str(), "%lf %lf %lf %lf %lf", &times.construct_ms, &times.init_ms,
                                  &times.first_frame_ms, &times.mdi_buffers_ms, &times.music_decode_ms) == 5;
    if (!read)
        std::fputs(run.err.c_str(), stderr);
    if (run.exit_code == engine_not_started)
        platform::exit_process(engine_not_started);
    return read;
}

void bench_start_up(benchmark::State& state)
{
    StartUp built_sum;
    double reference_total_ms = 0.0;
    for (auto _ : state) {
        StartUp built, reference;
        if (!start_up_in_child(MdiBuffers::default_buffer_bytes, built) ||
            !start_up_in_child(reference_mdi_bytes, reference)) {
            state.SkipWithError("a start-up process failed (its errors are above)");
            return;
        }
        state.SetIterationTime(built.total_ms() / 1000.0);
        built_sum.construct_ms += built.construct_ms;
        built_sum.init_ms += built.init_ms;
        built_sum.first_frame_ms += built.first_frame_ms;
        built_sum.mdi_buffers_ms += built.mdi_buffers_ms;
        built_sum.music_decode_ms += built.music_decode_ms;
        reference_total_ms += reference.total_ms();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["construct_ms"] = built_sum.construct_ms / n;
    state.counters["init_ms"] = built_sum.init_ms / n;
    state.counters["first_frame_ms"] = built_sum.first_frame_ms / n;
    state.counters["mdi_buffers_ms"] = built_sum.mdi_buffers_ms / n;
    state.counters["music_decode_ms"] = built_sum.music_decode_ms / n;
    state.counters["reference_ms"] = reference_total_ms / n;
    state.counters["ratio_to_reference"] = built_sum.total_ms() / reference_total_ms;
    state.counters["lp_threads"] = std::atoi(std::getenv("LP_NUM_THREADS"));
}

} // namespace

BENCHMARK(bench_start_up)->Name("start_up_1280x720")->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], child_flag) == 0)
        run_one_start_up(static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 10)));
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    return run_bench_program(argc, argv);
}
