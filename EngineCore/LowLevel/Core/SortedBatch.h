// SortedBatch: adds many entries at once to a table kept in key order (the
// integer tables), in one sort of the batch and one merge with the table,
// where adding them one by one in no order costs a shifting insertion each
// (quadratic in all). The result is the one-by-one result: keys already in
// the table, and later repeats within the batch, are skipped (the first wins).
// The merged table is built by appending in key order, which the tables do
// without searching or shifting, then moved over the old one; its room is
// taken once. A batch already in key order is not sorted again, and one that
// lies wholly past the table's keys is appended to the table in place.
#pragma once

#include <algorithm>
#include <cstdint>
#include <type_traits>

#include "EngineCore/LowLevel/Core/Array.h"

namespace Tarvex {
namespace EngineCore {

class SortedBatch {
public:
    // Adds (keys[i], values[i]) for i < count; `added[i]` (when not null) tells
    // whether entry i went in. False, the table unchanged, when memory runs out.
    template <typename Table, typename K, typename V>
    static bool Add(Table& table, const K* keys, const V* values, uint32_t count, uint8_t* added = nullptr);

private:
    SortedBatch() = delete;

    // Whether every key is above the one before it and the first is above
    // every key the table holds.
    template <typename Table, typename K>
    static bool AllPastTable(const Table& table, const K* keys, uint32_t count) {
        for (uint32_t i = 1; i < count; ++i)
            if (!(keys[i - 1] < keys[i])) return false;
        const uint32_t held = table.GetCount();
        return held == 0 || table.GetKeyAt(held - 1) < keys[0];
    }
    // Room for `total` elements, taken at once; false, the array unchanged,
    // when memory runs out.
    template <typename A>
    static bool HasRoom(A& array, uint32_t total) {
        return array.GetCapacity() >= total || array.Grow(total - array.GetCapacity());
    }
};

template <typename Table, typename K, typename V>
bool SortedBatch::Add(Table& table, const K* keys, const V* values, uint32_t count, uint8_t* added) {
    auto fail = [&] {
        if (added) std::fill(added, added + count, uint8_t(0));
        return false;
    };
    if (added) std::fill(added, added + count, uint8_t(0));
    if (count == 0) return true;
    using KeyArray = typename Table::KeyArray;
    using ValueArray = typename Table::ValueArray;
    using Key = typename std::decay<decltype(*table.GetKeys().GetItems())>::type;
    // A batch in strictly increasing key order that starts past the table's
    // last key (a saved scene's objects joining an empty scene) goes in whole,
    // in its order, after the entries held: it is appended to the table's own
    // arrays, with no order array, no merge and no copy of what is held.
    if constexpr (std::is_trivially_copyable<Key>::value) {
        if (AllPastTable(table, keys, count)) {
            KeyArray& tableKeys = const_cast<KeyArray&>(table.GetKeys());
            ValueArray& tableValues = table.GetValues();
            const uint32_t total = table.GetCount() + count;
            if (!HasRoom(tableValues, total) || !HasRoom(tableKeys, total)) return false;
            // Within the room taken above neither Add can fail.
            for (uint32_t i = 0; i < count; ++i) {
                tableKeys.Add(keys[i]);
                tableValues.Add(values[i]);
            }
            if (added) std::fill(added, added + count, uint8_t(1));
            return true;
        }
    }
    Array<uint32_t> order;
    if (order.AddEmpty(count, false) == Array<uint32_t>::kInvalidIndex) return false;
    for (uint32_t i = 0; i < count; ++i) order[i] = i;
    // A batch already in key order (a saved scene's objects, by ID) keeps the
    // order it has: the stable sort would only compare it through again.
    if (!std::is_sorted(keys, keys + count))
        std::stable_sort(order.begin(), order.end(), [keys](uint32_t a, uint32_t b) { return keys[a] < keys[b]; });
    Table merged;
    const uint32_t held = table.GetCount();
    // Room for both arrays at once: past 1024 entries an array grows by steps
    // of 1024, which would copy it over and over. Reserving changes no key
    // (the keys are read-only from outside only so that their order holds).
    KeyArray& mergedKeys = const_cast<KeyArray&>(merged.GetKeys());
    ValueArray& mergedValues = merged.GetValues();
    if (!mergedValues.Grow(held + count) || !mergedKeys.Grow(held + count)) return false;
    // Entries come in strictly increasing key order, so each goes last: with
    // plain keys it is appended to both arrays, as the table's own Add would
    // after finding its place, without a call and a look at the last key each.
    auto append = [&](const auto& key, const auto& value) {
        using Key = typename std::decay<decltype(*mergedKeys.GetItems())>::type;
        if constexpr (std::is_trivially_copyable<Key>::value)
            return mergedKeys.Add(key) != KeyArray::kInvalidIndex && mergedValues.Add(value) != ValueArray::kInvalidIndex;
        else
            return merged.Add(key, value);
    };
    uint32_t from = 0;
    for (uint32_t n = 0; n < count; ++n) {
        const uint32_t at = order[n];
        if (n > 0 && keys[order[n - 1]] == keys[at]) continue;  // a later repeat
        while (from < held && table.GetKeyAt(from) < keys[at]) {
            if (!append(table.GetKeyAt(from), table.GetValueAt(from))) return fail();
            ++from;
        }
        if (from < held && table.GetKeyAt(from) == keys[at]) continue;  // already there
        if (!append(keys[at], values[at])) return fail();
        if (added) added[at] = 1;
    }
    for (; from < held; ++from)
        if (!append(table.GetKeyAt(from), table.GetValueAt(from))) return fail();
    table = std::move(merged);
    return true;
}

}  // namespace EngineCore
}  // namespace Tarvex
