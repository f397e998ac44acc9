// GFXScratch<T>: a block of `count` T taken from the engine heap (tag "Meshes")
// for the length of one geometry operation, freed when it goes out of scope.
//
// Promises: the block is uninitialised (T must be trivial); an allocation that
// fails, or whose byte size does not fit, logs "Not enougth memory to allocate"
// and leaves the block null, which the caller checks with IsValid.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"

namespace Tarvex {
namespace EngineCore {

template <typename T>
class GFXScratch {
    static_assert(std::is_trivial<T>::value, "scratch blocks hold plain data");

public:
    explicit GFXScratch(uint64_t count) : iBytes(0) {
        if (count == 0) return;
        const uint64_t bytes = count * sizeof(T);
        if (bytes / sizeof(T) == count && bytes <= uint64_t(SIZE_MAX / 2))
            pItems = static_cast<T*>(Memory::OptimizedMalloc(size_t(bytes), kMemTagMeshes, __FILE__, __LINE__));
        if (pItems)
            iBytes = size_t(bytes);
        else
            Log::ErrorF(Log::kNone, "Not enougth memory to allocate %llu bytes of mesh scratch data",
                        static_cast<unsigned long long>(bytes));
    }
    ~GFXScratch() {
        if (pItems) Memory::OptimizedFree(pItems, iBytes);
    }
    GFXScratch(const GFXScratch&) = delete;
    GFXScratch& operator=(const GFXScratch&) = delete;

    // True when the block was had (or nothing was asked for).
    bool IsValid(uint64_t count) const { return count == 0 || pItems != nullptr; }
    T* Get() { return pItems; }
    T& operator[](size_t i) { return pItems[i]; }
    const T& operator[](size_t i) const { return pItems[i]; }

private:
    T* pItems = nullptr;
    size_t iBytes;
};

}  // namespace EngineCore
}  // namespace Tarvex
