// Time of loading the game's model file "cube3.glb" beside the importer alone: every iteration
// releases what the previous load built (entities, shadow maps, the model's textures, buffers and
// nodes: not part of a load, and not timed), then runs `Model::load` (the file read, decoded and
// checked, the loader's own form of it written and imported, image decoding, textures, merged
// geometry, nodes and colliders) and one `ReadFile` of the same file with the same flags, in turns as
// to which goes first, so a busy machine slows both alike.
// "load_ms" and "read_file_ms" are the mean times on the wall clock, "ratio" the first over the second;
// "load_cpu_ms", "read_file_cpu_ms" and "cpu_ratio" the same in the calling thread's processor time
// (texture uploads run on this thread too; what helper threads do does not count); "helper_threads" is
// the number of threads that decode pictures beside the import and build hull colliders after it, and
// "hardware_threads" the number of threads the machine offers. A load that fails stops the run.
#include "AlternatingTimes.h"
#include "BenchEngine.h"
#include "BenchMain.h"
#include "engine/WAlloc.h"
#include "engine/WorkerPool.h"
#include "engine/model/Model.h"

#include <assimp/Importer.hpp>
#include <assimp/scene.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>

namespace {

void BM_ModelLoad(benchmark::State& state)
{
    Engine& engine = small_bench_engine();
    engine.model = engine.models->create("assets/models/cube3.glb").element;
    const std::string path = engine.model->path;
    // The flags `Model::load` passes.
    const unsigned flags = model_import_flags;
    const auto read_file = [&] {
        Assimp::Importer importer;
        benchmark::DoNotOptimize(importer.ReadFile(path, flags));
    };
    AlternatingTimes times;
    bool loaded = true;
    for (auto _ : state) {
        engine.release_scene();
        times.run([&] { loaded = engine.model->load() && loaded; }, read_file);
    }
    if (!loaded) {
        state.SkipWithError((path + " does not load").c_str());
        return;
    }
    state.counters["helper_threads"] = helper_threads().thread_count();
    state.counters["hardware_threads"] = std::thread::hardware_concurrency();
    times.report(state, "load", "read_file");
}

} // namespace

BENCHMARK(BM_ModelLoad)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv)
{
    return run_bench_program(argc, argv);
}
