#include "bench/BenchPasses.h"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <vector>

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Graphics/GFXHardwareObjects.h"
#include "bench/BenchKept.h"
#include "bench/BenchNames.h"
#include "bench/BenchRatios.h"

namespace TarvexBench {

namespace {

using BenchmarkRun = benchmark::BenchmarkReporter::Run;

// The process's environment, by name. A benchmark that set a variable and
// left it would change how every later one runs: TVQ_GL_FULL_PATH=1 left by
// one GL benchmark puts every later device on the full path, and the demo's
// frame then draws six to eight times slower.
std::map<std::string, std::string> Environment() {
    std::map<std::string, std::string> variables;
    for (char** entry = environ; *entry; ++entry) {
        const char* equals = std::strchr(*entry, '=');
        if (equals) variables[std::string(*entry, size_t(equals - *entry))] = equals + 1;
    }
    return variables;
}

// Seconds per iteration of a run, by the wall clock (the "Time" column): the
// processor time of the main thread misses the driver's and the workers' threads.
double PassSeconds(const BenchmarkRun& run) {
    return run.real_accumulated_time / (run.iterations > 0 ? double(run.iterations) : 1.0);
}

// The console output, the ratio table's records, and the check of what each
// benchmark left behind. Quiet while an alternated name takes its turn: its
// runs are recorded and kept for the caller, which shows the fastest.
class PassReporter : public benchmark::ConsoleReporter {
public:
    explicit PassReporter(OutputOptions options) : ConsoleReporter(options), environment(Environment()) {}

    bool ReportContext(const Context& context) override {
        if (quiet) return true;
        // The plain pass sizes the name column for its own names; the
        // alternated ones print later in the same column.
        Context widened = context;
        widened.name_field_width = std::max(context.name_field_width, nameWidth);
        return ConsoleReporter::ReportContext(widened);
    }

    void ReportRuns(const std::vector<Run>& runs) override {
        if (!quiet) ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration) continue;
            std::string name = run.run_name.function_name;
            if (!run.run_name.args.empty()) name += "/" + run.run_name.args;
            if (run.error_occurred) ++errors;
            BenchRatios::Table().Record(name, PassSeconds(run), run.error_occurred);
            if (quiet) kept.push_back(run);
        }
        if (!runs.empty()) CheckLeftBehind(runs.front().benchmark_name());
        // What the benchmark kept for its runs goes with them.
        BenchKept::ReleaseAll();
    }

    // Prints runs kept from quiet turns.
    void Show(const std::vector<Run>& runs) { ConsoleReporter::ReportRuns(runs); }

    bool quiet = false;
    size_t nameWidth = 0;
    std::vector<Run> kept;
    int errors = 0;

private:
    // The environment every benchmark starts with and must leave as it found it.
    const std::map<std::string, std::string> environment;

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
        const std::map<std::string, std::string> now = Environment();
        if (now == environment) return;
        ++errors;
        for (const auto& [variable, value] : now)
            if (!environment.count(variable)) {
                std::fprintf(stdout, "%s left %s set.\n", name.c_str(), variable.c_str());
                unsetenv(variable.c_str());
            }
        for (const auto& [variable, value] : environment) {
            const auto found = now.find(variable);
            if (found != now.end() && found->second == value) continue;
            std::fprintf(stdout, "%s left %s %s.\n", name.c_str(), variable.c_str(),
                         found == now.end() ? "unset" : "changed");
            setenv(variable.c_str(), value.c_str(), 1);
        }
    }
};

// Takes the names --benchmark_list_tests prints, running nothing.
class ListingReporter : public benchmark::BenchmarkReporter {
public:
    bool ReportContext(const Context&) override { return true; }
    void ReportRuns(const std::vector<Run>&) override {}
};

// Sets Google Benchmark flags for the runs that follow, through its own
// parser: the flags have no other public setter.
void SetFlags(const std::vector<std::string>& flags) {
    std::vector<std::string> args{"TarvexBench"};
    args.insert(args.end(), flags.begin(), flags.end());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    int argc = int(args.size());
    // Initialize also names the executable after argv[0], which dies here.
    const char* executable = benchmark::BenchmarkReporter::Context::executable_name;
    benchmark::Initialize(&argc, argv.data());
    benchmark::BenchmarkReporter::Context::executable_name = executable;
}

// The instances the filter selects, by their full names.
std::vector<std::string> SelectedInstances() {
    std::ostringstream names;
    ListingReporter lister;
    lister.SetOutputStream(&names);
    lister.SetErrorStream(&names);
    SetFlags({"--benchmark_list_tests=true"});
    const size_t count = benchmark::RunSpecifiedBenchmarks(&lister);
    SetFlags({"--benchmark_list_tests=false"});
    std::vector<std::string> listed;
    std::istringstream lines(names.str());
    for (std::string line; std::getline(lines, line) && listed.size() < count;)
        if (!line.empty()) listed.push_back(line);
    return listed;
}

// Runs the group's names in turn, `rounds` times over, then shows each
// instance's fastest turn (or its failure). A name that failed takes no
// further turns.
void RunInTurns(PassReporter& reporter, const std::vector<std::string>& group,
                const std::map<std::string, std::vector<std::string>>& instances, int rounds) {
    std::map<std::string, BenchmarkRun> fastest;  // by instance name
    std::set<std::string> failed;                 // by row name
    for (int turn = 0; turn < rounds; ++turn) {
        for (const std::string& name : group) {
            if (failed.count(name)) continue;
            reporter.kept.clear();
            reporter.quiet = true;
            benchmark::RunSpecifiedBenchmarks(&reporter, BenchNames::ExactPattern(instances.at(name)));
            reporter.quiet = false;
            for (const BenchmarkRun& run : reporter.kept) {
                if (run.error_occurred) failed.insert(name);
                const auto found = fastest.find(run.benchmark_name());
                if (found == fastest.end())
                    fastest.emplace(run.benchmark_name(), run);
                else if (run.error_occurred ||
                         (!found->second.error_occurred && PassSeconds(run) < PassSeconds(found->second)))
                    found->second = run;
            }
        }
    }
    std::vector<BenchmarkRun> shown;
    for (const std::string& name : group)
        for (const std::string& full : instances.at(name)) {
            const auto found = fastest.find(full);
            if (found != fastest.end()) shown.push_back(found->second);
        }
    reporter.Show(shown);
}

// Google Benchmark's reading of a boolean flag's value.
bool Truthy(const char* value) {
    std::string v(value);
    std::transform(v.begin(), v.end(), v.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    if (v.size() == 1) return std::isalnum((unsigned char)v[0]) && v != "0" && v != "f" && v != "n";
    return v != "false" && v != "no" && v != "off";
}

// The value of --name=value or --name (then ""), or null when `arg` is another flag.
const char* FlagValue(const char* arg, const char* name) {
    const size_t n = std::strlen(name);
    if (std::strncmp(arg, "--", 2) != 0 || std::strncmp(arg + 2, name, n) != 0) return nullptr;
    const char* rest = arg + 2 + n;
    return *rest == '=' ? rest + 1 : *rest == 0 ? rest : nullptr;
}

}  // namespace

bool BenchPasses::ParseOptions(int* argc, char** argv, Options* options, std::string* error) {
    if (const char* env = std::getenv("BENCHMARK_MIN_TIME")) options->minTime = std::atof(env);
    if (const char* env = std::getenv("BENCHMARK_ENABLE_RANDOM_INTERLEAVING")) options->randomOrder = Truthy(env);
    if (const char* env = std::getenv("BENCHMARK_LIST_TESTS")) options->listOnly = Truthy(env);
    int kept = 1;
    for (int i = 1; i < *argc; ++i) {
        const char* arg = argv[i];
        if (const char* v = FlagValue(arg, "tvx_ratio_rounds")) {
            char* end = nullptr;
            const long rounds = std::strtol(v, &end, 10);
            if (!*v || *end || rounds < 1 || rounds > 100) {
                *error = std::string("--tvx_ratio_rounds takes a whole number from 1 to 100, not \"") + v + "\"";
                return false;
            }
            options->rounds = int(rounds);
            continue;  // ours: Google Benchmark would call it unrecognised
        }
        if (const char* v = FlagValue(arg, "benchmark_min_time"); v && *v) options->minTime = std::atof(v);
        if (const char* v = FlagValue(arg, "benchmark_enable_random_interleaving")) options->randomOrder = Truthy(v);
        if (const char* v = FlagValue(arg, "benchmark_list_tests")) options->listOnly = Truthy(v);
        argv[kept++] = argv[i];
    }
    *argc = kept;
    argv[kept] = nullptr;
    return true;
}

std::string BenchPasses::HowTimed() const {
    char text[400];
    std::snprintf(text, sizeof text,
                  "Rows with a goal: their sides timed in alternation (A, B, A, B ..., %d turns each, each turn at "
                  "least %.3g s unless the benchmark sets its own iterations or time; rows that share a side "
                  "alternate together), each side by its fastest turn. Figures: each side by its fastest run.",
                  options.rounds, options.minTime / options.rounds);
    return text;
}

int BenchPasses::Run() {
    PassReporter reporter(isatty(STDOUT_FILENO) ? benchmark::ConsoleReporter::OO_ColorTabular
                                                : benchmark::ConsoleReporter::OO_Tabular);
    if (options.listOnly) {
        benchmark::RunSpecifiedBenchmarks(&reporter);
        return 0;
    }
    const std::vector<std::string> listed = SelectedInstances();
    if (listed.empty()) {
        benchmark::RunSpecifiedBenchmarks(&reporter);  // says that the filter matched nothing
        return reporter.errors;
    }

    // Instances by row name; the groups of names timed in alternation.
    std::map<std::string, std::vector<std::string>> instances;
    std::set<std::string> selected;
    for (const std::string& full : listed) {
        const std::string name = BenchNames::RowName(full);
        instances[name].push_back(full);
        selected.insert(name);
        reporter.nameWidth = std::max(reporter.nameWidth, full.size());
    }
    std::vector<std::vector<std::string>> groups = BenchRatios::Table().AlternationGroups(selected);
    std::set<std::string> alternated;
    for (const auto& group : groups) alternated.insert(group.begin(), group.end());

    std::vector<std::string> plain;
    for (const std::string& full : listed)
        if (!alternated.count(BenchNames::RowName(full))) plain.push_back(full);
    if (!plain.empty())
        benchmark::RunSpecifiedBenchmarks(&reporter, BenchNames::ExactPattern(plain));
    else {
        benchmark::BenchmarkReporter::Context context;  // leaves the name width unset
        context.name_field_width = reporter.nameWidth;
        reporter.ReportContext(context);
    }
    if (groups.empty()) return reporter.errors;

    // Each turn one run of its own, however many repetitions the plain pass
    // had; a file of results would be written anew by every turn.
    char minTime[64];
    std::snprintf(minTime, sizeof minTime, "--benchmark_min_time=%.6g", options.minTime / options.rounds);
    SetFlags({minTime, "--benchmark_repetitions=1", "--benchmark_out="});
    if (options.randomOrder) {
        std::mt19937 random{std::random_device{}()};
        std::shuffle(groups.begin(), groups.end(), random);
        for (auto& group : groups) std::shuffle(group.begin(), group.end(), random);
    }
    for (const auto& group : groups) RunInTurns(reporter, group, instances, options.rounds);
    return reporter.errors;
}

}  // namespace TarvexBench
