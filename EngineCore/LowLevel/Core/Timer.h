// Timer: a stopwatch of seconds since its last Reset.
//
// Ticks are nanoseconds of CLOCK_MONOTONIC, so the tick-to-second factor is a
// constant and no timebase has to be queried or shared between threads. The
// elapsed value is a 32-bit float: its resolution coarsens as the measured span
// grows. It changes only at Update; a new or reset timer reads 0.
// Any thread may use its own timers; a timer itself is not shared.
#pragma once

#include <time.h>

#include <atomic>
#include <cstdint>

namespace Tarvex {
namespace EngineCore {

class Timer {
public:
    Timer() {
        if (!bProcessorCalibrated.load(std::memory_order_relaxed)) Calibrate();
        Reset();
    }

    // Marks the process-wide tick source as ready; the monotonic clock needs
    // nothing more.
    static void Calibrate() { bProcessorCalibrated.store(true, std::memory_order_relaxed); }
    static bool IsCalibrated() { return bProcessorCalibrated.load(std::memory_order_relaxed); }

    // Starts measuring from now; elapsed reads 0 until the next Update.
    void Reset() {
        iStart = GetTickCount();
        fElapsed = 0.0f;
    }
    // Recomputes the seconds from the last Reset to now.
    void Update() { fElapsed = static_cast<float>(GetTickCount() - iStart) * kSecondsPerTick; }
    // Seconds from the last Reset to the last Update.
    float GetElapsed() const { return fElapsed; }

    // The monotonic tick counter, in nanoseconds.
    static uint64_t GetTickCount() {
        timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        return static_cast<uint64_t>(now.tv_sec) * 1000000000u + static_cast<uint64_t>(now.tv_nsec);
    }

    static constexpr float kSecondsPerTick = 1e-9f;

private:
    float fElapsed;
    uint64_t iStart;
    static std::atomic<bool> bProcessorCalibrated;
};

}  // namespace EngineCore
}  // namespace Tarvex
