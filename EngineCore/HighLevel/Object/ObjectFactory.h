// ObjectFactory: the kernel's maker of objects (the object factory slot).
//
// Objects live in slots cut from blocks of kPoolSize slots: one block is taken
// when the factory is made, another each time every slot is in use. A slot is
// either free, holding no object, or in use. A new object takes the free slot
// at the lowest address, whatever order the slots were freed in: a scene
// cleared and filled again gets its objects at rising addresses across all
// blocks, so that its kind tables, ordered by address, take each at their end
// (a last-freed-first list handed them back block by block, at falling
// addresses within each, where the system gave later blocks lower addresses).
// A released object is destroyed at once and its slot is free again; the
// blocks stay until the factory goes, so a scene cleared and loaded again
// makes its objects in memory the process already has, without a heap call or
// a page fault per object. Blocks are asked for as large pages
// (Memory::AllocLargePages): a frame's walk over 100,000 objects then needs a
// few TLB entries for them, not one per 4 KiB. Bounds: the capacity never
// exceeds the most objects in use at once, rounded up to whole blocks (at
// least one block), and every block is given back by the destructor. When
// every slot is in use and no block can be taken, CreateObject answers null.
// In builds with AddressSanitizer a free slot's storage is poisoned, so a use
// of a released object is reported as a use after free of a heap block would be.
//
// Every object returned by CreateObject has one reference, the caller's, ended
// with Object::Release, which brings the object back here (RemoveObject).
//
// Shut-down: the destructor destroys the objects still in their slots, in
// slot order; releases that this sets off reach objects already destroyed as
// no-ops. Then the blocks are freed.
// Main thread only; nothing locks.
#pragma once

#include <cstddef>
#include <cstdint>

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/Kernel/KernelSubsystem.h"
#include "EngineCore/LowLevel/Core/Array.h"

namespace Tarvex {
namespace EngineCore {

class ObjectModel;

class ObjectFactory : public KernelSubsystem {
public:
    // Slots per block.
    static constexpr uint32_t kPoolSize = 4096;
    static_assert(kPoolSize % 64 == 0, "a block's free slots are whole words of bits");

    ObjectFactory();
    ~ObjectFactory() override;
    ObjectFactory(const ObjectFactory&) = delete;
    ObjectFactory& operator=(const ObjectFactory&) = delete;

    // The factory in the kernel's object factory slot; null when the slot is
    // empty or holds another kind of part.
    static ObjectFactory* GetKernelFactory();
    // The creator Kernel::InstallEngineSubsystems registers.
    static KernelSubsystem* Create();

    // A new object with the blocks of `type`; when `id` is not 0 it numbers the
    // object (and its group members) from `id`. Null when memory runs out.
    Object* CreateObject(uint32_t type, uint32_t id);
    // A copy of the model's default object, holding a reference on the model;
    // a bare object for a null model or one without default object.
    Object* CreateObject(ObjectModel* model, uint32_t id);
    // A copy of `source` (model included); null for a null source.
    Object* CreateObject(const Object* source, uint32_t id);
    // Destroys the object and frees its slot; always true
    // (an object of none of this factory's blocks is left alone).
    bool RemoveObject(Object* object);
    // Numbers the object and its group descendants depth-first, parent before
    // children, from `id`; returns the next unused identifier.
    uint32_t RecursivelyAssignID(Object* object, uint32_t id);
    // Logs the objects in use, newest first (category 0).
    void DumpContent() const override;

    // Slots in all blocks.
    uint32_t GetCapacity() const { return aBlocks.GetCount() * kPoolSize; }
    uint32_t GetUsedCount() const { return iUsedCount; }
    // Whether the object lives in one of this factory's blocks.
    bool IsPooled(const Object* object) const { return FindSlot(object) != nullptr; }

private:
    enum SlotState : uint8_t { kSlotFree, kSlotInUse, kSlotDestroyed };
    // An object's storage alone, on whole lines: the object's first 64 bytes
    // (what the frame's walk and the view tests read) are one line, and a
    // walk over objects made one after another reads nothing but objects
    // (the slots' bookkeeping is in BlockState). Blocks are line-aligned.
    struct alignas(64) Slot {
        unsigned char aStorage[sizeof(Object)];
        Object* GetObject() { return reinterpret_cast<Object*>(aStorage); }
    };

    // The slot holding `object` (a binary search of the blocks by address),
    // or null when it lies in none.
    Slot* FindSlot(const Object* object) const;
    // Takes one more block, every slot free; false, with nothing changed,
    // when memory is short.
    bool TakeBlock();
    // The block holding `object` (its index in aBlocks) and the slot, or null
    // when it lies in none.
    Slot* FindSlot(const Object* object, uint32_t& block) const;
    // The free slot at the lowest address (its block and index there), or
    // false when every slot is in use. Words below iFirstFreeWord are known
    // to have no free slot; the search moves it up past the ones it finds so.
    bool FindLowestFree(uint32_t& block, uint32_t& index);

    static constexpr uint32_t kWordsPerBlock = kPoolSize / 64;
    // A block's bookkeeping, beside its slots: one bit per slot, set while
    // the slot is free; each slot's state; and the order its object was made
    // in, for the dump's newest first.
    struct BlockState {
        uint64_t aFreeWords[kWordsPerBlock];
        uint32_t aMadeAt[kPoolSize];
        SlotState aStates[kPoolSize];
    };

    Array<Slot*, kMemTagDefault> aBlocks;  // ascending addresses
    Array<BlockState*, kMemTagDefault> aStates;  // aStates[i] for aBlocks[i]
    uint32_t iFirstFreeWord = 0;                 // over all blocks' words, in block order
    uint32_t iMade = 0;                          // objects made so far (wraps)
    uint32_t iUsedCount = 0;
    bool bTearingDown = false;
};

}  // namespace EngineCore
}  // namespace Tarvex
