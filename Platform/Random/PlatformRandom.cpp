#include "Platform/Random/PlatformRandom.h"

namespace Tarvex {
namespace Platform {

std::atomic<uint32_t> PlatformRandom::iState{1};

namespace {

// Park and Miller's minimal standard generator (multiplier 48271): a full
// period over 1 .. 2^31 - 2.
inline uint32_t Step(uint32_t s) { return uint32_t((uint64_t(s) * 48271u) % 0x7FFFFFFFu); }

}  // namespace

int32_t PlatformRandom::Next() {
    uint32_t s = iState.load(std::memory_order_relaxed);
    uint32_t n;
    do {
        n = Step(s);
    } while (!iState.compare_exchange_weak(s, n, std::memory_order_relaxed));
    return int32_t(n);
}

void PlatformRandom::SetSeed(uint32_t seed) {
    seed %= 0x7FFFFFFFu;
    iState.store(seed ? seed : 1u, std::memory_order_relaxed);
}

}  // namespace Platform
}  // namespace Tarvex
