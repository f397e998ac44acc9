// RefCounter: intrusive reference count for shared engine objects.
//
// A new object starts with one reference, its creator's. AddRef takes another;
// the Release that drops the last one runs the virtual destructor and returns
// the object's memory to the engine heap with the size it was allocated with.
// Objects live in the counted heap: TVX_NEW(Derived, tag, ...) or a plain `new`
// (the class allocator, default tag) take the block from Memory::OptimizedMalloc,
// and the sized class deallocator gives the dynamic type's size back to
// Memory::OptimizedFree, so the heap counters return to their former values.
//
// The count is deliberately not atomic: an object is referenced and released on
// one thread at a time.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>

#include "EngineCore/LowLevel/Core/Memory.h"

namespace Tarvex {
namespace EngineCore {

class RefCounter {
public:
    RefCounter() : iRefCount(1) {}
    // A copy is a new object with its own single reference.
    RefCounter(const RefCounter&) : iRefCount(1) {}
    // Assignment copies the derived state only; holders of either object stay.
    RefCounter& operator=(const RefCounter&) { return *this; }

    void AddRef() { ++iRefCount; }
    uint32_t GetRefCount() const { return iRefCount; }
    // Drops one reference; the last one destroys the object and frees its memory.
    void Release() {
        assert(iRefCount > 0 && "Release without a matching reference");
        if (--iRefCount == 0) delete this;
    }

    // Counted-heap allocation; null on failure (the constructor then does not
    // run, so `new` yields null rather than throwing).
    static void* operator new(size_t size) noexcept {
        return Memory::OptimizedMalloc(size, kMemTagDefault, __FILE__, __LINE__);
    }
    // Sized: through the virtual destructor `size` is the most-derived type's.
    static void operator delete(void* block, size_t size) noexcept {
        Memory::OptimizedFree(block, size);
    }
    // Placement forms stay available (Memory::New constructs in place).
    static void* operator new(size_t, void* slot) noexcept { return slot; }
    static void operator delete(void*, void*) noexcept {}

    // Arrays of counted objects make no sense: each element must end through Release.
    static void* operator new[](size_t) = delete;
    static void operator delete[](void*) = delete;

protected:
    // Protected: the object ends through Release, not through a delete of the base.
    virtual ~RefCounter() {}

private:
    uint32_t iRefCount;
};

}  // namespace EngineCore
}  // namespace Tarvex
