#include "EngineCore/LowLevel/Core/RecordPool.h"

#include <cassert>
#include <cstring>

#include "EngineCore/LowLevel/Core/Memory.h"

#if defined(__SANITIZE_ADDRESS__)
#define TVX_RECORDS_POISONED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TVX_RECORDS_POISONED 1
#endif
#endif
#if defined(TVX_RECORDS_POISONED)
#include <sanitizer/asan_interface.h>
#endif

namespace Tarvex {
namespace EngineCore {

namespace {

constexpr size_t kBlockSize = Memory::kLargePageSize;
// Records are cut from the block less its last line, the link to the block before.
constexpr size_t kRecordSpace = kBlockSize - RecordPool::kLineSize;

inline void Poison(const volatile void* record, size_t size) {
#if defined(TVX_RECORDS_POISONED)
    ASAN_POISON_MEMORY_REGION(record, size);
#else
    (void)record;
    (void)size;
#endif
}

inline void Unpoison(const volatile void* record, size_t size) {
#if defined(TVX_RECORDS_POISONED)
    ASAN_UNPOISON_MEMORY_REGION(record, size);
#else
    (void)record;
    (void)size;
#endif
}

}  // namespace

RecordPool::RecordPool(size_t recordSize)
    : iRecordSize((recordSize + kLineSize - 1) / kLineSize * kLineSize) {
    assert(recordSize > 0 && iRecordSize <= kRecordSpace);
}

RecordPool::~RecordPool() {
    assert(iUsedCount == 0);
    // Records still out would be left dangling: their blocks stay instead.
    if (iUsedCount != 0) return;
    uint8_t* block = pLastBlock;
    while (block) {
        uint8_t* before;
        std::memcpy(&before, block + kRecordSpace, sizeof before);
        Unpoison(block, kBlockSize);
        Memory::UnmapLargePages(block, kBlockSize);
        block = before;
    }
}

bool RecordPool::TakeBlock() {
    uint8_t* block = static_cast<uint8_t*>(Memory::MapLargePages(kBlockSize));
    if (!block) return false;
    std::memcpy(block + kRecordSpace, &pLastBlock, sizeof pLastBlock);
    Poison(block, kRecordSpace);
    pLastBlock = block;
    pFresh = block;
    pFreshEnd = block + kRecordSpace / iRecordSize * iRecordSize;
    ++iBlockCount;
    return true;
}

void* RecordPool::Take() {
    std::lock_guard<std::mutex> hold(oLock);
    if (!Memory::CountBlock(iRecordSize)) return nullptr;
    void* record;
    if (FreeRecord* free = pFreeHead) {
        Unpoison(free, iRecordSize);
        pFreeHead = free->pNext;
        record = free;
        // The next take reads the next free record's link before anything
        // else: asked for now, for writing, it is on its way while the caller
        // fills this one, instead of one miss after another down a list of
        // records the caches no longer hold.
        if (pFreeHead) __builtin_prefetch(pFreeHead, 1);
    } else {
        if (pFresh == pFreshEnd && !TakeBlock()) {
            Memory::UncountBlock(iRecordSize);
            return nullptr;
        }
        record = pFresh;
        pFresh += iRecordSize;
        Unpoison(record, iRecordSize);
    }
    ++iUsedCount;
    return record;
}

void RecordPool::Give(void* record) {
    if (!record) return;
    std::lock_guard<std::mutex> hold(oLock);
    assert(iUsedCount > 0);
    FreeRecord* free = static_cast<FreeRecord*>(record);
    free->pNext = pFreeHead;
    pFreeHead = free;
    Poison(record, iRecordSize);
    --iUsedCount;
    Memory::UncountBlock(iRecordSize);
}

uint32_t RecordPool::GetUsedCount() const {
    std::lock_guard<std::mutex> hold(oLock);
    return iUsedCount;
}

uint32_t RecordPool::GetBlockCount() const {
    std::lock_guard<std::mutex> hold(oLock);
    return iBlockCount;
}

}  // namespace EngineCore
}  // namespace Tarvex
