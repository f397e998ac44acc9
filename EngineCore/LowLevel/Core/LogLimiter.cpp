/*
 * Lets a log line through when a compare-and-swap on the tick of the last one succeeds, and adds
 * refused lines to a count that the next granted line takes with it. The clock and its change
 * counter are shared by the whole process, while tick, count and last seen change belong to a
 * limiter. A limiter compares the counters when it is next used, so a clock change needs no list
 * of limiters.
 */
#include "EngineCore/LowLevel/Core/LogLimiter.h"

#include <cstdarg>
#include <cstdio>

#include "EngineCore/LowLevel/Core/Timer.h"

namespace Tarvex {
namespace EngineCore {

namespace {

std::atomic<LogLimiter::TickSource> pLimiterTicks{nullptr};
// How many times the clock was changed.
std::atomic<uint32_t> iClockChanges{0};

uint64_t LimiterNow() {
    const LogLimiter::TickSource source = pLimiterTicks.load(std::memory_order_acquire);
    const uint64_t now = source ? source() : Timer::GetTickCount();
    // A replacement clock may start at 0; stored as it is, that tick would make the next line
    // count as the first again.
    return now ? now : 1;  // 0 means "no line yet"
}

}  // namespace

void LogLimiter::SetTickSource(TickSource source) {
    // The source is published before the counter, so a thread that sees the new count also sees
    // the new clock.
    pLimiterTicks.store(source, std::memory_order_release);
    iClockChanges.fetch_add(1, std::memory_order_acq_rel);
}

void LogLimiter::FollowClock() {
    uint32_t seen = iClock.load(std::memory_order_acquire);
    const uint32_t changes = iClockChanges.load(std::memory_order_acquire);
    // One caller resets it; the others go on with the reset state.
    if (seen != changes && iClock.compare_exchange_strong(seen, changes, std::memory_order_acq_rel)) {
        iLastTick.store(0, std::memory_order_release);
        iHeld.store(0, std::memory_order_relaxed);
    }
}

uint32_t LogLimiter::GetHeld() const {
    if (iClock.load(std::memory_order_acquire) != iClockChanges.load(std::memory_order_acquire)) return 0;
    return iHeld.load(std::memory_order_relaxed);
}

bool LogLimiter::Allow(uint32_t& held) {
    FollowClock();
    const uint64_t now = LimiterNow();
    uint64_t last = iLastTick.load(std::memory_order_acquire);
    if (last != 0 && now - last < iInterval) {
        iHeld.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    // One racer wins the interval; the others count as held.
    if (!iLastTick.compare_exchange_strong(last, now, std::memory_order_acq_rel)) {
        iHeld.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    // One exchange reads and clears, so a line refused meanwhile lands in this count or the next
    // and is not lost.
    held = iHeld.exchange(0, std::memory_order_relaxed);
    return true;
}

void LogLimiter::Reset() {
    iClock.store(iClockChanges.load(std::memory_order_acquire), std::memory_order_release);
    iLastTick.store(0, std::memory_order_release);
    iHeld.store(0, std::memory_order_relaxed);
}

void LogLimiter::WarningF(int32_t category, const char* format, ...) {
    uint32_t held = 0;
    if (!Allow(held)) return;
    char text[Log::kFormatBufferSize];
    va_list args;
    va_start(args, format);
    if (std::vsnprintf(text, sizeof text, format ? format : "", args) < 0) text[0] = '\0';
    va_end(args);
    if (held == 0)
        Log::WarningF(category, "%s", text);
    else
        Log::WarningF(category, "%s (%u more like this not shown)", text, unsigned(held));
}

}  // namespace EngineCore
}  // namespace Tarvex
