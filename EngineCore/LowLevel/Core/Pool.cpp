/*
 * Create obtains one block, cuts it into slots and chains them all as free; Destroy gives the
 * block back in one call. Taking and returning slots in between only relinks them.
 */
#include "EngineCore/LowLevel/Core/Pool.h"

#include "EngineCore/LowLevel/Core/Memory.h"

namespace Tarvex {
namespace EngineCore {

Pool::~Pool() {
    if (mUsedCount == 0) Destroy();
}

bool Pool::Create(uint32_t capacity, uint8_t memoryTag) {
    assert(!IsCreated() && capacity > 0);
    // With asserts compiled out, a second Create keeps the existing slots and their capacity.
    if (IsCreated()) return true;
    // Rounds up to the alignment: with 16-byte links, a 20-byte block and alignment 16, a slot
    // takes 48 bytes.
    const size_t slotSize = (sizeof(Slot) + mBlockSize + kAlignment - 1) / kAlignment * kAlignment;
    // Payloads keep the prefixed block's alignment because every slot size is a
    // multiple of it.
    uint8_t* slots = static_cast<uint8_t*>(
        Memory::AllocPrefixed(capacity, slotSize, memoryTag, __FILE__, __LINE__));
    if (!slots) return false;

    Slot* previous = nullptr;
    for (uint32_t i = 0; i < capacity; ++i) {
        Slot* slot = reinterpret_cast<Slot*>(slots + i * slotSize);
        slot->previous = previous;
        slot->next = nullptr;
        if (previous) previous->next = slot;
        previous = slot;
    }
    mSlots = reinterpret_cast<Slot*>(slots);
    mFreeHead = mSlots;
    mUsedHead = nullptr;
    mCapacity = capacity;
    mUsedCount = 0;
    mSlotSize = static_cast<uint32_t>(slotSize);
    mEnd = slots + size_t(capacity) * slotSize;
    return true;
}

void Pool::Destroy() {
    if (!mSlots) return;
    assert(mUsedCount == 0);
    // The slot size must still be set here, so the fields are cleared only afterwards.
    Memory::FreePrefixed(mSlots, mSlotSize);
    mSlots = mUsedHead = mFreeHead = nullptr;
    mCapacity = mUsedCount = mSlotSize = 0;
    mEnd = nullptr;
}

}  // namespace EngineCore
}  // namespace Tarvex
