/*
 * Checks the heap layer that counts live blocks and their bytes: plain, zeroed, prefixed and
 * large-page allocations, construction through macros, and forced failures. Most tests take a
 * snapshot of the counters, allocate, compare the difference, then free and expect the starting
 * values again. The counters and the failure setting are shared by the whole process, so a test
 * must give back what it took and turn forced failure off before it ends.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstring>
#include <thread>
#include <vector>

#include "Support/MemoryCounters.h"
#include "EngineCore/LowLevel/Core/Memory.h"

using namespace Tarvex::EngineCore;

namespace {

using CounterSnapshot = Tarvex::Testing::MemoryCounters;

}  // namespace

TEST(Memory, AllocAndFreeRestoreCounters) {
    CounterSnapshot before;
    void* p = TVX_MALLOC(100, kMemTagDefault);
    ASSERT_NE(p, nullptr);
    // Compared with the snapshot and not with fixed numbers, since other blocks may already be
    // live in the process.
    EXPECT_EQ(Memory::GetAllocCount(), before.count + 1);
    EXPECT_EQ(Memory::GetAllocSize(), before.size + 100);
    TVX_FREE(p, 100);
    EXPECT_EQ(Memory::GetAllocCount(), before.count);
    EXPECT_EQ(Memory::GetAllocSize(), before.size);
}

TEST(Memory, PrefixedBlockKeepsCapacityAndAlignment) {
    CounterSnapshot before;
    struct Case {
        uint32_t capacity;
        size_t elementSize;
    } cases[] = {{1, 1}, {4, 8}, {1024, 16}, {7, 3}, {0, 4}};
    for (const Case& c : cases) {
        void* payload = Memory::AllocPrefixed(c.capacity, c.elementSize, kMemTagStrings, __FILE__, __LINE__);
        ASSERT_NE(payload, nullptr);
        EXPECT_EQ(Memory::PrefixedCapacity(payload), c.capacity);
        // The payload lies behind the prefix, so this holds only while the prefix size keeps the
        // strictest ordinary alignment.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(payload) % alignof(std::max_align_t), 0u);
        // The prefix is part of the counted size: capacity 7 with 3-byte elements counts
        // kPrefixSize + 21.
        EXPECT_EQ(Memory::GetAllocSize(),
                  before.size + int64_t(Memory::kPrefixSize + c.capacity * c.elementSize));
        // Takes just the element size; the capacity is already recorded with the block.
        Memory::FreePrefixed(payload, c.elementSize);
        EXPECT_EQ(Memory::GetAllocCount(), before.count);
        EXPECT_EQ(Memory::GetAllocSize(), before.size);
    }
    EXPECT_EQ(Memory::PrefixedCapacity(nullptr), 0u);
    Memory::FreePrefixed(nullptr, 4);  // ignored
}

// Small blocks (reused heap memory) and large ones (fresh pages) both read zero.
TEST(Memory, CallocGivesZeroedBlocksAndCountsThem) {
    CounterSnapshot before;
    for (const size_t size : {size_t(24), size_t(4096), size_t(3) << 20}) {
        // Leaves non-zero bytes behind in the heap for a small block to reuse.
        void* dirty = Memory::OptimizedMalloc(size, kMemTagDefault, __FILE__, __LINE__);
        ASSERT_NE(dirty, nullptr);
        std::memset(dirty, 0xAB, size);
        Memory::OptimizedFree(dirty, size);
        auto* p = static_cast<const uint8_t*>(Memory::OptimizedCalloc(size, kMemTagDefault, __FILE__, __LINE__));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(Memory::GetAllocSize(), before.size + int64_t(size));
        size_t nonZero = 0;
        // Counts bad bytes and reports once, where a check per byte could print up to three
        // million failures.
        for (size_t i = 0; i < size; ++i) nonZero += p[i] != 0;
        EXPECT_EQ(nonZero, 0u) << size;
        Memory::OptimizedFree(const_cast<uint8_t*>(p), size);
        EXPECT_EQ(Memory::GetAllocCount(), before.count);
    }
}

TEST(Memory, FailedAllocationChangesNothing) {
    CounterSnapshot before;
    // With 0 the very next allocation fails, and failure continues until -1 turns it off. Every
    // entry point below has to honour it, including CountBlock, which reports failure as false.
    Memory::SetFailAfter(0);
    EXPECT_EQ(TVX_MALLOC(64, kMemTagDefault), nullptr);
    EXPECT_EQ(Memory::OptimizedCalloc(64, kMemTagDefault, __FILE__, __LINE__), nullptr);
    EXPECT_EQ(Memory::AllocPrefixed(4, 4, kMemTagDefault, __FILE__, __LINE__), nullptr);
    EXPECT_EQ(TVX_ALLOC_LARGE_PAGES(64, kMemTagDefault), nullptr);
    EXPECT_FALSE(Memory::CountBlock(64));
    Memory::SetFailAfter(-1);
    EXPECT_EQ(Memory::GetAllocCount(), before.count);
    EXPECT_EQ(Memory::GetAllocSize(), before.size);

    // Overflowing shapes are refused without calling the heap.
    EXPECT_EQ(Memory::AllocPrefixed(0xFFFFFFFFu, SIZE_MAX / 2, kMemTagDefault, __FILE__, __LINE__), nullptr);
    // The refused shape, about 2^32 elements of 2^63 bytes, does not fit in size_t, and a refusal
    // must leave the count alone.
    EXPECT_EQ(Memory::GetAllocCount(), before.count);
}

// Large-page blocks start a large page, read zero, are writable to their
// end and are counted at the size asked for, whatever the pages they take.
TEST(Memory, LargePageBlocksAreAlignedZeroedAndCounted) {
    CounterSnapshot before;
    // One byte, slightly less than a page, and one byte more than a page, which needs a second
    // page.
    for (const size_t size : {size_t(1), Memory::kLargePageSize - 64, Memory::kLargePageSize + 1}) {
        auto* p = static_cast<uint8_t*>(TVX_ALLOC_LARGE_PAGES(size, kMemTagDefault));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % Memory::kLargePageSize, 0u) << size;
        EXPECT_EQ(Memory::GetAllocCount(), before.count + 1);
        EXPECT_EQ(Memory::GetAllocSize(), before.size + int64_t(size));
        // The OR is zero only if the first, middle and last bytes all are; for size 1 the three
        // are the same byte.
        EXPECT_EQ(p[0] | p[size / 2] | p[size - 1], 0) << size;
        std::memset(p, 0xCD, size);
        TVX_FREE_LARGE_PAGES(p, size);
        before.ExpectUnchanged();
    }
    EXPECT_EQ(TVX_ALLOC_LARGE_PAGES(0, kMemTagDefault), nullptr);
    TVX_FREE_LARGE_PAGES(nullptr, 64);  // ignored
    before.ExpectUnchanged();
}

// Memory given back and taken again (a scene cleared and reloaded) comes from
// what the heap kept: its pages are not faulted in again. Many heap-sized
// blocks (the heap's top, trimmed by default) and a few large ones (mapped
// blocks of their own by default).
TEST(Memory, BlocksFreedAndTakenAgainAreNotFaultedInAgain) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizer's own allocator serves the blocks";
#endif
    const auto faults = [] {
        // Minor faults are those served without disk access, as when a fresh page is first
        // touched. The figure covers the whole process.
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        return int64_t(usage.ru_minflt);
    };
    struct Case {
        size_t blockSize;
        // The cases come to 96 MiB in 64 KiB blocks and 64 MiB in 4 MiB blocks.
        uint32_t blocks;
    } cases[] = {{size_t(64) << 10, 1536}, {size_t(4) << 20, 16}};
    for (const Case& c : cases) {
        std::vector<void*> blocks(c.blocks);
        const auto takeAndTouch = [&] {
            for (void*& p : blocks) {
                p = TVX_MALLOC(c.blockSize, kMemTagDefault);
                // A failed ASSERT leaves just this lambda, not the test.
                ASSERT_NE(p, nullptr);
                // Writing to the block touches its pages; untouched memory might never be faulted
                // in and the measurement would mean nothing.
                std::memset(p, 0x5A, c.blockSize);
            }
        };
        const auto giveBack = [&] {
            for (void* p : blocks) TVX_FREE(p, c.blockSize);
        };
        // The first round may fault freely. Only the second is measured, with the blocks still
        // held when the counter is read.
        takeAndTouch();
        giveBack();
        const int64_t before = faults();
        takeAndTouch();
        const int64_t again = faults() - before;
        giveBack();
        const int64_t pages = int64_t(c.blockSize / 4096) * c.blocks;
        // For 1536 blocks of 16 pages the limit is 24576 / 8 = 3072 faults, which leaves room for
        // unrelated ones.
        EXPECT_LT(again, pages / 8) << c.blocks << " blocks of " << c.blockSize << " bytes";
    }
}

// A block counted for an allocator of its own is counted as a heap block.
TEST(Memory, CountBlockCountsAsAHeapBlock) {
    CounterSnapshot before;
    ASSERT_TRUE(Memory::CountBlock(48));
    EXPECT_EQ(Memory::GetAllocCount(), before.count + 1);
    EXPECT_EQ(Memory::GetAllocSize(), before.size + 48);
    Memory::UncountBlock(48);
    before.ExpectUnchanged();
}

TEST(Memory, FailAfterCountsDownSuccessfulAllocations) {
    Memory::SetFailAfter(2);
    void* a = TVX_MALLOC(8, 0);
    void* b = TVX_MALLOC(8, 0);
    void* c = TVX_MALLOC(8, 0);
    // Turned off before the checks, so that a failing check cannot leave forced failure on for
    // later tests.
    Memory::SetFailAfter(-1);
    EXPECT_NE(a, nullptr);
    EXPECT_NE(b, nullptr);
    EXPECT_EQ(c, nullptr);
    TVX_FREE(a, 8);
    TVX_FREE(b, 8);
}

TEST(Memory, EmptyStatisticsAnswerZero) {
    // Kept live during the queries, so the zeros below cannot come from an empty heap. Registering
    // a category does not change the answers either.
    void* p = TVX_MALLOC(4096, 0);
    Memory::RegisterCategory(kMemTagStrings, "Strings");
    EXPECT_EQ(Memory::GetMaxAllocCount(), 0);
    EXPECT_EQ(Memory::GetMaxAllocSize(), 0);
    EXPECT_EQ(Memory::GetCategoryCount(), 0u);
    // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would never
    // end.
    for (int tag = 0; tag < 256; ++tag) {
        EXPECT_EQ(Memory::GetCategoryName(uint8_t(tag)), nullptr);
        EXPECT_EQ(Memory::GetCategoryAllocSize(uint8_t(tag)), 0u);
    }
    TVX_FREE(p, 4096);
}

TEST(Memory, ZeroSizeBlockIsCountedWhenHeapReturnsOne) {
    CounterSnapshot before;
    void* p = TVX_MALLOC(0, 0);
    // A zero-size request may give null or a real block; both are accepted, but a real block must
    // be counted and freed.
    if (p) {
        EXPECT_EQ(Memory::GetAllocCount(), before.count + 1);
        TVX_FREE(p, 0);
    }
    EXPECT_EQ(Memory::GetAllocCount(), before.count);
}

TEST(MemoryThreaded, CountersStayExactUnderConcurrentUse) {
    CounterSnapshot before;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([] {
            for (int i = 0; i < 2000; ++i) {
                // Sizes run from 1 to 64, and the free repeats the same expression so that the
                // byte count balances.
                void* p = TVX_MALLOC(size_t(i % 64) + 1, 0);
                TVX_FREE(p, size_t(i % 64) + 1);
            }
        });
    }
    // The counters are read after every thread has finished; a lost update would leave them off
    // their starting values.
    for (auto& th : threads) th.join();
    EXPECT_EQ(Memory::GetAllocCount(), before.count);
    EXPECT_EQ(Memory::GetAllocSize(), before.size);
}

TEST(Memory, NewAndDeleteConstructAndDestroy) {
    struct Probe {
        // Points outside the object, so the destructor's effect can still be read once the block
        // is gone.
        int* destroyed;
        explicit Probe(int* d) : destroyed(d) {}
        ~Probe() { ++*destroyed; }
    };
    CounterSnapshot before;
    int destroyed = 0;
    Probe* p = TVX_NEW(Probe, kMemTagDefault, &destroyed);
    ASSERT_NE(p, nullptr);
    TVX_DELETE(p);
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(Memory::GetAllocCount(), before.count);
}
