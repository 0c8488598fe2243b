// What every benchmark program does around its benchmarks. The library reads its flags first, so
// --help prints its text once and ends the program before anything starts. The program then finds
// src/shaders and src/assets as the engine's program does (the current folder, else the source tree
// it was built from), fixes llvmpipe's render threads and names their count in the results' context
// (the console header, JSON's "context"), runs the chosen benchmarks and shuts the engine down, so
// the audio device is closed. The results go out as the library's flags say (--benchmark_format,
// --benchmark_out, --benchmark_color). It returns 1 when a benchmark stopped with an error, so a
// script sees a broken limit, and when the filter chose no benchmark.
#pragma once

#include "engine/DataFolder.h"
#include "engine/Engine.h"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <memory>
#include <vector>

// The library's own display reporter, the one its flags choose, noting whether a run stopped with
// an error on its way through.
class ErrorNotingReporter : public benchmark::BenchmarkReporter {
public:
    bool any_error = false;

    bool ReportContext(const Context& context) override { return shown->ReportContext(context); }
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs)
            any_error = any_error || run.error_occurred;
        shown->ReportRuns(runs);
    }
    void Finalize() override { shown->Finalize(); }

private:
    // The library hands the caller this reporter, as it takes it itself when given none.
    std::unique_ptr<benchmark::BenchmarkReporter> shown{benchmark::CreateDefaultDisplayReporter()};
};

struct BenchProgram {
    // llvmpipe's render threads unless LP_NUM_THREADS gives another count; null for a program that
    // makes no engine (no GL context, no data read).
    const char* llvmpipe_threads = "8";
};

// The library's flags taken out of the arguments (--help ends the program here). False after
// saying so when an argument that starts with "--" is not one of them.
inline bool parse_bench_flags(int& argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    return !benchmark::ReportUnrecognizedArguments(argc, argv);
}

// Sets LP_NUM_THREADS to `default_count` unless it is set, and names the count in the results' context.
inline void state_llvmpipe_threads(const char* default_count)
{
    setenv("LP_NUM_THREADS", default_count, 0);
    benchmark::AddCustomContext("llvmpipe render threads", std::getenv("LP_NUM_THREADS"));
}

// Runs the chosen benchmarks; 1 when one of them stopped with an error or none was chosen (the
// library has said so).
inline int run_checked_benchmarks()
{
    ErrorNotingReporter reporter;
    const size_t chosen = benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    if (g_engine)
        g_engine->shut_down();
    return chosen == 0 || reporter.any_error ? 1 : 0;
}

inline int run_bench_program(int argc, char** argv, BenchProgram program = {})
{
    if (!parse_bench_flags(argc, argv))
        return 1;
    if (program.llvmpipe_threads) {
        if (!enter_data_folder(QUORRELSTANE_SOURCE_ROOT))
            return 1;
        state_llvmpipe_threads(program.llvmpipe_threads);
    }
    return run_checked_benchmarks();
}
