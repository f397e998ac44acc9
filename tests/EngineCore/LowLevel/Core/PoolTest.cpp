/*
 * Exercises Pool, a fixed-size block allocator, through its full life: Create, Alloc, Free,
 * Destroy and the destructor. Each test builds its own pool, but the Memory counters are static
 * and shared, so leak checks compare them with a baseline read before Create. The cases cover slot
 * layout and reuse order, ownership queries, a failed Create and cleanup by scope exit.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Core/Pool.h"

using namespace Tarvex::EngineCore;

TEST(Pool, HandsOutSlotsInAddressOrderAndReusesTheLastFreed) {
    const int64_t count = Memory::GetAllocCount(), size = Memory::GetAllocSize();
    for (uint32_t blockSize : {16u, 24u, 32u, 96u}) {
        Pool pool(blockSize);
        ASSERT_TRUE(pool.Create(8, kMemTagAI));
        EXPECT_EQ(Memory::GetAllocCount(), count + 1);
        // With 16-byte alignment and 8-byte pointers, a 24-byte block needs at least 24 + 16 = 40
        // bytes, so its slot must be 48 or more.
        EXPECT_EQ(pool.GetSlotSize() % alignof(std::max_align_t), 0u);
        EXPECT_GE(pool.GetSlotSize(), blockSize + 2 * sizeof(void*));

        std::vector<uint8_t*> blocks;
        for (int i = 0; i < 8; ++i) {
            uint8_t* b = static_cast<uint8_t*>(pool.Alloc());
            ASSERT_NE(b, nullptr);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(b) % alignof(std::max_align_t), 0u);
            if (!blocks.empty()) {
                EXPECT_EQ(b - blocks.back(), ptrdiff_t(pool.GetSlotSize()));
            }
            std::memset(b, 0xAB, blockSize);  // the payload is the caller's to fill
            blocks.push_back(b);
        }
        EXPECT_EQ(pool.Alloc(), nullptr);  // exhausted
        EXPECT_EQ(pool.GetUsedCount(), 8u);

        // Unlink from the middle, the front and the back of the used list; the
        // free list is a stack.
        pool.Free(blocks[3]);
        pool.Free(blocks[7]);
        pool.Free(blocks[0]);
        EXPECT_EQ(pool.GetUsedCount(), 5u);
        // Frees went 3, 7, 0, so the stack hands back 0, 7, 3. That leaves all eight pointers in
        // blocks live again for the loop below.
        EXPECT_EQ(pool.Alloc(), blocks[0]);
        EXPECT_EQ(pool.Alloc(), blocks[7]);
        EXPECT_EQ(pool.Alloc(), blocks[3]);
        for (uint8_t* b : blocks) pool.Free(b);
        EXPECT_EQ(pool.GetUsedCount(), 0u);
        pool.Destroy();
        EXPECT_FALSE(pool.IsCreated());
        EXPECT_EQ(pool.GetCapacity(), 0u);
        EXPECT_EQ(Memory::GetAllocCount(), count);
        EXPECT_EQ(Memory::GetAllocSize(), size);
    }
}

TEST(Pool, HoldsOnlyItsOwnBlocksWhileAnyIsInUse) {
    Pool pool(32);
    ASSERT_TRUE(pool.Create(4, kMemTagAI));
    void* block = pool.Alloc();
    int outside = 0;
    EXPECT_TRUE(pool.Holds(block));
    EXPECT_FALSE(pool.Holds(&outside));
    pool.Free(block);
    EXPECT_FALSE(pool.Holds(block));  // an idle pool holds nothing
    pool.Destroy();
}

TEST(Pool, FailedCreationLeavesAnEmptyPool) {
    const int64_t count = Memory::GetAllocCount();
    Pool pool(16);
    Memory::SetFailAfter(0);
    EXPECT_FALSE(pool.Create(8, kMemTagAI));
    // The failure setting is static and outlives this pool, so it is lifted before anything else
    // allocates.
    Memory::SetFailAfter(-1);
    EXPECT_FALSE(pool.IsCreated());
    EXPECT_EQ(pool.Alloc(), nullptr);
    pool.Destroy();  // nothing to do
    EXPECT_EQ(Memory::GetAllocCount(), count);
}

TEST(Pool, DestructorReturnsTheSlots) {
    const int64_t count = Memory::GetAllocCount();
    {
        // No Destroy call here: the inner scope ends first, so the count below reflects the
        // destructor alone.
        Pool pool(96);
        ASSERT_TRUE(pool.Create(16, kMemTagAI));
        pool.Free(pool.Alloc());
    }
    EXPECT_EQ(Memory::GetAllocCount(), count);
}
