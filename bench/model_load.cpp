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
//
// `ModelAtLimits/<file>`: a file at the default limits, made as costly to load as they let it be
// (tests/support/ModelsAtLimits.h), or past them, loaded once in a process of its own by
// tools/model_load_peak: the Time column is the load's, "peak_mib" the resident memory it added at
// its highest, "loaded" 1 or 0 for a file refused as it should be. A load that fails otherwise, or
// whose tool fails, stops that benchmark.
#include "AlternatingTimes.h"
#include "BenchEngine.h"
#include "BenchMain.h"
#include "engine/WAlloc.h"
#include "engine/WorkerPool.h"
#include "engine/model/Model.h"
#include "support/ModelsAtLimits.h"
#include "support/TempDir.h"

#include <assimp/Importer.hpp>
#include <assimp/scene.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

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

void BM_ModelAtLimits(benchmark::State& state, const LimitModel& model)
{
    const TempDir dir;
    model.write(dir.path);
    LoadCost cost;
    for (auto _ : state) {
        cost = measure_load(MODEL_LOAD_PEAK_PATH, dir.path / model.file);
        if (!cost.error.empty() || cost.loaded != model.loads) {
            state.SkipWithError((model.file + ": " + cost.error + cost.refusal).c_str());
            return;
        }
        state.SetIterationTime(cost.ms / 1000.0);
    }
    state.counters["peak_mib"] = static_cast<double>(cost.peak) / (1 << 20);
    state.counters["loaded"] = cost.loaded ? 1 : 0;
}

} // namespace

BENCHMARK(BM_ModelLoad)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv)
{
    static const std::vector<LimitModel> models = models_at_limits();
    for (const LimitModel& model : models)
        benchmark::RegisterBenchmark(("ModelAtLimits/" + model.file).c_str(), BM_ModelAtLimits, model)
            ->Iterations(1)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    return run_bench_program(argc, argv);
}
