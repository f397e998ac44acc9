// BenchKept: what a benchmark builds once and shares between its runs (a
// saved scene's bytes, a grid, a generated file), held for one benchmark run
// at most. The binary's passes call ReleaseAll when each run ends, so that no
// fixture stays in the heap under the benchmarks that run after it, in
// whatever order, pinning it and spreading their allocations over its holes:
// each run measures its own work on the heap it would have alone. A run that
// needs a fixture again builds it again, untimed. Main thread only.
#pragma once

#include <memory>

namespace TarvexBench {

class BenchKept {
public:
    // The fixture of this call site (one per `make`: every lambda is a type
    // of its own), made with `make` when it is not held.
    template <class T, class Make>
    static T& Of(Make make) {
        static std::unique_ptr<T> held;
        if (!held) {
            held.reset(new T(make()));
            Hold([] { held.reset(); });
        }
        return *held;
    }
    // Releases every fixture held; how many there were.
    static int ReleaseAll();

private:
    static void Hold(void (*release)());
};

}  // namespace TarvexBench
