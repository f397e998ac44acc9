#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <thread>
#include <vector>

#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Core/Thread.h"
#include "EngineCore/LowLevel/Core/Timer.h"

using namespace Tarvex::EngineCore;

namespace {

// Generous bound for waits that normally end within a millisecond.
constexpr uint32_t kWaitBound = 5000;

// Runs until released through its gate, or until a stop is requested when it
// honours stop requests.
class GatedWorker : public Thread {
public:
    explicit GatedWorker(bool honourStop = false) : bHonourStop(honourStop) {}
    ~GatedWorker() override { StopAndWait(kWaitBound); }

    void Open() { bGate.store(true); }
    int32_t RunCount() const { return iRuns.load(); }
    bool Entered() const { return bEntered.load(); }

protected:
    int32_t Run() override {
        bEntered.store(true);
        iRuns.fetch_add(1);
        while (!bGate.load() && !(bHonourStop && IsStopRequested())) Sleep(1);
        return 7;
    }

private:
    const bool bHonourStop;
    std::atomic<bool> bGate{false};
    std::atomic<bool> bEntered{false};
    std::atomic<int32_t> iRuns{0};
};

// Returns as soon as it runs.
class QuickWorker : public Thread {
public:
    ~QuickWorker() override { WaitUntilStopped(kWaitBound); }
    std::atomic<int32_t> iRuns{0};

protected:
    int32_t Run() override {
        iRuns.fetch_add(1);
        return 0;
    }
};

// Runs until stopped and, unlike the workers above, does not stop itself in its
// destructor.
class CarelessWorker : public Thread {
public:
    std::atomic<bool> bEntered{false};

protected:
    int32_t Run() override {
        bEntered.store(true);
        while (!IsStopRequested()) Sleep(1);
        return 0;
    }
};

}  // namespace

TEST(ThreadThreaded, RunningFromStartUntilRunReturns) {
    GatedWorker worker;
    EXPECT_FALSE(worker.IsRunning());
    EXPECT_TRUE(worker.Start());  // Run cannot finish before the gate opens
    EXPECT_TRUE(worker.IsRunning());
    while (!worker.Entered()) Thread::Sleep(0);
    EXPECT_FALSE(worker.WaitUntilStopped(0));
    EXPECT_TRUE(worker.IsRunning());

    worker.Open();
    EXPECT_TRUE(worker.WaitUntilStopped(kWaitBound));
    EXPECT_FALSE(worker.IsRunning());
    EXPECT_EQ(worker.RunCount(), 1);
}

TEST(ThreadThreaded, WorkerCanBeRestartedAfterRunReturns) {
    QuickWorker worker;
    for (int32_t round = 1; round <= 3; ++round) {
        worker.Start();  // may already report false: Run is that quick
        ASSERT_TRUE(worker.WaitUntilStopped(kWaitBound));
        EXPECT_EQ(worker.iRuns.load(), round);
    }
}

TEST(ThreadThreaded, StopRequestEndsRunAndStartClearsIt) {
    GatedWorker worker(/*honourStop=*/true);
    ASSERT_TRUE(worker.Start());
    EXPECT_FALSE(worker.IsStopRequested());
    EXPECT_TRUE(worker.StopAndWait(kWaitBound));
    EXPECT_TRUE(worker.IsStopRequested());
    EXPECT_FALSE(worker.IsRunning());

    // A restart must not see the old request, or it would end at once.
    ASSERT_TRUE(worker.Start());
    EXPECT_FALSE(worker.IsStopRequested());
    while (!worker.Entered() || worker.RunCount() < 2) Thread::Sleep(0);
    EXPECT_TRUE(worker.IsRunning());
    EXPECT_TRUE(worker.StopAndWait(kWaitBound));
    EXPECT_EQ(worker.RunCount(), 2);
}

TEST(ThreadThreaded, WaitGivesUpAfterItsBound) {
    GatedWorker worker;  // ignores stop requests until its gate opens
    ASSERT_TRUE(worker.Start());
    Timer timer;
    EXPECT_FALSE(worker.StopAndWait(15));
    timer.Update();
    EXPECT_GE(timer.GetElapsed(), 0.015f);
    EXPECT_TRUE(worker.IsRunning());
    worker.Open();
    EXPECT_TRUE(worker.WaitUntilStopped(kWaitBound));
}

TEST(ThreadThreaded, ManyWorkersAtOnce) {
    std::vector<QuickWorker> workers(16);
    for (QuickWorker& worker : workers) worker.Start();
    for (QuickWorker& worker : workers) {
        EXPECT_TRUE(worker.WaitUntilStopped(kWaitBound));
        EXPECT_EQ(worker.iRuns.load(), 1);
    }
}

// SIGPROF (LuaJIT's profiler, process-wide) is kept off the workers, and the
// thread that started one keeps its own mask.
TEST(ThreadThreaded, WorkerRunsWithTheProfilerSignalBlocked) {
    class MaskWorker : public Thread {
    public:
        ~MaskWorker() override { WaitUntilStopped(kWaitBound); }
        std::atomic<int> iBlocked{-1};

    protected:
        int32_t Run() override {
            sigset_t mask;
            pthread_sigmask(SIG_BLOCK, nullptr, &mask);
            iBlocked.store(sigismember(&mask, SIGPROF));
            return 0;
        }
    } worker;
    worker.Start();  // may already report false: Run is that quick
    ASSERT_TRUE(worker.WaitUntilStopped(kWaitBound));
    EXPECT_EQ(worker.iBlocked.load(), 1);
    sigset_t mine;
    pthread_sigmask(SIG_BLOCK, nullptr, &mine);
    EXPECT_EQ(sigismember(&mine, SIGPROF), 0);
}

TEST(Thread, RefusedCreationLeavesTheThreadStopped) {
    QuickWorker worker;
    Thread::SetFailCreateForTesting(true);
    const bool started = worker.Start();
    Thread::SetFailCreateForTesting(false);
    EXPECT_FALSE(started);
    EXPECT_FALSE(worker.IsRunning());
    EXPECT_TRUE(worker.WaitUntilStopped(0));
    EXPECT_EQ(worker.iRuns.load(), 0);
}

TEST(Thread, SleepLastsAtLeastItsDuration) {
    struct Case {
        void (*sleep)();
        float seconds;
    } cases[] = {
        {[] { Thread::Sleep(10); }, 0.010f},
        {[] { Thread::SleepMicroseconds(3000); }, 0.003f},
        {[] { Thread::Sleep(0); }, 0.0f},
    };
    for (const Case& c : cases) {
        Timer timer;
        c.sleep();
        timer.Update();
        EXPECT_GE(timer.GetElapsed(), c.seconds * 0.999f);
        EXPECT_LT(timer.GetElapsed(), c.seconds + 2.0f);
    }
}

#ifndef NDEBUG
TEST(ThreadDeathTest, DestroyingARunningThreadIsCaught) {
    // The subclass part is gone by the time ~Thread runs, so going on would let
    // Run use freed members: debug builds stop at once.
    EXPECT_DEATH(
        {
            CarelessWorker* worker = TVX_NEW(CarelessWorker, kMemTagDefault);
            worker->Start();
            while (!worker->bEntered.load()) Thread::Sleep(0);
            TVX_DELETE(worker);
        },
        "stop it and wait first");
}
#endif

TEST(ThreadThreaded, StoppedThreadIsDestroyedSafely) {
    const int64_t liveBefore = Memory::GetAllocCount();
    CarelessWorker* worker = TVX_NEW(CarelessWorker, kMemTagDefault);
    ASSERT_NE(worker, nullptr);
    ASSERT_TRUE(worker->Start());
    // The owner's protocol: request, wait until not running, then destroy.
    ASSERT_TRUE(worker->StopAndWait(kWaitBound));
    TVX_DELETE(worker);
    EXPECT_EQ(Memory::GetAllocCount(), liveBefore);
}
