#include "EngineCore/LowLevel/Core/RecordPool.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

#include "EngineCore/LowLevel/Core/Memory.h"
#include "Support/MemoryCounters.h"

#if defined(__SANITIZE_ADDRESS__)
#define TVX_TEST_RECORDS_POISONED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TVX_TEST_RECORDS_POISONED 1
#endif
#endif
#if defined(TVX_TEST_RECORDS_POISONED)
#include <sanitizer/asan_interface.h>
#endif

using namespace Tarvex::EngineCore;

namespace {

uintptr_t Address(const void* p) { return reinterpret_cast<uintptr_t>(p); }

}  // namespace

// Whatever the size asked for, a record is whole lines, starts a line, and
// fresh records follow each other in memory.
TEST(RecordPool, FreshRecordsAreWholeLinesInAddressOrder) {
    const struct {
        size_t asked;
        size_t size;
    } cases[] = {{1, 64}, {56, 64}, {64, 64}, {65, 128}, {128, 128}, {200, 256}};
    for (const auto& c : cases) {
        RecordPool pool(c.asked);
        EXPECT_EQ(pool.GetRecordSize(), c.size) << c.asked;
        void* records[3];
        for (void*& r : records) {
            r = pool.Take();
            ASSERT_NE(r, nullptr);
            EXPECT_EQ(Address(r) % RecordPool::kLineSize, 0u) << c.asked;
            std::memset(r, 0x5A, pool.GetRecordSize());  // the whole record is writable
        }
        EXPECT_EQ(Address(records[1]) - Address(records[0]), c.size) << c.asked;
        EXPECT_EQ(Address(records[2]) - Address(records[1]), c.size) << c.asked;
        for (void* r : records) pool.Give(r);
        EXPECT_EQ(pool.GetUsedCount(), 0u);
    }
}

// A returned record is the next one taken; a block's records all come out
// before the next block is taken, and no two live records overlap.
TEST(RecordPool, ReusesTheLastReturnedAndTakesBlocksAsNeeded) {
    RecordPool pool(100);
    void* a = pool.Take();
    void* b = pool.Take();
    pool.Give(a);
    EXPECT_EQ(pool.Take(), a);
    pool.Give(b);
    pool.Give(a);
    pool.Give(nullptr);  // ignored
    EXPECT_EQ(pool.GetUsedCount(), 0u);
    EXPECT_EQ(pool.GetBlockCount(), 1u);

    // Two blocks' worth and one more record.
    const size_t perBlock = (Memory::kLargePageSize - RecordPool::kLineSize) / pool.GetRecordSize();
    std::vector<void*> live;
    std::set<uintptr_t> seen;
    for (size_t i = 0; i < perBlock + 1; ++i) {
        live.push_back(pool.Take());
        ASSERT_NE(live.back(), nullptr);
        EXPECT_TRUE(seen.insert(Address(live.back()) / pool.GetRecordSize()).second);
    }
    EXPECT_EQ(pool.GetBlockCount(), 2u);
    EXPECT_EQ(pool.GetUsedCount(), perBlock + 1);
    for (void* r : live) pool.Give(r);
    // Returned records are reused: a second round takes no block.
    live.clear();
    for (size_t i = 0; i < perBlock + 1; ++i) live.push_back(pool.Take());
    EXPECT_EQ(pool.GetBlockCount(), 2u);
    for (void* r : live) pool.Give(r);
}

// Each record counts as a heap block of its size, and fails like one when the
// test budget is spent; the pool's own blocks are not counted.
TEST(RecordPool, RecordsAreCountedAndFailAsHeapBlocks) {
    Tarvex::Testing::MemoryCounters before;
    RecordPool pool(56);
    void* a = pool.Take();
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(Memory::GetAllocCount(), before.count + 1);
    EXPECT_EQ(Memory::GetAllocSize(), before.size + 64);
    Memory::SetFailAfter(0);
    EXPECT_EQ(pool.Take(), nullptr);
    Memory::SetFailAfter(-1);
    EXPECT_EQ(pool.GetUsedCount(), 1u);
    pool.Give(a);
    before.ExpectUnchanged();
}

// A returned record, and the block's rest not cut yet, read as freed memory.
TEST(RecordPool, AReturnedRecordIsPoisoned) {
#if defined(TVX_TEST_RECORDS_POISONED)
    RecordPool pool(64);
    char* a = static_cast<char*>(pool.Take());
    EXPECT_FALSE(__asan_address_is_poisoned(a));
    EXPECT_FALSE(__asan_address_is_poisoned(a + 63));
    pool.Give(a);
    EXPECT_TRUE(__asan_address_is_poisoned(a));
    EXPECT_TRUE(__asan_address_is_poisoned(a + 63));
    // Records not yet cut are poisoned too.
    EXPECT_TRUE(__asan_address_is_poisoned(a + 64));
    EXPECT_EQ(pool.Take(), a);
    EXPECT_FALSE(__asan_address_is_poisoned(a + 63));
    pool.Give(a);
#else
    GTEST_SKIP() << "records are poisoned only under AddressSanitizer";
#endif
}
