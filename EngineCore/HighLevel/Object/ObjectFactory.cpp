#include "EngineCore/HighLevel/Object/ObjectFactory.h"

#include <new>

#include "EngineCore/HighLevel/Model/ObjectModel.h"
#include "EngineCore/HighLevel/Object/ObjectGroupAttributes.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Log.h"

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
    void* block = TVX_MALLOC(sizeof(Slot) * kPoolSize, kMemTagDefault);
    if (!block) return;  // no pool: every object comes from the heap
    pPool = static_cast<Slot*>(block);
    for (uint32_t i = 0; i < kPoolSize; ++i) {
        Slot* s = new (pPool + i) Slot;
        s->pNext = i + 1 < kPoolSize ? pPool + i + 1 : nullptr;
        s->pPrevious = i ? pPool + i - 1 : nullptr;
        s->bDestroyed = false;
        new (s->aStorage) Object();
    }
    pFreeHead = pPool;
    iCapacity = kPoolSize;
}

ObjectFactory::~ObjectFactory() {
    gSlotCache = TypedSlotCache();
    if (!pPool) return;
    bTearingDown = true;
    for (uint32_t i = 0; i < iCapacity; ++i) {
        Slot& s = pPool[i];
        if (s.bDestroyed) continue;
        s.bDestroyed = true;
        s.GetObject()->~Object();
    }
    TVX_FREE(pPool, sizeof(Slot) * kPoolSize);
    pPool = pUsedHead = pFreeHead = nullptr;
    iCapacity = iUsedCount = 0;
}

Object* ObjectFactory::CreateObject(uint32_t type, uint32_t id) {
    Object* object;
    if (Slot* s = pFreeHead) {
        pFreeHead = s->pNext;
        if (pFreeHead) pFreeHead->pPrevious = nullptr;
        s->pPrevious = nullptr;
        s->pNext = pUsedHead;
        if (pUsedHead) pUsedHead->pPrevious = s;
        pUsedHead = s;
        ++iUsedCount;
        object = s->GetObject();
    } else {
        object = TVX_NEW(Object, kMemTagDefault);
        if (!object) return nullptr;
    }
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
    if (IsPooled(object)) {
        Slot* s = SlotOf(object);
        if (bTearingDown) {
            // Set off by the destructor's own walk: destroy once, never rebuild.
            if (!s->bDestroyed) {
                s->bDestroyed = true;
                object->~Object();
            }
            return true;
        }
        if (iUsedCount == 0) return true;
        if (s->pPrevious)
            s->pPrevious->pNext = s->pNext;
        else
            pUsedHead = s->pNext;
        if (s->pNext) s->pNext->pPrevious = s->pPrevious;
        s->pPrevious = nullptr;
        s->pNext = pFreeHead;
        if (pFreeHead) pFreeHead->pPrevious = s;
        pFreeHead = s;
        --iUsedCount;
        object->~Object();
        new (s->aStorage) Object();
        return true;
    }
    TVX_DELETE(object);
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
