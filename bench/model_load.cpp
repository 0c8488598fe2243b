// Time of loading the game's model file "cube3.glb" beside the importer alone: every iteration makes
// a scene reload (which releases the model's textures, buffers and nodes and runs `Model::load`: the
// import, image decoding, textures, merged geometry, nodes and colliders) and one `ReadFile` of the
// same file with the same flags, in turns as to which goes first, so a busy machine slows both alike.
// "load_ms" and "read_file_ms" are the mean times on the wall clock, "ratio" the first over the second;
// "*_thread_cpu_ms" and "ratio_thread_cpu" the same in the calling thread's processor time, which a
// busy machine disturbs less (texture uploads run on this thread too); "hardware_threads" is the
// number of threads the machine offers.
#include "BenchEngine.h"
#include "engine/WAlloc.h"
#include "engine/model/Model.h"
#include "platform/Clock.h"

#include <assimp/Importer.hpp>
#include <assimp/scene.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>

namespace {

void BM_ModelLoad(benchmark::State& state)
{
    using Clock = std::chrono::steady_clock;
    Engine& engine = small_bench_engine();
    engine.model = engine.models->create("assets/models/cube3.glb").element;
    const std::string path = engine.model->path;
    // The flags `Model::load` passes.
    const unsigned flags = model_import_flags;
    const auto read_file = [&] {
        Assimp::Importer importer;
        benchmark::DoNotOptimize(importer.ReadFile(path, flags));
    };
    struct Section {
        Clock::duration wall{};
        double thread_cpu_ms = 0.0;
    };
    const auto timed = [](Section& section, const auto& work) {
        const double cpu_start = platform::thread_cpu_ms();
        const Clock::time_point start = Clock::now();
        work();
        section.wall += Clock::now() - start;
        section.thread_cpu_ms += platform::thread_cpu_ms() - cpu_start;
    };
    Section load;
    Section read;
    bool load_first = true;
    for (auto _ : state) {
        if (load_first) {
            timed(load, [&] { engine.reload_scene(); });
            timed(read, read_file);
        } else {
            timed(read, read_file);
            timed(load, [&] { engine.reload_scene(); });
        }
        load_first = !load_first;
    }
    const auto iterations = static_cast<double>(state.iterations());
    const auto wall_ms = [&](const Section& section) {
        return std::chrono::duration<double, std::milli>(section.wall).count() / iterations;
    };
    state.counters["hardware_threads"] = std::thread::hardware_concurrency();
    state.counters["load_ms"] = wall_ms(load);
    state.counters["read_file_ms"] = wall_ms(read);
    state.counters["ratio"] = wall_ms(load) / wall_ms(read);
    state.counters["load_thread_cpu_ms"] = load.thread_cpu_ms / iterations;
    state.counters["read_file_thread_cpu_ms"] = read.thread_cpu_ms / iterations;
    state.counters["ratio_thread_cpu"] = load.thread_cpu_ms / read.thread_cpu_ms;
}

} // namespace

BENCHMARK(BM_ModelLoad)->Unit(benchmark::kMillisecond)->UseRealTime();
