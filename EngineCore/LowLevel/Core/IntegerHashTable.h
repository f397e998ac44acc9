// IntegerHashTable<V, Tag>: a HashTable keyed by unsigned 32-bit integers, kept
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
class IntegerHashTable : public HashTable<uint32_t, V, Tag> {
    using Order = NumericKeyOrder<uint32_t>;

public:
    bool Add(const uint32_t& key, const V& value) override {
        return this->template InsertSorted<Order>(key, &value);
    }
    bool AddEmpty(const uint32_t& key) override { return this->template InsertSorted<Order>(key, nullptr); }
    bool SearchIndex(const uint32_t& key, uint32_t& index) const override {
        return this->template SearchSorted<Order>(key, index);
    }
};

template <typename V, uint8_t Tag>
struct IsRelocatable<IntegerHashTable<V, Tag>> : std::true_type {};

}  // namespace EngineCore
}  // namespace Tarvex
