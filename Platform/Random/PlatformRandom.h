// PlatformRandom: the engine's own source of pseudo-random whole numbers in
// 0 .. 2^31 - 1, in place of the C library's shared `rand`, which drivers may
// draw from too. Seeded 1 at start, as `rand` is; tests set the seed.
// The state is one atomic word: safe from any thread, one sequence for all.
#pragma once

#include <atomic>
#include <cstdint>

namespace Tarvex {
namespace Platform {

class PlatformRandom {
public:
    static constexpr int32_t kMax = 0x7FFFFFFF;
    // The next number of the sequence (never above kMax).
    static int32_t Next();
    // Restarts the sequence; a seed of 0 counts as 1.
    static void SetSeed(uint32_t seed);

private:
    static std::atomic<uint32_t> iState;
};

}  // namespace Platform
}  // namespace Tarvex
