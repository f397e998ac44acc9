#include "bench/BenchPasses.h"

#include <benchmark/benchmark.h>
#include <errno.h>
#include <fcntl.h>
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
#include "bench/BenchChild.h"
#include "bench/BenchKept.h"
#include "bench/BenchNames.h"
#include "bench/BenchRatios.h"
#include "bench/BenchRunCodec.h"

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

// Records a run in the ratio table, by its row name.
void RecordRun(const BenchmarkRun& run) {
    std::string name = run.run_name.function_name;
    if (!run.run_name.args.empty()) name += "/" + run.run_name.args;
    BenchRatios::Table().Record(name, PassSeconds(run), run.error_occurred);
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
            if (run.error_occurred) ++errors;
            RecordRun(run);
            if (quiet) kept.push_back(run);
        }
        if (!runs.empty()) CheckLeftBehind(runs.front().benchmark_name());
        // What the benchmark kept for its runs goes with them.
        BenchKept::ReleaseAll();
    }

    // Prints runs of quiet turns.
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

// What a listing child may print: far more than any build's names.
constexpr size_t kMaxListing = size_t(16) << 20;

// The instances the filter selects, by their full names, as a child listing
// them (--benchmark_list_tests) prints them; false, with `how` set, when it failed.
bool SelectedInstances(const std::vector<std::string>& arguments, std::vector<std::string>* listed,
                       std::string* how) {
    std::vector<std::string> args = arguments;
    args.push_back("--benchmark_list_tests=true");
    const BenchChild::Outcome child = BenchChild::Run(args, BenchChild::Channel::kStdout, kMaxListing);
    if (!child.ended) {
        *how = child.how;
        return false;
    }
    std::istringstream lines(child.output);
    for (std::string line; std::getline(lines, line);)
        if (!line.empty()) listed->push_back(line);
    return true;
}

// In a group's child: runs the sides (each the filter of one name's
// instances) in turn, `rounds` times over, and returns each instance's
// fastest turn (or its failure). A name that failed takes no further turns.
BenchRunCodec::Results RunTurns(PassReporter& reporter, const std::vector<std::string>& sides, int rounds) {
    std::map<std::string, BenchmarkRun> fastest;  // by instance name
    std::vector<bool> failed(sides.size());
    reporter.quiet = true;
    for (int turn = 0; turn < rounds; ++turn) {
        for (size_t side = 0; side < sides.size(); ++side) {
            if (failed[side]) continue;
            reporter.kept.clear();
            benchmark::RunSpecifiedBenchmarks(&reporter, sides[side]);
            for (const BenchmarkRun& run : reporter.kept) {
                if (run.error_occurred) failed[side] = true;
                const auto found = fastest.find(run.benchmark_name());
                if (found == fastest.end())
                    fastest.emplace(run.benchmark_name(), run);
                else if (run.error_occurred ||
                         (!found->second.error_occurred && PassSeconds(run) < PassSeconds(found->second)))
                    found->second = run;
            }
        }
    }
    BenchRunCodec::Results results;
    for (auto& entry : fastest) results.runs.push_back(std::move(entry.second));
    results.errors = reporter.errors;
    return results;
}

// Writes all of `text` to `fd`; false on an error.
bool WriteAll(int fd, const std::string& text) {
    for (size_t at = 0; at < text.size();) {
        const ssize_t n = write(fd, text.data() + at, text.size() - at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        at += size_t(n);
    }
    return true;
}

// Runs a group's turns in a child (the flags given, plus the turns' own),
// then shows each instance's fastest turn, in the order the names were
// listed, and records it. A child that failed fails the group's names.
void RunGroup(PassReporter& reporter, const std::vector<std::string>& group,
              const std::map<std::string, std::vector<std::string>>& instances, const BenchPasses::Options& options) {
    std::vector<std::string> args = options.arguments;
    // Each turn one run of its own, however many repetitions the plain pass
    // had; a file of results would be written anew by every turn.
    char minTime[64];
    std::snprintf(minTime, sizeof minTime, "--benchmark_min_time=%.6g", options.minTime / options.rounds);
    args.insert(args.end(), {minTime, "--benchmark_repetitions=1", "--benchmark_out="});
    args.push_back("--tvx_turns=" + std::to_string(options.rounds) + "," + std::to_string(BenchChild::kResultsFd));
    for (const std::string& name : group) args.push_back("--tvx_side=" + BenchNames::ExactPattern(instances.at(name)));

    const BenchChild::Outcome child = BenchChild::Run(args, BenchChild::Channel::kResultsFd, BenchRunCodec::kMaxBytes);
    BenchRunCodec::Results results;
    if (!child.ended || !BenchRunCodec::Decode(child.output, &results)) {
        std::string names;
        for (const std::string& name : group) names += (names.empty() ? "" : ", ") + name;
        std::fprintf(stdout, "%s: their turns gave no results (%s).\n", names.c_str(),
                     child.ended ? "unreadable" : child.how.c_str());
        ++reporter.errors;
        for (const std::string& name : group) BenchRatios::Table().Record(name, 0.0, true);
        return;
    }
    reporter.errors += results.errors;
    std::map<std::string, const BenchmarkRun*> byName;
    for (const BenchmarkRun& run : results.runs) byName.emplace(run.benchmark_name(), &run);
    std::vector<BenchmarkRun> shown;
    for (const std::string& name : group)
        for (const std::string& full : instances.at(name)) {
            const auto found = byName.find(full);
            if (found == byName.end()) continue;
            RecordRun(*found->second);
            shown.push_back(*found->second);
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
        if (const char* v = FlagValue(arg, "tvx_turns")) {
            char* comma = nullptr;
            char* end = nullptr;
            const long rounds = std::strtol(v, &comma, 10);
            const long fd = *comma == ',' ? std::strtol(comma + 1, &end, 10) : -1;
            if (comma == v || rounds < 1 || rounds > 100 || !end || end == comma + 1 || *end || fd < 0 ||
                fd > 1 << 20) {
                *error = std::string("--tvx_turns takes R,W: turns from 1 to 100 and a descriptor, not \"") + v + "\"";
                return false;
            }
            options->rounds = int(rounds);
            options->resultsFd = int(fd);
            continue;
        }
        if (const char* v = FlagValue(arg, "tvx_side")) {
            options->sides.push_back(v);
            continue;
        }
        if (const char* v = FlagValue(arg, "benchmark_min_time"); v && *v) options->minTime = std::atof(v);
        if (const char* v = FlagValue(arg, "benchmark_enable_random_interleaving")) options->randomOrder = Truthy(v);
        if (const char* v = FlagValue(arg, "benchmark_list_tests")) options->listOnly = Truthy(v);
        argv[kept++] = argv[i];
    }
    if (!options->sides.empty() && options->resultsFd < 0) {
        *error = "--tvx_side goes with --tvx_turns";
        return false;
    }
    *argc = kept;
    argv[kept] = nullptr;
    options->arguments.assign(argv, argv + kept);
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
    if (options.resultsFd >= 0) {
        // Processes a benchmark starts must not hold the pipe open past this one.
        fcntl(options.resultsFd, F_SETFD, FD_CLOEXEC);
        const BenchRunCodec::Results results = RunTurns(reporter, options.sides, options.rounds);
        const bool written = WriteAll(options.resultsFd, BenchRunCodec::Encode(results));
        close(options.resultsFd);
        std::fflush(stdout);
        std::exit(written ? 0 : 1);
    }
    if (options.listOnly) {
        benchmark::RunSpecifiedBenchmarks(&reporter);
        return 0;
    }
    std::vector<std::string> listed;
    std::string how;
    if (!SelectedInstances(options.arguments, &listed, &how)) {
        std::fprintf(stdout, "The benchmarks could not be listed (%s).\n", how.c_str());
        return 1;
    }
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
    if (options.randomOrder) {
        std::mt19937 random{std::random_device{}()};
        std::shuffle(groups.begin(), groups.end(), random);
        for (auto& group : groups) std::shuffle(group.begin(), group.end(), random);
    }
    for (const auto& group : groups) RunGroup(reporter, group, instances, options);
    return reporter.errors;
}

}  // namespace TarvexBench
