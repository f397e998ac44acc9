/*
 * Hands out heap and large-page memory while keeping a live-block count, a live-byte total and a
 * countdown that can make allocations fail for tests. The prefixed calls build on OptimizedMalloc
 * and OptimizedFree, putting a 16-byte header before the payload, and the large-page calls wrap
 * the bare mmap helpers with the same counting. No size table is kept, so callers must pass back
 * the size, or element size, they allocated with, or the byte total drifts.
 */
#include "EngineCore/LowLevel/Core/Memory.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "EngineCore/LowLevel/Core/HeapSettings.h"
#include "EngineCore/LowLevel/Core/MemoryArena.h"

#if defined(__SANITIZE_ADDRESS__)
#define TVX_LARGE_PAGES_LEAK_ROOTS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(leak_sanitizer)
#define TVX_LARGE_PAGES_LEAK_ROOTS 1
#endif
#endif
#if defined(TVX_LARGE_PAGES_LEAK_ROOTS)
#include <sanitizer/lsan_interface.h>
#endif

namespace Tarvex {
namespace EngineCore {

std::atomic<int64_t> Memory::iAllocCount{0};
std::atomic<int64_t> Memory::iAllocSize{0};
// Negative means no limit, so the countdown must stop at zero and never step past it.
std::atomic<int64_t> Memory::iFailAfter{-1};

namespace {

// Counts down the test budget; false once it is spent (every allocation fails).
inline bool TakeFromBudget(std::atomic<int64_t>& failAfter) {
    int64_t budget = failAfter.load(std::memory_order_relaxed);
    if (budget < 0) return true;
    // A failed exchange reloads budget, so a thread that loses the race retries with the current
    // value and stops if it reads 0. With a budget of 2, two calls succeed, and the third and
    // later ones return false.
    while (budget > 0 && !failAfter.compare_exchange_weak(budget, budget - 1, std::memory_order_relaxed)) {
    }
    return budget != 0;
}

// The C heap's settings for a game's memory (see HeapSettings.h), once, as
// the engine's memory code loads.
[[maybe_unused]] const bool gHeapTuned = HeapSettings::Apply();

// Whole large pages for `size` bytes (0 when that overflows).
inline size_t LargePagesSize(size_t size) {
    const size_t mask = Memory::kLargePageSize - 1;
    // Rounds up to a multiple of 2 MiB: 3 MiB becomes 4 MiB, and an exact 2 MiB stays as it is.
    return size > SIZE_MAX - mask ? 0 : (size + mask) & ~mask;
}

}  // namespace

void* Memory::OptimizedMalloc(size_t size, uint8_t, const char*, uint32_t) {
    return TakeFromBudget(iFailAfter) ? Counted(std::malloc(size), size) : nullptr;
}

void* Memory::OptimizedCalloc(size_t size, uint8_t, const char*, uint32_t) {
    return TakeFromBudget(iFailAfter) ? Counted(std::calloc(1, size), size) : nullptr;
}

// Lets the header's inline CountBlock reach the helper, which is local to this source.
bool Memory::TakeFromFailBudget() { return TakeFromBudget(iFailAfter); }

void* Memory::Counted(void* block, size_t size) {
    if (!block) return nullptr;
    iAllocCount.fetch_add(1, std::memory_order_relaxed);
    iAllocSize.fetch_add(static_cast<int64_t>(size), std::memory_order_relaxed);
    return block;
}

void Memory::OptimizedFree(void* block, size_t size) {
    if (!block) return;
    iAllocCount.fetch_sub(1, std::memory_order_relaxed);
    iAllocSize.fetch_sub(static_cast<int64_t>(size), std::memory_order_relaxed);
    std::free(block);
}

size_t Memory::PrefixedBlockSize(uint32_t capacity, size_t elementSize) {
    // Dividing tests the limit without the product itself overflowing. A valid result is at least
    // 16, so 0 is free to signal overflow; 10 elements of 4 bytes give 56.
    if (elementSize != 0 && capacity > (SIZE_MAX - kPrefixSize) / elementSize) return 0;
    return kPrefixSize + static_cast<size_t>(capacity) * elementSize;
}

void* Memory::AllocPrefixed(uint32_t capacity, size_t elementSize, uint8_t tag, const char* file,
                            uint32_t line) {
    const size_t bytes = PrefixedBlockSize(capacity, elementSize);
    if (bytes == 0) return nullptr;
    uint8_t* block = static_cast<uint8_t*>(OptimizedMalloc(bytes, tag, file, line));
    if (!block) return nullptr;
    std::memcpy(block, &capacity, sizeof capacity);
    // malloc leaves this word undefined, and FreePrefixed would take any nonzero value for an
    // arena pointer.
    std::memset(block + kPrefixSize - kPrefixOwnerOffset, 0, sizeof(void*));  // owned by the heap
    return block + kPrefixSize;
}

void Memory::FreePrefixed(void* payload, size_t elementSize) {
    if (!payload) return;
    MemoryArena* owner;
    std::memcpy(&owner, static_cast<uint8_t*>(payload) - kPrefixOwnerOffset, sizeof owner);
    // The owner must be tested before the capacity is read: an arena block has just the 8-byte
    // owner word in front, so no capacity is stored there. ReleaseBlock may destroy the arena,
    // hence the immediate return.
    if (owner) {
        owner->ReleaseBlock();
        return;
    }
    const uint32_t capacity = PrefixedCapacity(payload);
    OptimizedFree(static_cast<uint8_t*>(payload) - kPrefixSize,
                  PrefixedBlockSize(capacity, elementSize));
}

void* Memory::ReallocPrefixed(void* payload, uint32_t capacity, size_t elementSize) {
    if (!payload) return AllocPrefixed(capacity, elementSize, kMemTagDefault, __FILE__, __LINE__);
    void* owner;
    std::memcpy(&owner, static_cast<uint8_t*>(payload) - kPrefixOwnerOffset, sizeof owner);
    if (owner) return nullptr;  // arena blocks are never resized
    // Read before realloc, which may move the block and invalidate payload.
    const size_t oldBytes = PrefixedBlockSize(PrefixedCapacity(payload), elementSize);
    const size_t bytes = PrefixedBlockSize(capacity, elementSize);
    if (bytes == 0 || !TakeFromBudget(iFailAfter)) return nullptr;
    uint8_t* block = static_cast<uint8_t*>(std::realloc(static_cast<uint8_t*>(payload) - kPrefixSize, bytes));
    if (!block) return nullptr;
    // Still one live block, so only the byte total changes: growing from 10 to 20 four-byte
    // elements adds 96 - 56 = 40. The null owner word is carried over by realloc.
    iAllocSize.fetch_add(static_cast<int64_t>(bytes) - static_cast<int64_t>(oldBytes), std::memory_order_relaxed);
    std::memcpy(block, &capacity, sizeof capacity);
    return block + kPrefixSize;
}

void* Memory::AllocLargePages(size_t size, uint8_t, const char*, uint32_t) {
    if (size == 0 || !TakeFromBudget(iFailAfter)) return nullptr;
    // Counts the requested size, not the rounded one; FreeLargePages subtracts the same figure.
    return Counted(MapLargePages(size), size);
}

void Memory::FreeLargePages(void* block, size_t size) {
    if (!block) return;
    UncountBlock(size);
    UnmapLargePages(block, size);
}

void* Memory::MapLargePages(size_t size) {
    const size_t bytes = LargePagesSize(size);
    // The last test keeps the extra large page added to the mapping length from overflowing.
    if (size == 0 || bytes == 0 || bytes > SIZE_MAX - kLargePageSize) return nullptr;
    // A mapping one large page longer than the block, trimmed at both ends to
    // the aligned block: a large page can only back an aligned range.
    void* mapped = mmap(nullptr, bytes + kLargePageSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) return nullptr;
    const uintptr_t start = reinterpret_cast<uintptr_t>(mapped);
    // With start at 0x300000 and 2 MiB wanted, the mapping ends at 0x700000 and block is 0x400000;
    // 1 MiB is trimmed from each end.
    const uintptr_t block = (start + kLargePageSize - 1) & ~uintptr_t(kLargePageSize - 1);
    if (block != start) munmap(mapped, block - start);
    const uintptr_t end = start + bytes + kLargePageSize;
    if (end != block + bytes) munmap(reinterpret_cast<void*>(block + bytes), end - (block + bytes));
    // Only a wish: where it is refused the block keeps ordinary pages.
    (void)madvise(reinterpret_cast<void*>(block), bytes, MADV_HUGEPAGE);
#if defined(TVX_LARGE_PAGES_LEAK_ROOTS)
    // The leak checker scans heap blocks, not mappings: what the block's
    // records point to is reachable through it.
    __lsan_register_root_region(reinterpret_cast<void*>(block), bytes);
#endif
    return reinterpret_cast<void*>(block);
}

void Memory::UnmapLargePages(void* block, size_t size) {
    if (!block) return;
#if defined(TVX_LARGE_PAGES_LEAK_ROOTS)
    // Must name the same rounded range that was registered, and run while it is still mapped.
    __lsan_unregister_root_region(block, LargePagesSize(size));
#endif
    munmap(block, LargePagesSize(size));
}

void Memory::RegisterCategory(uint8_t, const char*) {}

}  // namespace EngineCore
}  // namespace Tarvex
