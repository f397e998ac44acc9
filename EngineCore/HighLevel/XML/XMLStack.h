// XMLStack: the explicit stack that lets the XML code walk trees of any depth
// without recursion.
//
// An Array grows by 1024 slots once large, which makes a stack that reaches n
// entries cost O(n^2 / 1024) copying; this stack doubles instead, so pushes are
// amortised O(1) at every size. Push reports allocation failure.
#pragma once

#include <cstdint>

#include "EngineCore/LowLevel/Core/Array.h"

namespace Tarvex {
namespace EngineCore {

// Grows a full array by doubling before an append; false when it cannot grow.
template <typename T, uint8_t Tag>
inline bool XMLReserveOneMore(Array<T, Tag>& array) {
    if (array.GetCount() < array.GetCapacity()) return true;
    const uint32_t capacity = array.GetCapacity();
    if (capacity < 1024) return array.Grow(0);
    return capacity <= 0x7FFFFFFEu && array.Grow(capacity);
}

template <typename T>
class XMLStack {
public:
    bool IsEmpty() const { return aItems.GetCount() == 0; }
    uint32_t GetCount() const { return aItems.GetCount(); }
    bool Push(const T& item) {
        return XMLReserveOneMore(aItems) && aItems.Add(item) != Array<T, kMemTagDefault>::kInvalidIndex;
    }
    T& Top() { return aItems[aItems.GetCount() - 1]; }
    T Pop() {
        const T item = aItems[aItems.GetCount() - 1];
        aItems.RemoveAt(aItems.GetCount() - 1, 1);
        return item;
    }

private:
    Array<T, kMemTagDefault> aItems;
};

}  // namespace EngineCore
}  // namespace Tarvex
