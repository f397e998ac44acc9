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
    pUsedHead = pFreeHead = nullptr;
    iUsedCount = 0;
}

bool ObjectFactory::TakeBlock() {
    uint32_t at = 0;
    Slot* block = static_cast<Slot*>(TVX_ALLOC_LARGE_PAGES(sizeof(Slot) * kPoolSize, kMemTagDefault));
    if (!block) return false;
    while (at < aBlocks.GetCount() && aBlocks[at] < block) ++at;  // a handful of blocks, taken rarely
    if (!aBlocks.InsertAt(at, block)) {
        TVX_FREE_LARGE_PAGES(block, sizeof(Slot) * kPoolSize);
        return false;
    }
    for (uint32_t i = 0; i < kPoolSize; ++i) {
        Slot& s = block[i];
        s.pNext = i + 1 < kPoolSize ? block + i + 1 : pFreeHead;
        s.pPrevious = nullptr;
        s.eState = kSlotFree;
        PoisonSlotStorage(s.aStorage, sizeof(s.aStorage));
    }
    pFreeHead = block;
    return true;
}

ObjectFactory::Slot* ObjectFactory::FindSlot(const Object* object) const {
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
    Slot* block = aBlocks[low - 1];
    const uintptr_t offset = p - reinterpret_cast<uintptr_t>(block);
    if (offset >= sizeof(Slot) * kPoolSize) return nullptr;
    Slot* s = block + offset / sizeof(Slot);
    return reinterpret_cast<uintptr_t>(s->aStorage) == p ? s : nullptr;
}

Object* ObjectFactory::CreateObject(uint32_t type, uint32_t id) {
    if (!pFreeHead && (bTearingDown || !TakeBlock())) return nullptr;
    Slot* s = pFreeHead;
    pFreeHead = s->pNext;
    // The next slot free is most often the next one up (see TakeBlock and the
    // scene's clear): its lines are asked for now, for writing, so that they
    // arrive while this object is made and joins its scene rather than when
    // the next one is constructed.
    if (const Slot* next = pFreeHead) {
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
    Slot* s = FindSlot(object);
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
    s->pPrevious = nullptr;
    s->pNext = pFreeHead;
    pFreeHead = s;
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
