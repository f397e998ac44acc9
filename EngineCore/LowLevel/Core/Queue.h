// Queue<T, Tag>: a fixed-capacity ring of T, oldest first.
//
// The slots are allocated once (Init) under the memory tag and never grow: a push
// into a full ring fails and leaves it as it was. Element i counts from the
// oldest. Elements are constructed when pushed and destroyed when popped or
// removed. Not thread-safe: the owner serialises access.
#pragma once

#include <cassert>
#include <cstdint>
#include <new>
#include <utility>

#include "EngineCore/LowLevel/Core/Memory.h"

namespace Tarvex {
namespace EngineCore {

template <typename T, uint8_t Tag = kMemTagDefault>
class Queue {
public:
    Queue() = default;
    ~Queue() { Release(); }

    // Allocates `capacity` slots (after releasing any previous ones); false when
    // memory is short, leaving a ring of capacity 0.
    bool Init(uint32_t capacity) {
        Release();
        if (capacity == 0) return true;
        void* block = Memory::OptimizedMalloc(sizeof(T) * size_t(capacity), Tag, __FILE__, __LINE__);
        if (!block) return false;
        pSlots = static_cast<T*>(block);
        iCapacity = capacity;
        return true;
    }
    // Destroys the elements and frees the slots.
    void Release() {
        Clear();
        if (pSlots) Memory::OptimizedFree(pSlots, sizeof(T) * size_t(iCapacity));
        pSlots = nullptr;
        iCapacity = 0;
    }

    uint32_t GetCount() const { return iCount; }
    uint32_t GetCapacity() const { return iCapacity; }
    bool IsEmpty() const { return iCount == 0; }
    bool IsFull() const { return iCount == iCapacity; }

    T& operator[](uint32_t index) {
        assert(index < iCount);
        return pSlots[Slot(index)];
    }
    const T& operator[](uint32_t index) const {
        assert(index < iCount);
        return pSlots[Slot(index)];
    }
    T& Head() { return (*this)[0]; }

    // Appends at the tail; false when full.
    bool Push(const T& value) {
        if (iCount == iCapacity) return false;
        new (pSlots + Slot(iCount)) T(value);
        ++iCount;
        return true;
    }
    // Destroys the oldest element; false when empty.
    bool Pop() {
        if (iCount == 0) return false;
        pSlots[iHead].~T();
        iHead = iHead + 1 == iCapacity ? 0 : iHead + 1;
        --iCount;
        return true;
    }
    // Removes element `index`, keeping the order of the others; an index past
    // the end is ignored.
    void RemoveAt(uint32_t index) {
        if (index >= iCount) return;
        for (uint32_t i = index; i + 1 < iCount; ++i)
            pSlots[Slot(i)] = std::move(pSlots[Slot(i + 1)]);
        pSlots[Slot(iCount - 1)].~T();
        --iCount;
        if (iCount == 0) iHead = 0;
    }
    void Clear() {
        while (Pop()) {
        }
        iHead = 0;
    }

private:
    Queue(const Queue&) = delete;
    Queue& operator=(const Queue&) = delete;

    uint32_t Slot(uint32_t index) const {
        const uint32_t s = iHead + index;
        return s >= iCapacity ? s - iCapacity : s;
    }

    T* pSlots = nullptr;
    uint32_t iCapacity = 0;
    uint32_t iHead = 0;
    uint32_t iCount = 0;
};

}  // namespace EngineCore
}  // namespace Tarvex
