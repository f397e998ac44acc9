/*
 * Checks that Thread::Mutex admits one holder at a time, first on a single thread, then against a
 * second thread, and finally under contention from several threads mixing Lock and TryLock.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "EngineCore/LowLevel/Core/Thread.h"

using namespace Tarvex::EngineCore;

TEST(Mutex, TryLockTakesAFreeMutexOnly) {
    Thread::Mutex mutex;
    ASSERT_TRUE(mutex.TryLock());
    // Not recursive: even the holder cannot take it twice.
    EXPECT_FALSE(mutex.TryLock());
    mutex.Unlock();
    mutex.Lock();
    EXPECT_FALSE(mutex.TryLock());
    mutex.Unlock();
    EXPECT_TRUE(mutex.TryLock());
    mutex.Unlock();
}

TEST(MutexThreaded, TryLockFailsAtOnceWhileAnotherThreadHoldsIt) {
    Thread::Mutex mutex;
    mutex.Lock();
    bool takenWhileHeld = true;
    // Starting from true means only a refused TryLock can pass, and join makes the plain bool
    // readable here without a race.
    std::thread([&] { takenWhileHeld = mutex.TryLock(); }).join();
    EXPECT_FALSE(takenWhileHeld);
    mutex.Unlock();

    bool takenWhenFree = false;
    std::thread([&] {
        takenWhenFree = mutex.TryLock();
        if (takenWhenFree) mutex.Unlock();
    }).join();
    EXPECT_TRUE(takenWhenFree);
}

TEST(MutexThreaded, LockExcludesOtherThreads) {
    Thread::Mutex mutex;
    int64_t counter = 0;  // deliberately plain: the mutex alone guards it
    constexpr int kThreads = 4;
    constexpr int kRounds = 5000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i) {
                // Even rounds block in Lock and odd rounds spin on TryLock, so both ways in
                // compete for the same mutex.
                if (i % 2 == 0) {
                    mutex.Lock();
                } else {
                    while (!mutex.TryLock()) std::this_thread::yield();
                }
                ++counter;
                mutex.Unlock();
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    // A lost increment would leave the total below 4 * 5000 = 20000.
    EXPECT_EQ(counter, int64_t(kThreads) * kRounds);
}
