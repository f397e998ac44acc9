// Feeds arbitrary text to the reader of what a child of the benchmark binary
// hands back (BenchRunCodec), then does with what it accepts what the parent
// does: prints the runs through Google Benchmark's console reporter. A text
// it accepts must encode back to one that reads to the same text again.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <sstream>
#include <string>

#include "FuzzTarget.h"
#include "bench/BenchRunCodec.h"

using TarvexBench::BenchRunCodec;

TVX_FUZZ_TARGET(bench_run_codec) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    BenchRunCodec::Results results;
    if (!BenchRunCodec::Decode(text, &results)) return 0;
    const std::string again = BenchRunCodec::Encode(results);
    BenchRunCodec::Results reread;
    if (!BenchRunCodec::Decode(again, &reread) || BenchRunCodec::Encode(reread) != again) std::abort();
    std::ostringstream out, errors;
    benchmark::ConsoleReporter console(benchmark::ConsoleReporter::OO_Tabular);
    console.SetOutputStream(&out);
    console.SetErrorStream(&errors);
    console.ReportRuns(results.runs);
    return 0;
}
