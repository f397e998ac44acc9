// Pool: a fixed set of equal-sized blocks carved out of one counted allocation.
//
// Taking and returning a block are constant-time list operations with no heap
// call: free slots form a stack (the slot returned last is handed out first) and
// slots in use a doubly linked list, so one can be unlinked from its middle.
// Payloads are aligned like malloc's (16 bytes on 64-bit), whatever the block size.
//
// A pool takes no lock: its owner uses it from one thread.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>

namespace Tarvex {
namespace EngineCore {

class Pool {
public:
    static constexpr uint32_t kDefaultCapacity = 8192;

    // Records the shape; no memory is taken until Create.
    constexpr explicit Pool(uint32_t blockSize) : mBlockSize(blockSize) {}
    // Frees the slots unless blocks are still in use (then they are left alone:
    // their holder may still touch them).
    ~Pool();
    Pool(const Pool&) = delete;
    Pool& operator=(const Pool&) = delete;

    // Takes the slot array and links every slot into the free list in address
    // order; false (pool left empty) when memory is short.
    bool Create(uint32_t capacity, uint8_t memoryTag);
    // Frees the slot array and clears the record; blocks in use must have been
    // returned. Does nothing for a pool that was not created.
    void Destroy();

    // A block of BlockSize() bytes, or null when the pool is exhausted or not created.
    inline void* Alloc() {
        Slot* slot = mFreeHead;
        if (!slot) return nullptr;
        mFreeHead = slot->next;
        if (mFreeHead) mFreeHead->previous = nullptr;
        slot->next = mUsedHead;
        slot->previous = nullptr;
        if (mUsedHead) mUsedHead->previous = slot;
        mUsedHead = slot;
        ++mUsedCount;
        return PayloadOf(slot);
    }

    // True when `block` lies in this pool's slot array and the pool has blocks
    // in use (an idle pool cannot hold anything to release).
    inline bool Holds(const void* block) const {
        const uint8_t* p = static_cast<const uint8_t*>(block);
        return mUsedCount != 0 && p >= reinterpret_cast<const uint8_t*>(mSlots) && p < mEnd;
    }

    // Returns a block that Holds() answered true for.
    inline void Free(void* block) {
        assert(Holds(block));
        Slot* slot = SlotOf(block);
        assert((reinterpret_cast<uint8_t*>(slot) - reinterpret_cast<uint8_t*>(mSlots)) %
                   mSlotSize == 0);
        if (slot->previous)
            slot->previous->next = slot->next;
        else
            mUsedHead = slot->next;
        if (slot->next) slot->next->previous = slot->previous;
        slot->next = mFreeHead;
        slot->previous = nullptr;
        if (mFreeHead) mFreeHead->previous = slot;
        mFreeHead = slot;
        --mUsedCount;
    }

    bool IsCreated() const { return mSlots != nullptr; }
    uint32_t GetBlockSize() const { return mBlockSize; }
    uint32_t GetCapacity() const { return mCapacity; }
    uint32_t GetUsedCount() const { return mUsedCount; }
    // Bytes of one slot (links and payload, rounded up to keep payloads aligned).
    size_t GetSlotSize() const { return mSlotSize; }

private:
    struct Slot {
        Slot* next;
        Slot* previous;
        // the payload follows
    };
    static constexpr size_t kAlignment = alignof(std::max_align_t);
    static_assert(sizeof(Slot) % kAlignment == 0, "payloads must stay aligned");

    static inline void* PayloadOf(Slot* slot) { return reinterpret_cast<uint8_t*>(slot) + sizeof(Slot); }
    static inline Slot* SlotOf(void* payload) {
        return reinterpret_cast<Slot*>(static_cast<uint8_t*>(payload) - sizeof(Slot));
    }

    Slot* mSlots = nullptr;     // first slot, null when not created
    Slot* mUsedHead = nullptr;  // slots in use
    Slot* mFreeHead = nullptr;  // free slots; null when exhausted
    uint32_t mCapacity = 0;
    uint32_t mUsedCount = 0;
    uint32_t mBlockSize;
    uint32_t mSlotSize = 0;
    const uint8_t* mEnd = nullptr;  // one past the last slot
};

}  // namespace EngineCore
}  // namespace Tarvex
