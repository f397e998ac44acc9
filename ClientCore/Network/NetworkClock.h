// NetworkClock: the one tick source of every network timer (idle limits,
// back-offs, keep-alives, proxy waits).
//
// It reads Timer::GetTickCount (monotonic nanoseconds) unless a test has put its
// own tick function in, so tests advance time instead of sleeping. The source is
// an atomic function pointer: any thread may read the clock while another sets
// it. Elapsed times come back as Timer's 32-bit float seconds.
#pragma once

#include <atomic>
#include <cstdint>

namespace Tarvex {
namespace ClientCore {

class NetworkClock {
public:
    // Returns nanoseconds on a clock that never goes back.
    using TickFunction = uint64_t (*)();

    // Puts a tick source in; null restores Timer::GetTickCount.
    static void SetTickFunction(TickFunction function);

    static uint64_t GetTickCount() {
        const TickFunction f = pTickFunction.load(std::memory_order_acquire);
        return f ? f() : DefaultTickCount();
    }
    // Seconds from `startTick` to now; 0 when the source went back.
    static float GetSecondsSince(uint64_t startTick) {
        const uint64_t now = GetTickCount();
        return now > startTick ? static_cast<float>(now - startTick) * 1e-9f : 0.0f;
    }

private:
    NetworkClock() = delete;
    static uint64_t DefaultTickCount();
    static std::atomic<TickFunction> pTickFunction;
};

}  // namespace ClientCore
}  // namespace Tarvex
