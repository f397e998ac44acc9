// LogLimiter: holds back repeats of one kind of log line, so that a peer, a
// file or a script that provokes the same warning a million times costs a
// line a second, not a million lines.
//
// Each kind of line has its own limiter (a function-local static at the call
// site, or a member). At most one line goes out per interval (one second by
// default); the line that goes out ends with the number of lines of its kind
// held back since the previous one. Lock-free, any thread: two threads that
// race for the same interval let one line out between them.
#pragma once

#include <atomic>
#include <cstdint>

#include "EngineCore/LowLevel/Core/Log.h"

namespace Tarvex {
namespace EngineCore {

class LogLimiter {
public:
    // Nanoseconds on a clock that never goes back.
    using TickSource = uint64_t (*)();
    static constexpr uint64_t kSecond = 1000000000ull;

    constexpr explicit LogLimiter(uint64_t intervalTicks = kSecond) : iInterval(intervalTicks) {}
    LogLimiter(const LogLimiter&) = delete;
    LogLimiter& operator=(const LogLimiter&) = delete;

    // True when a line may go out now; `held` then receives how many were held
    // back since the last one that went out. False counts this one as held.
    bool Allow(uint32_t& held);
    // Lines held back since the last one that went out.
    uint32_t GetHeld() const;
    // Back to no line yet and none held: the next line goes out.
    void Reset();

    // Log::WarningF through the limiter: the text, followed by
    // " (N more like this not shown)" when lines were held back.
    void WarningF(int32_t category, const char* format, ...) TVX_PRINTF_LIKE(3, 4);

    // The clock of every limiter; null restores the monotonic clock. For tests.
    // Every limiter then starts afresh, as after Reset: the ticks it kept are
    // of the other clock, and what an earlier test held back is not this one's.
    static void SetTickSource(TickSource source);

private:
    // Resets the limiter when the clock changed since it last ran.
    void FollowClock();

    const uint64_t iInterval;
    std::atomic<uint64_t> iLastTick{0};  // 0: no line yet
    std::atomic<uint32_t> iHeld{0};
    std::atomic<uint32_t> iClock{0};  // the clock change it last ran after
};

}  // namespace EngineCore
}  // namespace Tarvex
