// Time of loading the game's model file "cube3.glb" beside the importer alone: every iteration makes
// a scene reload (which releases the model's textures, buffers and nodes and runs `Model::load`: the
// import, image decoding, textures, merged geometry, nodes and colliders) and one `ReadFile` of the
// same file with the same flags, in turns as to which goes first, so a busy machine slows both alike.
// "load_ms" and "read_file_ms" are the mean times on the wall clock, "ratio" the first over the second;
// "hardware_threads" is the number of threads the machine offers.
#include "BenchEngine.h"
#include "engine/WAlloc.h"
#include "engine/model/Model.h"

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
    const auto timed = [](Clock::duration& total, const auto& work) {
        const Clock::time_point start = Clock::now();
        work();
        total += Clock::now() - start;
    };
    Clock::duration load_time{};
    Clock::duration read_time{};
    bool load_first = true;
    for (auto _ : state) {
        if (load_first) {
            timed(load_time, [&] { engine.reload_scene(); });
            timed(read_time, read_file);
        } else {
            timed(read_time, read_file);
            timed(load_time, [&] { engine.reload_scene(); });
        }
        load_first = !load_first;
    }
    const auto per_load_ms = [&](Clock::duration total) {
        return std::chrono::duration<double, std::milli>(total).count() / static_cast<double>(state.iterations());
    };
    state.counters["hardware_threads"] = std::thread::hardware_concurrency();
    state.counters["load_ms"] = per_load_ms(load_time);
    state.counters["read_file_ms"] = per_load_ms(read_time);
    state.counters["ratio"] = per_load_ms(load_time) / per_load_ms(read_time);
}

} // namespace

BENCHMARK(BM_ModelLoad)->Unit(benchmark::kMillisecond)->UseRealTime();
