// BenchRatios: the table `make bench` ends with. Each benchmark file registers,
// beside its benchmarks, the engine/reference pairs it measures with their
// goals, and the scaling rows of a benchmark run at two sizes; the benchmark
// main records every run's wall-clock time per iteration and prints one row
// per pair whose two sides ran (a pair filtered out is left out; a side that
// failed shows as "failed"). Names are the run names without the iterations,
// time and repetition suffixes ("BM_Draw/1000", not "BM_Draw/1000/real_time").
// Several runs of one name (repetitions) count by their fastest: on a machine
// whose cores change speed under it, each run lands on one of two speeds, and
// a median took either one for each side of a row at random (a script call
// row came out at 0.95 and 1.72 of its floor and work over five repetitions
// each; the fastest repetitions of the same two runs gave 1.24 and 1.29). Noise only
// adds time, so the fastest run of each side is the pair that compares like
// with like. Ratios on a busy machine drift: the table says how busy it was
// (the load average as the runs started and as they ended). Registration
// happens during static initialisation, recording on the main thread: no locking.
#pragma once

#include <cstdio>
#include <string>

namespace TarvexBench {

class BenchRatios {
public:
    // Engine time over reference time: met when at most `goal`.
    static int AtMost(const char* engine, const char* reference, double goal);
    // Reference time over engine time (a throughput fraction): met when at least `goal`.
    static int AtLeast(const char* engine, const char* reference, double goal);
    // Engine time over reference time with no goal set: shown, neither met nor missed.
    static int Figure(const char* engine, const char* reference);
    // Engine time over the sum of two references: the floor (the bare cost of
    // reaching the engine's function) plus the work (what the function does,
    // done directly). Met when at most `goal`.
    static int AtMostOfSum(const char* engine, const char* floor, const char* work, double goal);
    // Per-item time of `large` (largeItems items) over that of `small`: met when at most `goal`.
    static int Scaling(const char* small, double smallItems, const char* large, double largeItems, double goal);

    // One finished run: its name as registered, seconds per iteration, and whether it failed.
    static void Record(const std::string& name, double seconds, bool failed);
    // Notes the system's load average as the runs start (Print shows it beside the one at its end).
    static void NoteStartLoad();
    // Writes the table, with the load average at the start and at the end of
    // the runs; returns how many rows missed their goal or failed.
    static int Print(std::FILE* out);
};

}  // namespace TarvexBench

#define TVX_BENCH_JOIN2(a, b) a##b
#define TVX_BENCH_JOIN(a, b) TVX_BENCH_JOIN2(a, b)
// Registers a row at file scope: TVX_BENCH_ROW(AtMost("BM_A/10", "BM_ARef/10", 2.0));
#define TVX_BENCH_ROW(call) \
    static const int TVX_BENCH_JOIN(tvxBenchRow, __COUNTER__) [[maybe_unused]] = ::TarvexBench::BenchRatios::call
