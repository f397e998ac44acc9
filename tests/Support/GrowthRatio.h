// GrowthRatio: how the cost of a piece of work grows with its input, measured
// in one run: the best of a few timings at size n and at size 4n, divided. A
// linear (or n log n) loader stays near 4; a quadratic one goes to 16. Tests
// assert the ratio, never a time, so a loaded machine only adds noise; a
// ratio above 6 is measured twice more and the least one kept.
#pragma once

#include <algorithm>
#include <chrono>
#include <functional>

namespace Tarvex {
namespace Testing {

// `work(n)` does the whole job for an input of size n (building the input
// outside the timed part is the caller's business: `work` returns the seconds
// it timed itself, or a negative value to have the call timed here).
inline double GrowthRatio(const std::function<double(size_t)>& work, size_t n, int rounds = 3) {
    auto best = [&](size_t size) {
        double fastest = 1e30;
        for (int i = 0; i < rounds; ++i) {
            const auto start = std::chrono::steady_clock::now();
            double seconds = work(size);
            if (seconds < 0) seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            fastest = std::min(fastest, seconds);
        }
        return std::max(fastest, 1e-6);
    };
    double ratio = best(4 * n) / best(n);
    // A machine busy with other work can slow the runs of one size only: a
    // ratio that looks worse than linear is measured again before it counts
    // (a quadratic loader stays near 16 however often it is measured).
    for (int again = 0; again < 2 && ratio > 6.0; ++again) ratio = std::min(ratio, best(4 * n) / best(n));
    return ratio;
}

}  // namespace Testing
}  // namespace Tarvex
