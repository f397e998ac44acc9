#include "EngineCore/LowLevel/Core/Memory.h"

#include <cstdlib>
#include <cstring>

#include "EngineCore/LowLevel/Core/MemoryArena.h"

namespace Tarvex {
namespace EngineCore {

std::atomic<int64_t> Memory::iAllocCount{0};
std::atomic<int64_t> Memory::iAllocSize{0};
std::atomic<int64_t> Memory::iFailAfter{-1};

namespace {

// Counts down the test budget; false once it is spent (every allocation fails).
inline bool TakeFromBudget(std::atomic<int64_t>& failAfter) {
    int64_t budget = failAfter.load(std::memory_order_relaxed);
    if (budget < 0) return true;
    while (budget > 0 && !failAfter.compare_exchange_weak(budget, budget - 1, std::memory_order_relaxed)) {
    }
    return budget != 0;
}

}  // namespace

void* Memory::OptimizedMalloc(size_t size, uint8_t, const char*, uint32_t) {
    return TakeFromBudget(iFailAfter) ? Counted(std::malloc(size), size) : nullptr;
}

void* Memory::OptimizedCalloc(size_t size, uint8_t, const char*, uint32_t) {
    return TakeFromBudget(iFailAfter) ? Counted(std::calloc(1, size), size) : nullptr;
}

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
    std::memset(block + kPrefixSize - kPrefixOwnerOffset, 0, sizeof(void*));  // owned by the heap
    return block + kPrefixSize;
}

void Memory::FreePrefixed(void* payload, size_t elementSize) {
    if (!payload) return;
    MemoryArena* owner;
    std::memcpy(&owner, static_cast<uint8_t*>(payload) - kPrefixOwnerOffset, sizeof owner);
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
    const size_t oldBytes = PrefixedBlockSize(PrefixedCapacity(payload), elementSize);
    const size_t bytes = PrefixedBlockSize(capacity, elementSize);
    if (bytes == 0 || !TakeFromBudget(iFailAfter)) return nullptr;
    uint8_t* block = static_cast<uint8_t*>(std::realloc(static_cast<uint8_t*>(payload) - kPrefixSize, bytes));
    if (!block) return nullptr;
    iAllocSize.fetch_add(static_cast<int64_t>(bytes) - static_cast<int64_t>(oldBytes), std::memory_order_relaxed);
    std::memcpy(block, &capacity, sizeof capacity);
    return block + kPrefixSize;
}

void Memory::RegisterCategory(uint8_t, const char*) {}

}  // namespace EngineCore
}  // namespace Tarvex
