// GFXScratch<T>: a block of `count` T for the length of one geometry
// operation, taken from the thread's scratch arena (or the engine heap, tag
// "Meshes") and given back when it goes out of scope.
//
// Promises: the block is uninitialised (T must be plain data); an allocation that
// fails, or whose byte size does not fit, logs "Not enougth memory to allocate"
// and leaves the block null, which the caller checks with IsValid.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXScratchArena.h"

namespace Tarvex {
namespace EngineCore {

template <typename T>
class GFXScratch {
    static_assert(std::is_trivially_copyable<T>::value && std::is_trivially_destructible<T>::value,
                  "scratch blocks hold plain data");

public:
    explicit GFXScratch(uint64_t count) : iBytes(0) {
        if (count == 0) return;
        const uint64_t bytes = count * sizeof(T);
        if (bytes / sizeof(T) == count && bytes <= uint64_t(SIZE_MAX / 2))
            pItems = static_cast<T*>(GFXScratchArena::Acquire(size_t(bytes), bFromArena));
        if (pItems)
            iBytes = size_t(bytes);
        else
            Log::ErrorF(Log::kNone, "Not enougth memory to allocate %llu bytes of mesh scratch data",
                        static_cast<unsigned long long>(bytes));
    }
    ~GFXScratch() {
        if (pItems) GFXScratchArena::Release(pItems, iBytes, bFromArena);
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
    bool bFromArena = false;
};

}  // namespace EngineCore
}  // namespace Tarvex
