// ObjectFactory: the kernel's maker of objects (the object factory slot).
//
// It constructs a pool of 4096 objects at once when it is made; objects
// beyond the pool come from the heap one by one. A pool slot cycles between
// the free list, where it always holds a fresh object, and the used list
// (newest first); the free list is last in, first out. A released pool object
// is destroyed and rebuilt in place at once, so creating one only relinks a
// slot and makes the requested blocks. Pool membership is an address range
// test; heap objects are in no list and not counted.
//
// Every object returned by CreateObject has one reference, the caller's, ended
// with Object::Release, which brings the object back here (RemoveObject).
//
// Shut-down: the destructor destroys the 4096 pooled objects in slot order,
// whether in use or not; releases that this sets off reach objects already
// destroyed as no-ops. Heap objects still alive are left alone.
// Main thread only; nothing locks.
#pragma once

#include <cstddef>
#include <cstdint>

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/Kernel/KernelSubsystem.h"

namespace Tarvex {
namespace EngineCore {

class ObjectModel;

class ObjectFactory : public KernelSubsystem {
public:
    static constexpr uint32_t kPoolSize = 4096;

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
    // Destroys the object (pooled: rebuilt fresh in its slot); always true.
    bool RemoveObject(Object* object);
    // Numbers the object and its group descendants depth-first, parent before
    // children, from `id`; returns the next unused identifier.
    uint32_t RecursivelyAssignID(Object* object, uint32_t id);
    // Logs the objects in use, newest first (category 0).
    void DumpContent() const override;

    uint32_t GetCapacity() const { return iCapacity; }
    uint32_t GetUsedCount() const { return iUsedCount; }
    // Whether the object lives in this factory's pool.
    bool IsPooled(const Object* object) const {
        const uintptr_t p = reinterpret_cast<uintptr_t>(object);
        return iCapacity && p >= uintptr_t(pPool) && p < uintptr_t(pPool + iCapacity);
    }

private:
    struct Slot {
        Slot* pNext;
        Slot* pPrevious;
        bool bDestroyed;  // set during the factory's own destruction
        alignas(Object) unsigned char aStorage[sizeof(Object)];
        Object* GetObject() { return reinterpret_cast<Object*>(aStorage); }
    };

    // A pooled object always sits in its slot's storage.
    static Slot* SlotOf(Object* object) {
        return reinterpret_cast<Slot*>(reinterpret_cast<unsigned char*>(object) - offsetof(Slot, aStorage));
    }

    Slot* pPool = nullptr;
    Slot* pUsedHead = nullptr;
    Slot* pFreeHead = nullptr;
    uint32_t iCapacity = 0;
    uint32_t iUsedCount = 0;
    bool bTearingDown = false;
};

}  // namespace EngineCore
}  // namespace Tarvex
