// The benchmark binary's entry point: google-benchmark's own flags and output,
// then the table of engine/reference ratios (BenchRatios) with the load
// average as the runs started and ended. Exits non-zero when
// a benchmark reported an error, so that a benchmark which could not do its
// work fails the run instead of printing a figure for nothing, and when one
// left the kernel up or a graphics device current: the next one, in whatever
// order they run, would find it.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Graphics/GFXHardwareObjects.h"
#include "bench/BenchRatios.h"

namespace {

// The console output, and each run's time per iteration for the table.
class RecordingReporter : public benchmark::ConsoleReporter {
public:
    explicit RecordingReporter(OutputOptions options) : ConsoleReporter(options) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration) continue;
            std::string name = run.run_name.function_name;
            if (!run.run_name.args.empty()) name += "/" + run.run_name.args;
            // The wall clock, as the "Time" column: the processor time of the
            // main thread misses the driver's and the workers' threads.
            const double total = run.real_accumulated_time;
            const double iterations = run.iterations > 0 ? double(run.iterations) : 1.0;
            if (run.error_occurred) ++errors;
            TarvexBench::BenchRatios::Record(name, total / iterations, run.error_occurred);
        }
        if (!runs.empty()) CheckLeftBehind(runs.front().benchmark_name());
    }

    int errors = 0;

private:
    // Reports, and takes down, what a benchmark left behind.
    void CheckLeftBehind(const std::string& name) {
        using namespace Tarvex::EngineCore;
        if (Kernel::GetInstance()->IsInitialized()) {
            std::fprintf(stdout, "%s left the kernel up.\n", name.c_str());
            ++errors;
            Kernel::GetInstance()->Shutdown();
        }
        if (GFXHardwareObjects::GetCurrent()) {
            std::fprintf(stdout, "%s left a graphics device current.\n", name.c_str());
            ++errors;
            GFXHardwareObjects::SetCurrent(nullptr);
        }
    }
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Benchmarks make resources, objects and scenes with and without a kernel.
    Tarvex::EngineCore::Kernel::InstallEngineHooks();
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RecordingReporter reporter(isatty(STDOUT_FILENO) ? benchmark::ConsoleReporter::OO_ColorTabular
                                                     : benchmark::ConsoleReporter::OO_Tabular);
    TarvexBench::BenchRatios::NoteStartLoad();
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    std::fflush(stdout);
    TarvexBench::BenchRatios::Print(stdout);
    if (reporter.errors) std::fprintf(stdout, "%d benchmark run(s) reported an error.\n", reporter.errors);
    return reporter.errors ? 1 : 0;
}
