// BenchRatios: the rows of the table `make bench` ends with, registered by
// each benchmark file beside its benchmarks (TVX_BENCH_ROW), into the one
// RatioTable of the binary, which records every run's wall-clock time per
// iteration and prints one row per pair whose sides ran (a pair filtered out
// is left out; a side that failed shows as "failed"). Names are the run names
// without the iterations, time and repetition suffixes ("BM_Draw/1000", not
// "BM_Draw/1000/real_time"). The sides of a row with a goal are timed in
// alternation, each by its fastest turn (see RatioTable and BenchMain).
// Ratios on a busy machine drift: the table says how busy it was (the load
// average as the runs started and as they ended). Registration happens during
// static initialisation, recording on the main thread: no locking.
#pragma once

#include <cstdio>
#include <string>

#include "bench/RatioTable.h"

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

    // The binary's table, which the rows above go to.
    static RatioTable& Table();
    // Notes the system's load average as the runs start (Print shows it beside the one at its end).
    static void NoteStartLoad();
    // Writes the table, with the load average at the start and at the end of
    // the runs and `howTimed`; returns how many rows missed their goal or failed.
    static int Print(std::FILE* out, const std::string& howTimed);
};

}  // namespace TarvexBench

#define TVX_BENCH_JOIN2(a, b) a##b
#define TVX_BENCH_JOIN(a, b) TVX_BENCH_JOIN2(a, b)
// Registers a row at file scope: TVX_BENCH_ROW(AtMost("BM_A/10", "BM_ARef/10", 2.0));
#define TVX_BENCH_ROW(call) \
    static const int TVX_BENCH_JOIN(tvxBenchRow, __COUNTER__) [[maybe_unused]] = ::TarvexBench::BenchRatios::call
