// StringBatchOrder: the order of a batch of strings in the string key order
// (StringKeyOrder: raw length, then bytes), for code that builds a sorted
// table from many keys at once (a loaded list of names).
//
// A comparison sort of n keys reads each key's bytes log n times, wherever
// its block lies, so its cost per key grows with the batch and with the cache
// misses of a batch larger than the cache. Here each key is read once into a
// number (its head: the length and first seven bytes), the numbers are sorted
// by a radix pass that reads and writes them in sequence, and only keys whose
// heads are equal are read again, eight bytes further at a time: the cost per
// key stays the same at any batch size.
//
// The radix pass also knows which neighbours in that order are equal keys (they
// end in one tie): it tells the caller, whose merge then skips repeats without
// reading their texts again in an order that is no order in memory.
//
// Promises: the order is stable (equal keys keep their batch order), so that
// the first of equal keys comes first; false, `order` and `repeats` untouched,
// when memory runs out. Not thread-safe (no shared state: one call, one thread).
#pragma once

#include <cstdint>

#include "EngineCore/LowLevel/Core/String.h"

namespace Tarvex {
namespace EngineCore {

class StringBatchOrder {
public:
    // Writes to order[0..count) the indices of `keys` in key order. A batch
    // already strictly in key order is only checked. When `repeats` is given,
    // repeats[i] is 1 when keys[order[i]] equals keys[order[i - 1]], else 0
    // (repeats[0] is 0).
    static bool Sort(const String* keys, uint32_t count, uint32_t* order, uint8_t* repeats = nullptr);

private:
    StringBatchOrder() = delete;
};

}  // namespace EngineCore
}  // namespace Tarvex
