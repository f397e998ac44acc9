// BenchLeftBehind: what a child of the benchmark binary (BenchChild) may leave
// on disk, removed once it has ended, so a stopped or crashed child leaves
// nothing behind.
//
// The child's temporary files go to a folder of its own (its $TMPDIR, which
// BenchTempFolder follows), removed with everything in it whatever the
// child's end. Some benchmarks write to /tmp by name instead ("tvx-gamebench-",
// "tvq-cachebench-", "tvx_xml_bench_" ...); those remove their own when they
// end, so what appeared in /tmp under such a name (starting with "tvx" or
// "tvq" and holding "bench") while the child ran is removed only when it did
// not end normally. Another process making such names in /tmp at the same
// moment is the one case this could mistake. Main thread only.
#pragma once

#include <set>
#include <string>
#include <vector>

namespace TarvexBench {

class BenchLeftBehind {
public:
    // Makes the child's folder (under $TMPDIR, or /tmp) and notes /tmp.
    BenchLeftBehind();
    // Cleans as a child that did not end normally, unless Clean ran.
    ~BenchLeftBehind();
    BenchLeftBehind(const BenchLeftBehind&) = delete;
    BenchLeftBehind& operator=(const BenchLeftBehind&) = delete;

    // The child's $TMPDIR; empty when it could not be made.
    const std::string& Folder() const { return folder; }
    // Removes the folder and, unless the child `endedNormally`, what it left
    // in /tmp; returns those paths of /tmp. Once: later calls do nothing.
    std::vector<std::string> Clean(bool endedNormally);

private:
    static std::set<std::string> BenchNamesInTmp();

    std::string folder;
    std::set<std::string> before;  // BenchNamesInTmp as the child started
    bool cleaned = false;
};

}  // namespace TarvexBench
