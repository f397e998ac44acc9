// BenchChild: a second process of this benchmark binary, started with the
// arguments given, whose output comes back through a pipe. Google Benchmark
// takes its flags once per process (benchmark::Initialize), so a pass that
// needs other flags (the alternated turns' minimum time and single
// repetition, or the listing of what the filter selects) runs in a child.
//
// What it promises:
//  - the child dies with this process (PR_SET_PDEATHSIG), whatever stops it;
//  - a SIGINT, SIGTERM or SIGHUP that reaches this process while the child
//    runs (and that this process does not ignore) stops the child, removes
//    what it left, then ends this process as that signal would have;
//  - the child's files go to a folder of its own (its $TMPDIR, under which
//    every benchmark writes: BenchTempFolder), removed when it ends, however
//    it ended;
//  - at most `maxBytes` of output are read: a child that writes more is
//    stopped, and the run fails.
// Main thread only.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace TarvexBench {

class BenchChild {
public:
    // Where the child writes what it hands back.
    enum class Channel {
        kStdout,      // its standard output (its errors are dropped)
        kResultsFd,  // kResultsFd (standard output and errors are this process's)
    };
    static constexpr int kResultsFd = 3;

    struct Outcome {
        bool ended = false;  // exited with status 0, having closed its output
        std::string output;  // what it wrote, up to maxBytes
        std::string how;     // how it ended when it did not: "killed by signal 11", "exited with status 1" ...
    };

    // Runs this binary with `arguments` (argv[1] on) to its end.
    static Outcome Run(const std::vector<std::string>& arguments, Channel channel, size_t maxBytes);
};

}  // namespace TarvexBench
