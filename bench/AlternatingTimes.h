// Two kinds of work timed in turns within one benchmark loop, so a busy machine slows both alike:
// each goes first every other iteration, so neither always finds the other's data in the caches.
// Both the wall clock and the calling thread's processor time are kept; the latter is disturbed
// less on a busy machine (work that loses the processor halfway keeps its wall time only).
#pragma once

#include "platform/Clock.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

struct AlternatingTimes {
    struct Totals {
        std::chrono::steady_clock::duration wall{};
        double cpu_ms = 0.0;
    };
    Totals measured;
    Totals reference;
    bool measured_first = true;

    // One iteration: `work` and `reference_work` once each, in this iteration's order.
    template <typename Work, typename ReferenceWork>
    void run(const Work& work, const ReferenceWork& reference_work)
    {
        if (measured_first) {
            timed(measured, work);
            timed(reference, reference_work);
        } else {
            timed(reference, reference_work);
            timed(measured, work);
        }
        measured_first = !measured_first;
    }

    // "<name>_ms" and "<reference_name>_ms", the mean wall times per iteration, and "ratio" the first
    // over the second; "<name>_cpu_ms", "<reference_name>_cpu_ms" and "cpu_ratio" the same in the
    // thread's processor time.
    void report(benchmark::State& state, const std::string& name, const std::string& reference_name) const
    {
        const auto iterations = static_cast<double>(state.iterations());
        const auto wall_ms = [&](const Totals& total) {
            return std::chrono::duration<double, std::milli>(total.wall).count() / iterations;
        };
        state.counters[name + "_ms"] = wall_ms(measured);
        state.counters[reference_name + "_ms"] = wall_ms(reference);
        state.counters["ratio"] = wall_ms(measured) / wall_ms(reference);
        state.counters[name + "_cpu_ms"] = measured.cpu_ms / iterations;
        state.counters[reference_name + "_cpu_ms"] = reference.cpu_ms / iterations;
        state.counters["cpu_ratio"] = measured.cpu_ms / reference.cpu_ms;
    }

private:
    template <typename Work>
    static void timed(Totals& total, const Work& work)
    {
        const double cpu_start = platform::thread_cpu_ms();
        const auto start = std::chrono::steady_clock::now();
        work();
        total.wall += std::chrono::steady_clock::now() - start;
        total.cpu_ms += platform::thread_cpu_ms() - cpu_start;
    }
};
