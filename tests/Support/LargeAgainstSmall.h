// LargeAgainstSmall: a time a large input takes held against the time a small
// one takes, as the frame tests of large documents hold them: the large within
// `ratio` times the small plus `allowance` seconds, the step a frame may give
// a large input's work beyond what the small input's takes (about 20 ms). A
// ratio alone flaked: under the address sanitizer, on a machine running
// other tests, a small input's wait of 1 ms against a large one's 5-13 ms
// (one frame's step, which both take) read 5-13 where the work that waits
// for the whole input read 16-60.
//
// A turn that misses is measured again, up to three turns, and the turn that
// came closest kept: a loaded machine slows one side of a turn, not the same
// side of every turn.
#pragma once

#include <cstddef>
#include <functional>
#include <limits>

namespace Tarvex {
namespace Testing {

struct SmallAndLarge {
    double small = 0;  // seconds
    double large = 0;  // seconds

    // Whether the large is within `ratio` times the small plus `allowance`.
    bool Within(double ratio, double allowance) const { return large < ratio * small + allowance; }
};

// Runs `turn` (which measures the small input, then the large) until a turn
// is within the bound, at most three times; the turn that came closest.
inline SmallAndLarge LargeAgainstSmall(const std::function<SmallAndLarge()>& turn, double ratio,
                                       double allowance) {
    SmallAndLarge best;
    double bestExcess = std::numeric_limits<double>::infinity();
    for (int i = 0; i < 3; ++i) {
        const SmallAndLarge measured = turn();
        const double excess = measured.large - (ratio * measured.small + allowance);
        if (excess < bestExcess) {
            bestExcess = excess;
            best = measured;
        }
        if (measured.Within(ratio, allowance)) break;
    }
    return best;
}

// The frame tests' turn: `apply(count, &slowestFrame, &total)` takes up a
// document of `count` servers; the small document's whole apply is held
// against the large one's slowest frame.
template <typename Apply>
SmallAndLarge LargeFrameAgainstSmallWhole(const Apply& apply, size_t smallCount, size_t largeCount, double ratio,
                                          double allowance) {
    return LargeAgainstSmall(
        [&] {
            double smallSlowest = 0, largeTotal = 0;
            SmallAndLarge turn;
            apply(smallCount, &smallSlowest, &turn.small);
            apply(largeCount, &turn.large, &largeTotal);
            return turn;
        },
        ratio, allowance);
}

}  // namespace Testing
}  // namespace Tarvex
