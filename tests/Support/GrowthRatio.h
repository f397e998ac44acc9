// GrowthRatio: how the cost of a piece of work grows with its input, measured
// in one run: the best of a few timings at size n and at size 4n, divided. A
// linear (or n log n) loader stays near 4; a quadratic one goes to 16. Tests
// assert the ratio, never a time, so a loaded machine only adds noise; a
// ratio above 6 is measured twice more and the least one kept.
//
// Work on the calling thread is timed by the processor time that thread used
// (ThreadStopwatch), not by the clock on the wall: on a machine busy with
// other processes, a run the scheduler pauses for a few milliseconds would
// otherwise count them, and one such pause in every turn of the smaller size
// was enough to break a bound. Work handed to other threads is timed by the
// caller, who knows which clock covers it.
//
// Both sizes are timed on memory the process already has: while measuring,
// malloc keeps what is freed (neither trimmed nor handed back block by block),
// and each size runs once untimed first. Otherwise only the larger input pays
// first-touch page faults for its fresh blocks, run after run, which on a busy
// machine costs more than the work itself and reads as growth that is not
// there.
#pragma once

#include <malloc.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "EngineCore/LowLevel/Core/HeapSettings.h"
#include "tests/Support/ThreadStopwatch.h"

namespace Tarvex {
namespace Testing {

// Keeps freed memory in the process for its lifetime, then restores the
// engine's own heap settings (HeapSettings), which later tests run with (a
// sanitizer's allocator ignores both).
class FreedMemoryKept {
public:
    FreedMemoryKept() {
        mallopt(M_TRIM_THRESHOLD, 1 << 30);
        mallopt(M_MMAP_THRESHOLD, 32 << 20);
    }
    ~FreedMemoryKept() {
        EngineCore::HeapSettings::Apply();
        malloc_trim(0);
    }
    FreedMemoryKept(const FreedMemoryKept&) = delete;
    FreedMemoryKept& operator=(const FreedMemoryKept&) = delete;
};

// Pushes what the caller last touched out of the processor's caches. A `work`
// whose input is built just before its clock starts calls it in between when
// the smaller input would still sit in a cache the larger one overflows: both
// sizes then meet their input in memory, as a real caller does.
inline void EvictCaches() {
    static std::vector<unsigned char> other(64u << 20, 1);
    for (size_t i = 0; i < other.size(); i += 64) ++other[i];
}

// `work(n)` does the whole job for an input of size n (building the input
// outside the timed part is the caller's business: `work` returns the seconds
// it timed itself, with a ThreadStopwatch when the timed part runs on this
// thread, or a negative value to have the call timed here by this thread's
// processor time).
inline double GrowthRatio(const std::function<double(size_t)>& work, size_t n, int rounds = 3) {
    const FreedMemoryKept kept;
    auto timed = [&](size_t size) {
        const ThreadStopwatch stopwatch;
        double seconds = work(size);
        if (seconds < 0) seconds = stopwatch.Seconds();
        return std::max(seconds, 1e-6);
    };
    timed(4 * n);  // untimed: maps the larger input's memory once
    timed(n);
    // The sizes take turns, so that neither meets a heap laid out by the other only.
    auto measure = [&] {
        double large = 1e30, small = 1e30;
        for (int i = 0; i < rounds; ++i) {
            large = std::min(large, timed(4 * n));
            small = std::min(small, timed(n));
        }
        return large / small;
    };
    double ratio = measure();
    // A machine busy with other work can slow the runs of one size only: a
    // ratio that looks worse than linear is measured again before it counts
    // (a quadratic loader stays near 16 however often it is measured).
    for (int again = 0; again < 2 && ratio > 6.0; ++again) ratio = std::min(ratio, measure());
    return ratio;
}

}  // namespace Testing
}  // namespace Tarvex
