// ObjectAttributes: the base of every attribute block an object carries, one
// block per bit of the object's type mask, and the table that makes them.
//
// The virtual operations below are the whole contract between an object and
// its blocks: the object calls each on every block it has, in type-bit order.
// A block keeps a link to its owner, set by the object right after creating
// the block; the block never counts or releases its owner.
//
// Constructor table: one constructor per type bit index (0 camera .. 9
// projector). Object::CreateAttributes asks it; a kind without a constructor
// (not built yet) logs a line and fails as an allocation does. The engine's
// kinds are installed on first use; subsystems that build a kind, and tests
// with recording blocks, replace an entry with SetConstructor. A constructor
// allocates under its kind's memory tag and answers null when memory runs out.
//
// Blocks allocate through the counted heap: `new` and `delete` go through
// Memory::OptimizedMalloc/OptimizedFree (null on failure, never a throw).
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Box.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Resource/Resource.h"
#include "EngineCore/LowLevel/Resource/ResourceRef.h"

namespace Tarvex {
namespace EngineCore {

class File;
class Object;
class ObjectModel;

class ObjectAttributes {
public:
    using Constructor = ObjectAttributes* (*)();

    ObjectAttributes() = default;
    virtual ~ObjectAttributes() {}
    ObjectAttributes(const ObjectAttributes&) = delete;
    ObjectAttributes& operator=(const ObjectAttributes&) = delete;

    // Reads the block's section of an object record of `version`; false when
    // the section cannot be entered.
    virtual bool Load(File& file, uint8_t version) = 0;
    // Writes the block's section; false when it cannot be begun.
    virtual bool Save(File& file) const = 0;
    // Copies from the same block of `source` (which has one).
    virtual bool Copy(const Object* source) { return true; }
    virtual bool SearchReferencedResources(Resource::Type type, Array<ResourceRef, kMemTagDefault>& list,
                                           bool onlyModified, bool skipModels) const {
        return false;
    }
    virtual bool SearchReferencedObjectModels(uint32_t type, Array<ObjectModel*, kMemTagDefault>& list) const {
        return false;
    }
    virtual void OnObjectModelChanged() {}
    virtual void OnObjectParentChanged() {}
    virtual void OnObjectSceneWillChange() {}
    virtual void OnObjectSceneChanged() {}
    virtual void OnObjectUpdate() {}
    virtual void OnObjectReinit() {}
    virtual void OnObjectRunOneFrame(float frameTime) {}
    // Writes the block's box in global space; true when it bounds the block.
    virtual bool ComputeBoundingBox(Box& box) const = 0;

    Object* GetOwner() const { return pOwner; }
    void SetOwner(Object* owner) { pOwner = owner; }

    // ---- Constructor table ----
    // Replaces the constructor of a type bit index (0..9); null empties it.
    static void SetConstructor(uint32_t bitIndex, Constructor constructor);
    static Constructor GetConstructor(uint32_t bitIndex);
    // Puts the engine's own constructors back (tests restore the table with it).
    static void InstallEngineConstructors();
    // A new block of that index, or null (logged when the kind is not built).
    static ObjectAttributes* Construct(uint32_t bitIndex);

    static void* operator new(size_t size) noexcept {
        return Memory::OptimizedMalloc(size, kMemTagDefault, __FILE__, __LINE__);
    }
    // Kinds under another memory tag allocate with this one.
    static void* operator new(size_t size, uint8_t tag) noexcept {
        return Memory::OptimizedMalloc(size, tag, __FILE__, __LINE__);
    }
    static void operator delete(void* block, size_t size) noexcept { Memory::OptimizedFree(block, size); }
    static void operator delete(void* block, uint8_t) noexcept { Memory::OptimizedFree(block, 0); }
    static void* operator new[](size_t) = delete;
    static void operator delete[](void*) = delete;

    // The constructor a kind registers: a new T, or null.
    template <typename T, uint8_t Tag = kMemTagDefault>
    static ObjectAttributes* ConstructThrough() {
        return new (Tag) T();
    }

protected:
    // Enters the block's section; false (nothing entered) when its size word
    // is missing or its body runs past the data.
    static bool BeginReadSection(File& file);

    Object* pOwner = nullptr;
};

}  // namespace EngineCore
}  // namespace Tarvex
