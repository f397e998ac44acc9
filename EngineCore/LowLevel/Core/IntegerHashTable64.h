// IntegerHashTable64<V, Tag>: a HashTable keyed by unsigned 64-bit integers, kept
// in ascending key order and searched by bisection (O(log n), no allocation).
//
// Keys that arrive in ascending order are appended without bisecting or
// shifting; a key below the first goes to the front without bisecting.
#pragma once

#include <cstdint>
#include <type_traits>

#include "EngineCore/LowLevel/Core/HashTable.h"

namespace Tarvex {
namespace EngineCore {

template <typename V, uint8_t Tag = kMemTagDefault>
class IntegerHashTable64 : public HashTable<uint64_t, V, Tag> {
    using Order = NumericKeyOrder<uint64_t>;

public:
    bool Add(const uint64_t& key, const V& value) override {
        return this->template InsertSorted<Order>(key, &value);
    }
    bool AddEmpty(const uint64_t& key) override { return this->template InsertSorted<Order>(key, nullptr); }
    bool SearchIndex(const uint64_t& key, uint32_t& index) const override {
        return this->template SearchSorted<Order>(key, index);
    }
};

template <typename V, uint8_t Tag>
struct IsRelocatable<IntegerHashTable64<V, Tag>> : std::true_type {};

}  // namespace EngineCore
}  // namespace Tarvex
