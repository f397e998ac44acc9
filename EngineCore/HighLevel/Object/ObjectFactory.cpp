#include "EngineCore/HighLevel/Object/ObjectFactory.h"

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
    for (Slot* block : aBlocks)
        for (uint32_t i = 0; i < kPoolSize; ++i) {
            Slot& s = block[i];
            if (s.eState != kSlotInUse) continue;
            s.eState = kSlotDestroyed;
            s.GetObject()->~Object();
        }
    for (Slot* block : aBlocks) {
        UnpoisonSlotStorage(block, sizeof(Slot) * kPoolSize);
        TVX_FREE_LARGE_PAGES(block, sizeof(Slot) * kPoolSize);
    }
    aBlocks.RemoveAll(true);
    aFree.RemoveAll(true);
    iFirstFreeWord = 0;
    pUsedHead = nullptr;
    iUsedCount = 0;
}

bool ObjectFactory::TakeBlock() {
    uint32_t at = 0;
    Slot* block = static_cast<Slot*>(TVX_ALLOC_LARGE_PAGES(sizeof(Slot) * kPoolSize, kMemTagDefault));
    if (!block) return false;
    while (at < aBlocks.GetCount() && aBlocks[at] < block) ++at;  // a handful of blocks, taken rarely
    FreeBits all;
    for (uint64_t& word : all.aWords) word = ~uint64_t(0);
    if (!aFree.InsertAt(at, all)) {
        TVX_FREE_LARGE_PAGES(block, sizeof(Slot) * kPoolSize);
        return false;
    }
    if (!aBlocks.InsertAt(at, block)) {
        aFree.RemoveAt(at);
        TVX_FREE_LARGE_PAGES(block, sizeof(Slot) * kPoolSize);
        return false;
    }
    for (uint32_t i = 0; i < kPoolSize; ++i) {
        Slot& s = block[i];
        s.pNext = s.pPrevious = nullptr;
        s.eState = kSlotFree;
        PoisonSlotStorage(s.aStorage, sizeof(s.aStorage));
    }
    // The blocks above it moved up one: their words too.
    if (iFirstFreeWord > at * kWordsPerBlock) iFirstFreeWord = at * kWordsPerBlock;
    return true;
}

bool ObjectFactory::FindLowestFree(uint32_t& block, uint32_t& index) {
    const uint32_t words = aFree.GetCount() * kWordsPerBlock;
    for (; iFirstFreeWord < words; ++iFirstFreeWord) {
        block = iFirstFreeWord / kWordsPerBlock;
        const uint64_t bits = aFree[block].aWords[iFirstFreeWord % kWordsPerBlock];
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
    uint64_t& word = aFree[block].aWords[index / 64];
    word &= word - 1;  // its bit is the lowest one set
    Slot* s = aBlocks[block] + index;
    // The next free slot is most often the next one up: its lines are asked
    // for now, for writing, so that they arrive while this object is made and
    // joins its scene rather than when the next one is constructed.
    const Slot* next = word ? aBlocks[block] + (index & ~63u) + __builtin_ctzll(word)
                       : index % 64 == 63 && index + 1 < kPoolSize && (aFree[block].aWords[index / 64 + 1] & 1) ? s + 1
                                                                                                    : nullptr;
    if (next) {
        const char* p = reinterpret_cast<const char*>(next);
        for (size_t at = 0; at < sizeof(Slot); at += 64) __builtin_prefetch(p + at, 1);
    }
    s->pPrevious = nullptr;
    s->pNext = pUsedHead;
    if (pUsedHead) pUsedHead->pPrevious = s;
    pUsedHead = s;
    ++iUsedCount;
    s->eState = kSlotInUse;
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
    if (!s || s->eState != kSlotInUse) return true;  // destroyed already (shut-down), or not ours
    s->eState = kSlotDestroyed;
    if (bTearingDown) {
        // Set off by the destructor's own walk: destroyed once, the slot kept
        // as it is until the blocks go.
        object->~Object();
        return true;
    }
    if (s->pPrevious)
        s->pPrevious->pNext = s->pNext;
    else
        pUsedHead = s->pNext;
    if (s->pNext) s->pNext->pPrevious = s->pPrevious;
    --iUsedCount;
    // Out of the used list first: releases this destruction sets off meet
    // lists without this slot, and no object is made in it before it is free.
    object->~Object();
    s->pPrevious = s->pNext = nullptr;
    const uint32_t index = uint32_t(s - aBlocks[block]);
    aFree[block].aWords[index / 64] |= uint64_t(1) << (index % 64);
    const uint32_t word = block * kWordsPerBlock + index / 64;
    if (word < iFirstFreeWord) iFirstFreeWord = word;
    s->eState = kSlotFree;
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
    for (Slot* s = pUsedHead; s; s = s->pNext) {
        const Object* o = s->GetObject();
        Log::MessageF(Log::kNone, "    -> '%s' (%d)", o->GetName(), int32_t(o->GetRefCount()));
    }
    Log::Message(Log::kNone, "========================");
}

}  // namespace EngineCore
}  // namespace Tarvex
