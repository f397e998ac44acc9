/*
 * Checks that a timer's elapsed time, in seconds, stays frozen between Update calls, while the
 * static tick count reads a running clock in nanoseconds. Sleeps give the lower bounds; the upper
 * bounds are loose so that a busy machine does not fail them. The last test runs separate timers
 * on four threads at once.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "EngineCore/LowLevel/Core/Thread.h"
#include "EngineCore/LowLevel/Core/Timer.h"

using namespace Tarvex::EngineCore;

TEST(Timer, ElapsedChangesOnlyAtUpdate) {
    Timer timer;
    EXPECT_TRUE(Timer::IsCalibrated());
    EXPECT_EQ(timer.GetElapsed(), 0.0f);
    Thread::Sleep(5);
    EXPECT_EQ(timer.GetElapsed(), 0.0f);  // no Update yet

    timer.Update();
    const float first = timer.GetElapsed();
    EXPECT_GE(first, 0.005f * 0.999f);
    EXPECT_LT(first, 2.0f);
    EXPECT_EQ(timer.GetElapsed(), first);

    timer.Update();
    EXPECT_GE(timer.GetElapsed(), first);  // monotonic

    timer.Reset();
    EXPECT_EQ(timer.GetElapsed(), 0.0f);
    timer.Update();
    EXPECT_LT(timer.GetElapsed(), first + 2.0f);
}

TEST(Timer, TickCountIsNanosecondsOfTheMonotonicClock) {
    const uint64_t before = Timer::GetTickCount();
    Thread::Sleep(2);
    const uint64_t after = Timer::GetTickCount();
    // Both counts are unsigned, so a clock that stepped back would wrap to a huge difference and
    // fail the upper bound below.
    EXPECT_GE(after - before, 2000000u);
    EXPECT_LT(after - before, 2000000000u);
}

TEST(TimerThreaded, TimersOnSeveralThreads) {
    std::vector<std::thread> threads;
    // The -1 marks a slot that no thread has written; it would fail the check for e >= 0.
    std::vector<float> elapsed(4, -1.0f);
    for (size_t t = 0; t < elapsed.size(); ++t) {
        threads.emplace_back([&elapsed, t] {
            Timer timer;
            for (int i = 0; i < 1000; ++i) timer.Update();
            elapsed[t] = timer.GetElapsed();
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (float e : elapsed) {
        EXPECT_GE(e, 0.0f);
        EXPECT_LT(e, 5.0f);
    }
}
