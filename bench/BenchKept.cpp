#include "bench/BenchKept.h"

#include <vector>

namespace TarvexBench {

namespace {

std::vector<void (*)()>& Releases() {
    static std::vector<void (*)()> releases;
    return releases;
}

}  // namespace

int BenchKept::ReleaseAll() {
    // Swapped out first: a release that holds another fixture registers it anew.
    std::vector<void (*)()> releases;
    releases.swap(Releases());
    for (void (*release)() : releases) release();
    return int(releases.size());
}

void BenchKept::Hold(void (*release)()) { Releases().push_back(release); }

}  // namespace TarvexBench
