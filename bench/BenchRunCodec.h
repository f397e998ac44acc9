// BenchRunCodec: the results of a child of the benchmark binary (BenchChild),
// as text lines through a pipe: the Google Benchmark runs it reports, whole
// (every field the console and the ratio table read, so a decoded run prints
// as the original would), and how many of its runs failed or left something
// behind.
//
// The text comes from another process, which may have died halfway or
// written anything: Decode reads it as outside data. It is bounded (kMaxBytes,
// kMaxRuns, kMaxCounters), reads each line once, and takes a text whole or
// not at all: an unknown or malformed line, a number out of its field's range,
// a counter before any run or a missing or wrong end line make it return
// false with the results untouched. Plain functions of their arguments.
#pragma once

#include <benchmark/benchmark.h>

#include <cstddef>
#include <string>
#include <vector>

namespace TarvexBench {

class BenchRunCodec {
public:
    using Run = benchmark::BenchmarkReporter::Run;

    struct Results {
        std::vector<Run> runs;
        int errors = 0;  // runs that failed or left something behind
    };

    static constexpr size_t kMaxBytes = size_t(64) << 20;
    static constexpr size_t kMaxRuns = 10000;
    static constexpr size_t kMaxCounters = 1000;  // user counters of one run

    // The text of `results`: a head line, a line per run followed by a line
    // per user counter, the error count, and an end line with the run count.
    // A run's function pointers (complexity lambda, statistics, memory
    // result) are not carried: the reports read none of them.
    static std::string Encode(const Results& results);
    // Reads a text Encode made into `results`; false, leaving `results` as
    // it was, for any other text.
    static bool Decode(const std::string& text, Results* results);
};

}  // namespace TarvexBench
