// BenchPasses: how the benchmark binary runs what --benchmark_filter selects.
//
// The sides of every row with a goal whose sides are all selected
// (RatioTable::AlternationGroups) are timed in alternation: each group's
// names run in turn, `rounds` times over (A, B, A, B ...), each turn a run of
// its own with 1/rounds of the minimum time, so that whatever speed the
// machine runs at for a while falls on every side of a row alike. Each side
// counts by its fastest turn, and the console shows that turn, once per
// name, after the plain pass. Every other benchmark runs in one plain pass
// first, as Google Benchmark's flags ask (repetitions, random order). With
// --benchmark_enable_random_interleaving the groups, and the names within
// each, come in a random order too.
//
// Google Benchmark takes its flags once per process, through its public
// interface only: the plain pass runs in this process, with the flags given;
// the listing of what the filter selects, and each group's turns (their own
// minimum time, one repetition, no results file), run in a child of this
// binary (BenchChild) with the flags given plus their own. A group's child
// hands back each name's fastest turn (BenchRunCodec), which this process
// shows and records. A child that fails fails its group's names.
//
// Every run is recorded in BenchRatios' table. A run that reported an error,
// or whose benchmark left the kernel up, a graphics device current or the
// environment changed (from what it was when Run began), is counted (the
// kernel or device is taken down and the environment put back, so the next
// run, in whatever order, does not find it). What the benchmark kept for its runs (BenchKept)
// is released as each run ends. Main thread only.
#pragma once

#include <string>
#include <vector>

namespace TarvexBench {

class BenchPasses {
public:
    struct Options {
        int rounds = 3;            // --tvx_ratio_rounds: turns of each alternated name
        double minTime = 0.5;      // --benchmark_min_time as given (Google Benchmark's default)
        bool randomOrder = false;  // --benchmark_enable_random_interleaving
        bool listOnly = false;     // --benchmark_list_tests
        // The command line (argv[0] on) less this binary's own flags: what
        // the children start from.
        std::vector<std::string> arguments;
        // A group's child: --tvx_turns=R,W runs the names of --tvx_side=P
        // (each P the filter of one name's instances), in that order, R turns
        // each, and writes their results (BenchRunCodec) to descriptor W.
        int resultsFd = -1;
        std::vector<std::string> sides;
    };

    // Reads the options from the command line (and Google Benchmark's
    // environment variables) before benchmark::Initialize takes its flags,
    // and removes --tvx_ratio_rounds=N, --tvx_turns and --tvx_side, which
    // are this binary's own. False, with `error` set, for a value that is not
    // a number in range.
    static bool ParseOptions(int* argc, char** argv, Options* options, std::string* error);

    explicit BenchPasses(const Options& options) : options(options) {}

    // Runs the plain pass, then the alternated groups, printing on stdout;
    // returns how many runs failed or left something behind. In a group's
    // child: runs its turns, writes their results and ends the process (the
    // table is its parent's).
    int Run();
    // One line for the table's head: how the goal rows' sides were timed.
    std::string HowTimed() const;

private:
    Options options;
};

}  // namespace TarvexBench
