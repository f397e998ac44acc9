#include <gtest/gtest.h>

#include <atomic>

#include "EngineCore/LowLevel/Core/ThreadedStart.h"

using namespace Tarvex::EngineCore;

namespace {

// Counts its starts and where they ran.
class CountingStart : public ThreadedStart {
public:
    ~CountingStart() override { Wait(); }
    bool Start() { return Begin(); }
    int iStarts = 0, iOnWorker = 0;  // read after Wait

protected:
    void StartOnce(bool onWorker) override {
        ++iStarts;
        if (onWorker) ++iOnWorker;
    }
};

// A start runs exactly once, on a worker when one can be made and on the
// caller otherwise; a worker that finishes before Thread::Start returns must
// not make the caller run it a second time (the start of a driver twice).
TEST(ThreadedStartTest, ThreadedStartRunsOnceOnAWorkerOrOnTheCaller) {
    for (const bool worker : {true, false}) {
        SCOPED_TRACE(worker ? "worker" : "no worker");
        Thread::SetFailCreateForTesting(!worker);
        CountingStart start;
        constexpr int kRounds = 200;  // a trivial start often ends before Start returns
        for (int i = 0; i < kRounds; ++i) {
            ASSERT_TRUE(start.Start());
            EXPECT_FALSE(start.Start()) << "a second start while one is pending";
            start.Wait();
            EXPECT_FALSE(start.IsPending());
        }
        Thread::SetFailCreateForTesting(false);
        EXPECT_EQ(start.iStarts, kRounds);
        EXPECT_EQ(start.iOnWorker, worker ? kRounds : 0);
    }
}

TEST(ThreadedStartTest, ThreadedIsDoneTakesTheStartOnceItIsOver) {
    CountingStart start;
    EXPECT_FALSE(start.IsDone()) << "nothing pending";
    ASSERT_TRUE(start.Start());
    while (!start.IsDone()) Thread::SleepMicroseconds(100);
    EXPECT_FALSE(start.IsPending());
    EXPECT_FALSE(start.IsDone());
    EXPECT_EQ(start.iStarts, 1);
}

}  // namespace
