/*
 * Pins down how progress records link to each other and how a stop request travels between them. A
 * stop goes one level down to the child added last, or stays on the record itself when it has
 * none. Removing that child carries its stop back up, so a loop that polls its own record between
 * sub-operations still sees it. Some tests compare the engine's allocation counters before and
 * after to show that lists and texts are released, and the last one updates and stops a record
 * from two threads.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Core/ProgressData.h"
#include "EngineCore/LowLevel/Core/Thread.h"

using namespace Tarvex::EngineCore;

namespace {

// Shared by the tests and not set back to zero, so a test compares it with a value read
// beforehand.
std::atomic<int> iCallbackCalls{0};
void CountCall() { iCallbackCalls.fetch_add(1); }

// Parent and callback are left out because a reset keeps them.
void ExpectEmpty(const ProgressData& record) {
    EXPECT_EQ(record.GetProgressCurrent(), 0u);
    EXPECT_EQ(record.GetProgressTotal(), 0u);
    EXPECT_TRUE(record.GetProgressItem().IsEmpty());
    EXPECT_TRUE(record.GetProgressTitle().IsEmpty());
    EXPECT_EQ(record.GetProgressChildCount(), 0u);
    EXPECT_EQ(record.GetActiveProgressChild(), nullptr);
    EXPECT_FALSE(record.IsProgressStopped());
}

}  // namespace

TEST(ProgressData, NewRecordIsEmpty) {
    ProgressData record;
    ExpectEmpty(record);
    EXPECT_EQ(record.GetParentProgress(), nullptr);
    EXPECT_EQ(record.GetProgressCallback(), nullptr);
}

TEST(ProgressData, StopReachesTheActiveChildOnly) {
    ProgressData alone;
    alone.StopProgress();
    EXPECT_TRUE(alone.IsProgressStopped());

    ProgressData parent, first, last, grandChild;
    ASSERT_TRUE(parent.AddProgressChild(&first));
    ASSERT_TRUE(parent.AddProgressChild(&last));
    ASSERT_TRUE(last.AddProgressChild(&grandChild));
    EXPECT_EQ(first.GetParentProgress(), &parent);
    EXPECT_EQ(last.GetParentProgress(), &parent);
    EXPECT_EQ(parent.GetActiveProgressChild(), &last);

    parent.StopProgress();
    EXPECT_TRUE(last.IsProgressStopped());
    EXPECT_FALSE(parent.IsProgressStopped());
    EXPECT_FALSE(first.IsProgressStopped());
    EXPECT_FALSE(grandChild.IsProgressStopped());  // one level only
    last.RemoveProgressChild();
}

TEST(ProgressData, RemovingAChildBringsItsStopBackUp) {
    struct Case {
        const char* name;
        bool parentStopped;
        bool childStopped;
        bool expected;
    } cases[] = {
        {"stopped child", false, true, true},
        {"running child", false, false, false},
        // A stop that reached the parent before the child came must survive.
        {"stopped parent, running child", true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProgressData parent, child;
        // The same call lands on different records: here the parent has no child yet and takes the
        // stop itself, while after the add below the child takes it.
        if (c.parentStopped) parent.StopProgress();
        ASSERT_TRUE(parent.AddProgressChild(&child));
        if (c.childStopped) parent.StopProgress();
        // Removal joins the two flags instead of copying the child's: in the third row, true on
        // the parent and false on the child must leave true.
        parent.RemoveProgressChild();
        EXPECT_EQ(parent.IsProgressStopped(), c.expected);
        EXPECT_EQ(parent.GetProgressChildCount(), 0u);
        EXPECT_EQ(child.GetParentProgress(), &parent);  // removal leaves it
    }
}

TEST(ProgressData, RemovingWithoutChildrenChangesNothing) {
    for (bool stopped : {false, true}) {
        ProgressData record;
        if (stopped) record.StopProgress();
        record.RemoveProgressChild();
        EXPECT_EQ(record.IsProgressStopped(), stopped);
        EXPECT_EQ(record.GetProgressChildCount(), 0u);
    }
}

TEST(ProgressData, ResetEmptiesTheRecordButKeepsParentAndCallback) {
    // Read before the records own any text or list, so equality at the end shows that the resets
    // freed them while the records still exist.
    const int64_t sizeBefore = Memory::GetAllocSize();
    ProgressData parent, record, child1, child2;
    {
        ASSERT_TRUE(parent.AddProgressChild(&record));
        record.SetProgressCallback(&CountCall);
        record.SetProgressTitle("Building packfile");
        record.SetProgressItem("Resources/Models/a.mdo");
        record.SetProgressTotal(12);
        record.SetProgressCurrent(5);
        ASSERT_TRUE(record.AddProgressChild(&child1));
        ASSERT_TRUE(record.AddProgressChild(&child2));
        // Takes child2 off, which leaves child1 as the last in the list; its stop is then set
        // directly and goes up with the next removal.
        record.RemoveProgressChild();
        child1.StopProgress();
        record.RemoveProgressChild();  // brings child1's stop up
        // Added again so that the reset meets a list with a child in it as well as a set stop
        // flag.
        ASSERT_TRUE(record.AddProgressChild(&child2));
        ASSERT_TRUE(record.IsProgressStopped());
        EXPECT_GT(Memory::GetAllocSize(), sizeBefore);
    }
    const int callsBefore = iCallbackCalls.load();
    record.ResetProgress();
    ExpectEmpty(record);
    EXPECT_EQ(record.GetParentProgress(), &parent);
    EXPECT_EQ(record.GetProgressCallback(), &CountCall);
    EXPECT_EQ(iCallbackCalls.load(), callsBefore);  // a reset is not an update
    // The parent's list is the only block left.
    parent.ResetProgress();
    EXPECT_EQ(Memory::GetAllocSize(), sizeBefore);
}

TEST(ProgressData, DestroyingStopsTheActiveChildAndKeepsTheChildren) {
    const int64_t countBefore = Memory::GetAllocCount();
    ProgressData first, last;
    {
        // On the heap so that its destructor runs at a chosen point while both children are still
        // alive.
        ProgressData* parent = TVX_NEW(ProgressData, kMemTagDefault);
        ASSERT_NE(parent, nullptr);
        parent->SetProgressTitle("Parsing");
        ASSERT_TRUE(parent->AddProgressChild(&first));
        ASSERT_TRUE(parent->AddProgressChild(&last));
        TVX_DELETE(parent);
    }
    EXPECT_TRUE(last.IsProgressStopped());
    EXPECT_FALSE(first.IsProgressStopped());
    // The children stay usable and hold no pointer to the freed record.
    EXPECT_EQ(first.GetParentProgress(), nullptr);
    EXPECT_EQ(last.GetParentProgress(), nullptr);
    first.SetProgressItem("still alive");
    EXPECT_STREQ(first.GetProgressItem().GetBuffer(), "still alive");
    // Frees the item text set above, which would otherwise still be counted in the comparison
    // below.
    first.ResetProgress();
    EXPECT_EQ(Memory::GetAllocCount(), countBefore);
}

TEST(ProgressData, EveryUpdateCallsTheCallback) {
    ProgressData record;
    record.SetProgressTotal(3);  // no callback yet: nothing to call
    record.SetProgressCallback(&CountCall);
    const int before = iCallbackCalls.load();
    // Setting the value it already has still counts as an update. With the title that makes 2
    // calls, and the loop adds 3 times 2, hence the 8 below.
    record.SetProgressTotal(3);
    record.SetProgressTitle("Building packfile");
    for (uint32_t i = 0; i < 3; ++i) {
        record.SetProgressCurrent(i);
        record.SetProgressItem(String("file"));
    }
    EXPECT_EQ(iCallbackCalls.load(), before + 8);
    EXPECT_EQ(record.GetProgressTotal(), 3u);
    EXPECT_EQ(record.GetProgressCurrent(), 2u);
    EXPECT_STREQ(record.GetProgressTitle().GetBuffer(), "Building packfile");
    EXPECT_STREQ(record.GetProgressItem().GetBuffer(), "file");
}

TEST(ProgressData, RefusedChildChangesNothing) {
    ProgressData parent, child;
    const int64_t countBefore = Memory::GetAllocCount();
    // Makes the next allocation fail, so the child list cannot grow. The limit is lifted before
    // the checks so that it covers the add alone.
    Memory::SetFailAfter(0);
    const bool added = parent.AddProgressChild(&child);
    Memory::SetFailAfter(-1);
    EXPECT_FALSE(added);
    EXPECT_EQ(parent.GetProgressChildCount(), 0u);
    EXPECT_EQ(child.GetParentProgress(), nullptr);
    EXPECT_EQ(Memory::GetAllocCount(), countBefore);
}

TEST(ProgressDataThreaded, StopFromAnotherThreadEndsTheOperation) {
    // The operation runs sub-operations one after another, changing texts and
    // the child list all the time, while another thread reads and stops it.
    ProgressData operation;
    std::atomic<bool> started{false};
    // A plain integer is enough: the worker alone writes it, and the test reads it after the join.
    uint32_t stepsDone = 0;
    // Has to outlast the reads below: if the worker ran through all steps before the stop came,
    // the check that stepsDone is smaller would fail.
    constexpr uint32_t kSteps = 1000000;
    std::thread worker([&] {
        operation.SetProgressTitle("Building packfile");
        operation.SetProgressTotal(kSteps);
        started.store(true);
        for (uint32_t step = 0; step < kSteps && !operation.IsProgressStopped(); ++step) {
            ProgressData sub;
            operation.AddProgressChild(&sub);
            operation.SetProgressCurrent(step);
            operation.SetProgressItem(step % 2 ? "odd.dat" : "even.dat");
            sub.SetProgressItem("inner");
            // Lifts a stop that landed on sub up to the operation, where the loop condition sees
            // it; without this step such a stop would be lost when sub goes out of scope.
            operation.RemoveProgressChild();
            stepsDone = step + 1;
        }
    });
    while (!started.load()) Thread::Sleep(0);
    // Texts first, then the list: mixing them would order the reads through the
    // busy flag and hide an unguarded text from the race detector.
    for (int i = 0; i < 200; ++i) {
        // Empty is allowed because started is set before the first item text. Reading "inner"
        // would mean that the child's text had reached the operation.
        String item = operation.GetProgressItem();
        EXPECT_TRUE(item.IsEmpty() || item == "odd.dat" || item == "even.dat");
    }
    for (int i = 0; i < 200; ++i) EXPECT_LE(operation.GetProgressChildCount(), 1u);
    // Whichever record is active gets the stop; either way it reaches the loop.
    operation.StopProgress();
    worker.join();
    EXPECT_TRUE(operation.IsProgressStopped());
    EXPECT_LT(stepsDone, kSteps);
    EXPECT_EQ(operation.GetProgressChildCount(), 0u);
}
