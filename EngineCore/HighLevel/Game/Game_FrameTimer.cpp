// Game: the frame timer. Its arithmetic is in 32-bit floats throughout, so a
// frame that slept counts exactly the minimum frame time.
#include <cmath>

#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Thread.h"
#include "EngineCore/LowLevel/Core/Timer.h"

namespace Tarvex {
namespace EngineCore {

namespace {

// The running extremes start at the largest finite float and at the smallest
// positive normal one, so a sample at or below that never becomes the maximum.
constexpr float kNoMinimum = 3.4028235e38f;
constexpr float kNoMaximum = 1.1754944e-38f;
constexpr uint32_t kNoPosition = 0xFFFFFFFFu;

}  // namespace

void Game::SetFrameClock(TickSource ticks, Sleeper sleeper) {
    pTickSource = ticks;
    pSleeper = sleeper;
    ResetFrameTimer();
}

uint64_t Game::ReadTicks() const { return pTickSource ? pTickSource() : Timer::GetTickCount(); }

void Game::ResetFrameTimer() { iFrameTimerStart = ReadTicks(); }

void Game::UpdateFrameTimer() {
    const uint64_t now = ReadTicks();
    const float elapsed = static_cast<float>(now - iFrameTimerStart) * Timer::kSecondsPerTick;
    fLastFrameTime = elapsed;

    const float minimum = fMinFrameTime;
    if (elapsed < minimum) {
        // Whole milliseconds, never more than the cap: the limits are finite
        // (the setters see to it), yet their difference may still be huge.
        const float rest = (minimum - elapsed) * 1000.0f;
        uint32_t milliseconds = 0;
        if (rest >= float(kMaxFrameSleepMilliseconds))
            milliseconds = kMaxFrameSleepMilliseconds;
        else if (rest > 0.0f)
            milliseconds = static_cast<uint32_t>(rest);
        // Less than a millisecond short sleeps not at all: a zero-length
        // sleep still gives the core away, and on a machine whose cores the
        // GL driver's raster threads keep busy the frame then waits a whole
        // scheduler slice (milliseconds) to run again.
        if (milliseconds > 0) {
            if (pSleeper)
                pSleeper(milliseconds);
            else
                Thread::Sleep(milliseconds);
        }
    }

    float clamped = elapsed < fMaxFrameTime ? elapsed : fMaxFrameTime;
    if (clamped < minimum) clamped = minimum;
    fLastFrameTime = clamped;
    fTotalFrameTime += clamped;
    // Restarted after the sleep: the sleep belongs to no frame.
    iFrameTimerStart = ReadTicks();

    Queue<float, kMemTagDefault>& ring = oFrameTimeSamples;
    if (ring.GetCapacity() == 0) {
        fAverageFrameTime = clamped;
        return;
    }
    if (ring.IsFull()) ring.Pop();
    ring.Push(clamped);

    // The first smallest and the first largest samples are left out.
    const uint32_t count = ring.GetCount();
    float low = kNoMinimum, high = kNoMaximum;
    uint32_t lowAt = kNoPosition, highAt = kNoPosition;
    for (uint32_t i = 0; i < count; ++i) {
        const float sample = ring[i];
        if (sample < low) {
            low = sample;
            lowAt = i;
        }
        if (sample > high) {
            high = sample;
            highAt = i;
        }
    }
    float sum = 0.0f;
    uint32_t kept = 0;
    for (uint32_t i = 0; i < count; ++i) {
        if (i == lowAt || i == highAt) continue;
        sum += ring[i];
        ++kept;
    }
    fAverageFrameTime = kept > 0 ? sum / float(kept) : clamped;
}

void Game::ResetAverageFrameTimeSampleQueue(uint32_t count) {
    if (count < kMinSampleCount) count = kMinSampleCount;
    if (count > kMaxSampleCount) count = kMaxSampleCount;
    oFrameTimeSamples.Clear();
    if (oFrameTimeSamples.GetCapacity() == count) return;
    // On failure the ring keeps no storage and the average follows the last frame.
    if (!oFrameTimeSamples.Init(count))
        Log::Warning(Log::kGame, "Game : could not allocate the frame time samples");
}

// Scripts set the limits. A limit that is not a number, or a minimum beyond
// what one frame may sleep, would stall the main thread or poison every time
// step: refused, the old limit stays.
void Game::SetMinFrameTime(float seconds) {
    if (!std::isfinite(seconds) || seconds > float(kMaxFrameSleepMilliseconds) / 1000.0f) {
        Log::WarningF(Log::kGame, "Game : minimum frame time %g refused", double(seconds));
        return;
    }
    fMinFrameTime = seconds;
}

void Game::SetMaxFrameTime(float seconds) {
    if (!std::isfinite(seconds)) {
        Log::WarningF(Log::kGame, "Game : maximum frame time %g refused", double(seconds));
        return;
    }
    fMaxFrameTime = seconds;
}

}  // namespace EngineCore
}  // namespace Tarvex
