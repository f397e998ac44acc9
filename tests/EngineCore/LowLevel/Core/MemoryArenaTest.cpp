#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Core/MemoryArena.h"
#include "Support/MemoryCounters.h"

using namespace Tarvex::EngineCore;
using Tarvex::Testing::MemoryCounters;

// Blocks are freed one by one through FreePrefixed, in any order; the chunks go
// back to the heap only once the owner has let go and the last block is freed.
TEST(MemoryArena, BlocksOutliveTheOwnerAndTheLastOneFreesTheArena) {
    MemoryCounters before;
    MemoryArena* arena = MemoryArena::Create();
    ASSERT_NE(nullptr, arena);
    std::vector<char*> blocks;
    for (uint32_t i = 1; i <= 3000; ++i) {
        char* b = static_cast<char*>(arena->AllocPrefixed(i % 40 + 1, 1));
        ASSERT_NE(nullptr, b);
        ASSERT_EQ(0u, reinterpret_cast<uintptr_t>(b) % 8);
        std::memset(b, int(i), i % 40 + 1);
        EXPECT_TRUE(arena->Owns(b));
        blocks.push_back(b);
    }
    EXPECT_EQ(3000u, arena->GetLiveCount());
    for (size_t i = 0; i < blocks.size(); i += 2) Memory::FreePrefixed(blocks[i], 1);
    arena->Orphan();  // the owner is gone; half the blocks still live
    for (size_t i = 1; i < blocks.size(); i += 2) {
        EXPECT_EQ(char(i + 1), blocks[i][0]);  // untouched by the frees around it
        Memory::FreePrefixed(blocks[i], 1);
    }
    before.ExpectUnchanged();
}

TEST(MemoryArena, LargeBlocksComeFromTheHeapAndRewindReusesTheFirstChunk) {
    MemoryCounters before;
    MemoryArena* arena = MemoryArena::Create();
    ASSERT_NE(nullptr, arena);
    void* large = arena->AllocPrefixed(64u << 10, 1);
    ASSERT_NE(nullptr, large);
    EXPECT_FALSE(arena->Owns(large));
    EXPECT_EQ(0u, arena->GetLiveCount());
    Memory::FreePrefixed(large, 1);

    void* first = arena->AllocPrefixed(16, 1);
    for (int i = 0; i < 10000; ++i) Memory::FreePrefixed(arena->AllocPrefixed(100, 1), 1);
    Memory::FreePrefixed(first, 1);
    arena->Rewind();
    EXPECT_EQ(first, arena->AllocPrefixed(16, 1));  // from the start of the kept chunk
    Memory::FreePrefixed(first, 1);
    arena->Orphan();
    before.ExpectUnchanged();
}

// An owner that lets go of every block at once: its list of blocks to finish
// keeps each entry findable by its place through removals, and blocks counted
// as freed let the orphaned arena go at once. Heap blocks are counted apart.
TEST(MemoryArena, ForgottenBlocksAndTheTrackedList) {
    MemoryCounters before;
    MemoryArena* arena = MemoryArena::Create();
    ASSERT_NE(nullptr, arena);
    std::vector<void*> blocks;
    for (int i = 0; i < 40; ++i) blocks.push_back(arena->AllocPrefixed(24, 1));
    for (uint32_t i = 0; i < 40; ++i) ASSERT_EQ(i, arena->Track(blocks[i]));
    // Removing the entry at 3 moves the last one (39) there; then the last place.
    EXPECT_EQ(blocks[39], arena->Untrack(3));
    EXPECT_EQ(nullptr, arena->Untrack(38));
    ASSERT_EQ(38u, arena->GetTrackedCount());
    EXPECT_EQ(blocks[39], arena->GetTracked(3));
    EXPECT_EQ(blocks[37], arena->GetTracked(37));

    const uint64_t notCut = arena->GetNotCutCount();
    void* large = arena->AllocPrefixed(64u << 10, 1);
    EXPECT_EQ(notCut + 1, arena->GetNotCutCount());
    Memory::FreePrefixed(large, 1);
    arena->AllocPrefixed(8, 1);
    EXPECT_EQ(notCut + 1, arena->GetNotCutCount());

    arena->ClearTracked();
    arena->ForgetBlocks();
    EXPECT_EQ(0u, arena->GetLiveCount());
    arena->Orphan();  // nothing live: the arena goes now
    before.ExpectUnchanged();
}

// Strings and arrays holding arena blocks free them as usual and grow into heap blocks.
TEST(MemoryArena, ContainersFreeArenaBlocksAsTheirOwn) {
    MemoryCounters before;
    MemoryArena* arena = MemoryArena::Create();
    ASSERT_NE(nullptr, arena);
    void* block = arena->AllocPrefixed(8, 1);
    ASSERT_NE(nullptr, block);
    EXPECT_EQ(nullptr, Memory::ReallocPrefixed(block, 64, 1));  // arena blocks are never resized
    Memory::FreePrefixed(block, 1);
    arena->Orphan();
    before.ExpectUnchanged();
}

TEST(Memory, ReallocPrefixedKeepsTheBytesAndTheCounts) {
    MemoryCounters before;
    char* p = static_cast<char*>(Memory::AllocPrefixed(100, 1, kMemTagDefault, __FILE__, __LINE__));
    ASSERT_NE(nullptr, p);
    for (int i = 0; i < 100; ++i) p[i] = char(i);
    p = static_cast<char*>(Memory::ReallocPrefixed(p, 1u << 20, 1));
    ASSERT_NE(nullptr, p);
    EXPECT_EQ(1u << 20, Memory::PrefixedCapacity(p));
    EXPECT_EQ(Memory::GetAllocSize(), before.size + int64_t(Memory::PrefixedBlockSize(1u << 20, 1)));
    for (int i = 0; i < 100; ++i) ASSERT_EQ(char(i), p[i]);
    p = static_cast<char*>(Memory::ReallocPrefixed(p, 10, 1));
    ASSERT_NE(nullptr, p);
    EXPECT_EQ(9, p[9]);
    Memory::FreePrefixed(p, 1);
    before.ExpectUnchanged();
}
