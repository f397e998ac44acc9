// SlotHash: the hash that the open-addressing tables keyed by addresses or
// by numbers take their slots from (IntegerSlotMap, the tail of a LazySortedTable
// of integer keys, the occlusion queries' table).
//
// Such keys come in runs a fixed stride apart: objects lie in their factory's
// slots (448 bytes apart, in blocks 2 MiB apart), tokens and identifiers are
// consecutive numbers. One multiply by the golden ratio leaves some of those
// runs bunched in the bits a table reads (at 1,000 objects, half as many
// probes again as random keys; in a table's tail of 2,500 objects, four and
// a half times as many);
// a second round, the product's high bits folded down and multiplied again,
// spreads them as random keys would be.
//
// Promises: equal keys hash alike; a table takes its slot from the upper 32
// bits, their low bits or their top ones alike (each of them depends on the
// key's bits up to bit 61 at least; the lower half does not mix as well).
// Costs two multiplies.
#pragma once

#include <cstdint>

namespace Tarvex {
namespace EngineCore {

inline uint64_t SpreadSlotKey(uint64_t key) {
    uint64_t h = key * 0x9E3779B97F4A7C15ull;
    h = (h ^ (h >> 29)) * 0x9E3779B97F4A7C15ull;
    return h;
}

}  // namespace EngineCore
}  // namespace Tarvex
