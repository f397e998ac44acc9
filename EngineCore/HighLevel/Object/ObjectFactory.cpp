#include "EngineCore/HighLevel/Object/ObjectFactory.h"

#include <algorithm>
#include <cassert>
#include <new>

#include "EngineCore/HighLevel/Model/ObjectModel.h"
#include "EngineCore/HighLevel/Object/ObjectGroupAttributes.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Log.h"

#if defined(__SANITIZE_ADDRESS__)
#define TVX_OBJECT_SLOTS_POISONED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TVX_OBJECT_SLOTS_POISONED 1
#endif
#endif
#if defined(TVX_OBJECT_SLOTS_POISONED)
#include <sanitizer/asan_interface.h>
#endif

namespace Tarvex {
namespace EngineCore {

namespace {

// The kernel slot's part and its typed view, computed once per part. Every
// object factory's construction and destruction forgets the pair, so a part
// made at a freed factory's address is typed afresh.
struct TypedSlotCache {
    KernelSubsystem* part = nullptr;
    ObjectFactory* typed = nullptr;
};
TypedSlotCache gSlotCache;

// A free slot's storage is poisoned under AddressSanitizer: a released object
// is then reported on use, as a freed heap block would be.
inline void PoisonSlotStorage(const volatile void* storage, size_t size) {
#if defined(TVX_OBJECT_SLOTS_POISONED)
    ASAN_POISON_MEMORY_REGION(storage, size);
#else
    (void)storage;
    (void)size;
#endif
}
inline void UnpoisonSlotStorage(const volatile void* storage, size_t size) {
#if defined(TVX_OBJECT_SLOTS_POISONED)
    ASAN_UNPOISON_MEMORY_REGION(storage, size);
#else
    (void)storage;
    (void)size;
#endif
}

}  // namespace

ObjectFactory* ObjectFactory::GetKernelFactory() {
    KernelSubsystem* part = Kernel::GetInstance()->GetSubsystem(Kernel::kSlotObjectFactory);
    if (part != gSlotCache.part) {
        gSlotCache.part = part;
        gSlotCache.typed = dynamic_cast<ObjectFactory*>(part);
    }
    return gSlotCache.typed;
}

KernelSubsystem* ObjectFactory::Create() { return new ObjectFactory(); }

ObjectFactory::ObjectFactory() {
    gSlotCache = TypedSlotCache();
    Object::InstallRecordIO();  // group records nest whole object records
    TakeBlock();  // without it, the first CreateObject tries again
}

ObjectFactory::~ObjectFactory() {
    gSlotCache = TypedSlotCache();
    bTearingDown = true;
    // Nothing takes a block while tearing down: the table stays as it is.
    for (uint32_t b = 0; b < aBlocks.GetCount(); ++b)
        for (uint32_t i = 0; i < kPoolSize; ++i) {
            SlotState& state = aStates[b]->aStates[i];
            if (state != kSlotInUse) continue;
            state = kSlotDestroyed;
            aBlocks[b][i].GetObject()->~Object();
        }
    for (Slot* block : aBlocks) {
        UnpoisonSlotStorage(block, sizeof(Slot) * kPoolSize);
        TVX_FREE_LARGE_PAGES(block, sizeof(Slot) * kPoolSize);
    }
    for (BlockState* state : aStates) TVX_DELETE(state);
    aBlocks.RemoveAll(true);
    aStates.RemoveAll(true);
    iFirstFreeWord = 0;
    iUsedCount = 0;
}

bool ObjectFactory::TakeBlock() {
    uint32_t at = 0;
    Slot* block = static_cast<Slot*>(TVX_ALLOC_LARGE_PAGES(sizeof(Slot) * kPoolSize, kMemTagDefault));
    if (!block) return false;
    while (at < aBlocks.GetCount() && aBlocks[at] < block) ++at;  // a handful of blocks, taken rarely
    BlockState* state = TVX_NEW(BlockState, kMemTagDefault);
    if (!state || !aStates.InsertAt(at, state)) {
        TVX_DELETE(state);
        TVX_FREE_LARGE_PAGES(block, sizeof(Slot) * kPoolSize);
        return false;
    }
    if (!aBlocks.InsertAt(at, block)) {
        aStates.RemoveAt(at);
        TVX_DELETE(state);
        TVX_FREE_LARGE_PAGES(block, sizeof(Slot) * kPoolSize);
        return false;
    }
    for (uint64_t& word : state->aFreeWords) word = ~uint64_t(0);
    for (uint32_t i = 0; i < kPoolSize; ++i) {
        state->aMadeAt[i] = 0;
        state->aStates[i] = kSlotFree;
    }
    PoisonSlotStorage(block, sizeof(Slot) * kPoolSize);
    // The blocks above it moved up one: their words too.
    if (iFirstFreeWord > at * kWordsPerBlock) iFirstFreeWord = at * kWordsPerBlock;
    return true;
}

bool ObjectFactory::FindLowestFree(uint32_t& block, uint32_t& index) {
    const uint32_t words = aStates.GetCount() * kWordsPerBlock;
    for (; iFirstFreeWord < words; ++iFirstFreeWord) {
        block = iFirstFreeWord / kWordsPerBlock;
        const uint64_t bits = aStates[block]->aFreeWords[iFirstFreeWord % kWordsPerBlock];
        if (bits) {
            index = (iFirstFreeWord % kWordsPerBlock) * 64 + uint32_t(__builtin_ctzll(bits));
            return true;
        }
    }
    return false;
}

ObjectFactory::Slot* ObjectFactory::FindSlot(const Object* object) const {
    uint32_t block;
    return FindSlot(object, block);
}

ObjectFactory::Slot* ObjectFactory::FindSlot(const Object* object, uint32_t& blockIndex) const {
    const uintptr_t p = reinterpret_cast<uintptr_t>(object);
    uint32_t low = 0, high = aBlocks.GetCount();
    while (low < high) {  // the first block above p
        const uint32_t middle = (low + high) / 2;
        if (reinterpret_cast<uintptr_t>(aBlocks[middle]) <= p)
            low = middle + 1;
        else
            high = middle;
    }
    if (low == 0) return nullptr;
    blockIndex = low - 1;
    Slot* block = aBlocks[low - 1];
    const uintptr_t offset = p - reinterpret_cast<uintptr_t>(block);
    if (offset >= sizeof(Slot) * kPoolSize) return nullptr;
    Slot* s = block + offset / sizeof(Slot);
    return reinterpret_cast<uintptr_t>(s->aStorage) == p ? s : nullptr;
}

Object* ObjectFactory::CreateObject(uint32_t type, uint32_t id) {
    uint32_t block, index;
    if (!FindLowestFree(block, index)) {
        if (bTearingDown || !TakeBlock() || !FindLowestFree(block, index)) return nullptr;
    }
    BlockState& state = *aStates[block];
    uint64_t& word = state.aFreeWords[index / 64];
    word &= word - 1;  // its bit is the lowest one set
    Slot* s = aBlocks[block] + index;
    // The next free slot is most often the next one up: its lines are asked
    // for now, for writing, so that they arrive while this object is made and
    // joins its scene rather than when the next one is constructed.
    const Slot* next = word ? aBlocks[block] + (index & ~63u) + __builtin_ctzll(word)
                       : index % 64 == 63 && index + 1 < kPoolSize && (state.aFreeWords[index / 64 + 1] & 1) ? s + 1
                                                                                                    : nullptr;
    if (next) {
        const char* p = reinterpret_cast<const char*>(next);
        for (size_t at = 0; at < sizeof(Slot); at += 64) __builtin_prefetch(p + at, 1);
    }
    ++iUsedCount;
    state.aStates[index] = kSlotInUse;
    state.aMadeAt[index] = ++iMade;
    UnpoisonSlotStorage(s->aStorage, sizeof(s->aStorage));
    Object* object = new (s->aStorage) Object();
    if (type) object->CreateAttributes(type);
    if (id) {
        object->SetID(id);
        if (ObjectGroupAttributes* group = object->GetGroupAttributes()) {
            uint32_t next = id + 1;
            for (uint32_t i = 0; i < group->GetSubObjectCount(); ++i)
                next = RecursivelyAssignID(group->GetSubObjectAt(i), next);
        }
    }
    return object;
}

Object* ObjectFactory::CreateObject(ObjectModel* model, uint32_t id) {
    Object* object = CreateObject(uint32_t(0), id);
    if (object && model && model->GetDefaultObject()) object->Copy(model->GetDefaultObject(), true);
    return object;
}

Object* ObjectFactory::CreateObject(const Object* source, uint32_t id) {
    if (!source) return nullptr;
    Object* object = CreateObject(source->GetType(), id);
    if (object) object->Copy(source, true);
    return object;
}

bool ObjectFactory::RemoveObject(Object* object) {
    if (!object) return true;
    uint32_t block = 0;
    Slot* s = FindSlot(object, block);
    assert(s && "an object of another factory");
    if (!s) return true;  // not ours
    const uint32_t index = uint32_t(s - aBlocks[block]);
    BlockState& state = *aStates[block];
    if (state.aStates[index] != kSlotInUse) return true;  // destroyed already (shut-down)
    state.aStates[index] = kSlotDestroyed;
    if (bTearingDown) {
        // Set off by the destructor's own walk: destroyed once, the slot kept
        // as it is until the blocks go.
        object->~Object();
        return true;
    }
    --iUsedCount;
    // Counted out first: releases this destruction sets off see it gone, and
    // no object is made in its slot before it is free.
    Slot* const base = aBlocks[block];
    object->~Object();
    // A block taken meanwhile (by an object made on the way) below this one
    // moved it up the table; its state stays where it is.
    if (aBlocks[block] != base) FindSlot(object, block);
    state.aFreeWords[index / 64] |= uint64_t(1) << (index % 64);
    const uint32_t word = block * kWordsPerBlock + index / 64;
    if (word < iFirstFreeWord) iFirstFreeWord = word;
    state.aStates[index] = kSlotFree;
    PoisonSlotStorage(s->aStorage, sizeof(s->aStorage));
    return true;
}

uint32_t ObjectFactory::RecursivelyAssignID(Object* object, uint32_t id) {
    if (!object) return id;
    object->SetID(id++);
    if (ObjectGroupAttributes* group = object->GetGroupAttributes())
        for (uint32_t i = 0; i < group->GetSubObjectCount(); ++i) id = RecursivelyAssignID(group->GetSubObjectAt(i), id);
    return id;
}

void ObjectFactory::DumpContent() const {
    Log::Message(Log::kNone, "========================");
    Log::Message(Log::kNone, "Dumping Object Factory :");
    Log::Message(Log::kNone, "========================");
    Log::MessageF(Log::kNone, "%d Objects :", int32_t(iUsedCount));
    // Newest first: by the order they were made in, the last one first.
    Array<uint64_t, kMemTagDefault> used;
    if (used.Grow(iUsedCount))
        for (uint32_t b = 0; b < aBlocks.GetCount(); ++b)
            for (uint32_t i = 0; i < kPoolSize; ++i)
                if (aStates[b]->aStates[i] == kSlotInUse)
                    used.Add(uint64_t(iMade - aStates[b]->aMadeAt[i]) << 32 | (b * kPoolSize + i));
    std::sort(used.GetItems(), used.GetItems() + used.GetCount());
    for (uint64_t entry : used) {
        const uint32_t at = uint32_t(entry);
        const Object* o = aBlocks[at / kPoolSize][at % kPoolSize].GetObject();
        Log::MessageF(Log::kNone, "    -> '%s' (%d)", o->GetName(), int32_t(o->GetRefCount()));
    }
    Log::Message(Log::kNone, "========================");
}

}  // namespace EngineCore
}  // namespace Tarvex
