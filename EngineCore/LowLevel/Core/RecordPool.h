// RecordPool: equal-sized records, each on whole cache lines, cut in address
// order from large-page blocks, for the records a frame walks one per object
// (an object's AI controller, its AI instances).
//
// Records made one after the other lie one after the other, so a walk in
// creation order reads memory in order, and a record's first line holds its
// first 64 bytes whole (a heap block's 16-byte alignment splits them across
// two lines as often as not). The blocks are asked for as large pages
// (Memory::AllocLargePages' way): 100,000 records need a few TLB entries,
// not one per 4 KiB.
//
// A returned record goes on a free list (the last returned is taken first);
// a take asks for the next free record's line ahead of the next take.
// Blocks are kept for the pool's life; a pool meant to live as long as the
// process is made once and never destroyed, so that records freed at exit
// find it. Every record taken is counted by Memory as a heap block of the
// record's size and fails as one when the test budget is spent
// (Memory::SetFailAfter); the blocks themselves are not counted.
// In builds with AddressSanitizer a free record is poisoned, so a use after
// its release is reported as a heap block's would be.
//
// Thread-safe: takes and returns are locked (they happen when records are
// made and destroyed, never per frame).
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>

namespace Tarvex {
namespace EngineCore {

class RecordPool {
public:
    static constexpr size_t kLineSize = 64;

    // Records of at least `recordSize` bytes (> 0), rounded up to whole lines.
    explicit RecordPool(size_t recordSize);
    // Gives the blocks back; every record must have been returned.
    ~RecordPool();
    RecordPool(const RecordPool&) = delete;
    RecordPool& operator=(const RecordPool&) = delete;

    // A record of GetRecordSize() bytes, line-aligned, or null when memory is short.
    void* Take();
    // Returns a record Take gave; null is ignored.
    void Give(void* record);

    size_t GetRecordSize() const { return iRecordSize; }
    // Records taken and not returned.
    uint32_t GetUsedCount() const;
    // Blocks taken so far (none are given back before the pool goes).
    uint32_t GetBlockCount() const;

private:
    struct FreeRecord {
        FreeRecord* pNext;
    };
    // A new block to cut records from; false when memory is short.
    bool TakeBlock();

    const size_t iRecordSize;
    mutable std::mutex oLock;
    FreeRecord* pFreeHead = nullptr;
    // The current block's uncut rest.
    uint8_t* pFresh = nullptr;
    uint8_t* pFreshEnd = nullptr;
    // The newest block; each block's last line holds the one before it.
    uint8_t* pLastBlock = nullptr;
    uint32_t iBlockCount = 0;
    uint32_t iUsedCount = 0;
};

}  // namespace EngineCore
}  // namespace Tarvex
