// The benchmark binary's entry point: google-benchmark's own flags and output,
// run in two passes (BenchPasses: the sides of the ratio rows with a goal
// timed in alternation after the others), then the table of engine/reference
// ratios (BenchRatios) with the load average as the runs started and ended.
// Exits non-zero when a benchmark reported an error, so that a benchmark
// which could not do its work fails the run instead of printing a figure for
// nothing, and when one left the kernel up, a graphics device current or the
// environment changed: the next one, in whatever order they run, would find it.
//
// Besides google-benchmark's flags: --tvx_ratio_rounds=N, the turns each
// side of a goal row takes (default 3).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "EngineCore/Kernel/Kernel.h"
#include "bench/BenchPasses.h"
#include "bench/BenchRatios.h"

int main(int argc, char** argv) {
    TarvexBench::BenchPasses::Options options;
    std::string error;
    if (!TarvexBench::BenchPasses::ParseOptions(&argc, argv, &options, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    // Benchmarks make resources, objects and scenes with and without a kernel.
    Tarvex::EngineCore::Kernel::InstallEngineHooks();
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    // What every benchmark with a window or a sound device asks for unless the
    // caller chose: set once here, before the passes take the environment as
    // what each benchmark must leave, and not by whichever of them runs first.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("ALSOFT_DRIVERS", "null", 0);
    TarvexBench::BenchPasses passes(options);
    TarvexBench::BenchRatios::NoteStartLoad();
    const int errors = passes.Run();
    benchmark::Shutdown();
    std::fflush(stdout);
    if (options.listOnly) return 0;
    TarvexBench::BenchRatios::Print(stdout, passes.HowTimed());
    if (errors) std::fprintf(stdout, "%d benchmark run(s) reported an error.\n", errors);
    return errors ? 1 : 0;
}
