// The end of a benchmark program's main for benchmarks that check as well as time: runs the chosen
// benchmarks and returns 1 when any of them stopped with an error, so a script sees a broken limit.
#pragma once

#include <benchmark/benchmark.h>
#include <vector>

class ErrorCountingReporter : public benchmark::ConsoleReporter {
public:
    bool any_error = false;

    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs)
            any_error = any_error || run.error_occurred;
        ConsoleReporter::ReportRuns(runs);
    }
};

inline int run_checked_benchmarks(int& argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    ErrorCountingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return reporter.any_error ? 1 : 0;
}
