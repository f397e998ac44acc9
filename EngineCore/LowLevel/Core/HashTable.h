// HashTable<K, V, Tag>: a map kept as two parallel Arrays, keys and values.
//
// Despite the name nothing is hashed: entry i is (keys[i], values[i]). This base
// keeps insertion order and finds a key by a linear scan; IntegerHashTable,
// IntegerHashTable64 and StringHashTable keep their keys sorted and bisect.
//
// Promises:
// - A key occurs at most once: adding a present key fails and keeps the old value.
// - The two arrays always hold the same count, also after a failed allocation:
//   Add/AddEmpty then return false and the entries stay as they were; Copy
//   returns false and leaves the entries as they were, or none when a key's own
//   copy failed half way.
// - Removing an entry destroys its key and value; pointer values are never freed.
// - The table's memory is its two arrays: no buckets, no per-entry nodes.
// Callers iterate by index from 0 to GetCount() - 1. Not thread-safe.
#pragma once

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "EngineCore/LowLevel/Core/Array.h"

namespace Tarvex {
namespace EngineCore {

template <typename K, typename V, uint8_t Tag = kMemTagDefault>
class HashTable {
public:
    using KeyArray = Array<K, Tag>;
    using ValueArray = Array<V, Tag>;

    HashTable() = default;
    HashTable(const HashTable& other) { HashTable::Copy(other); }
    HashTable(HashTable&& other) noexcept = default;
    HashTable& operator=(const HashTable& other) {
        Copy(other);
        return *this;
    }
    HashTable& operator=(HashTable&& other) noexcept = default;
    // Destroys the values, then the keys.
    virtual ~HashTable() = default;

    // Adds (key, value); false when the key is present or memory runs out.
    virtual bool Add(const K& key, const V& value) {
        uint32_t index;
        if (SearchIndex(key, index)) return false;
        return InsertEntry(keys.GetCount(), key, &value);
    }
    // Adds the key with a value-initialised value, for the caller to fill.
    virtual bool AddEmpty(const K& key) {
        uint32_t index;
        if (SearchIndex(key, index)) return false;
        return InsertEntry(keys.GetCount(), key, nullptr);
    }
    virtual void Remove(const K& key) {
        uint32_t index;
        if (SearchIndex(key, index)) RemoveAt(index);
    }
    // Removes the entry at `index`; an index past the end does nothing.
    virtual void RemoveAt(uint32_t index) {
        if (index >= keys.GetCount()) return;
        keys.RemoveAt(index, 1);
        values.RemoveAt(index, 1);
    }
    // Removes every entry; `release` also returns both arrays' storage.
    virtual void RemoveAll(bool release = true) {
        keys.RemoveAll(release);
        values.RemoveAll(release);
    }
    // Removes every entry for which remove(key, value) holds, in one pass; the
    // others keep their order, so a sorted table stays sorted without a sort.
    // Nothing is copied: kept keys and values move down. The storage goes back
    // when no entry is left, and moves to blocks of the count when under a
    // quarter of it is used (kept as it is when that allocation fails).
    // Returns the number of entries removed.
    template <typename Predicate>
    uint32_t RemoveIf(Predicate remove);
    // Makes the entries copies of `other`'s, in its order; false (and no change)
    // when memory runs out. Copying onto itself does nothing.
    virtual bool Copy(const HashTable& other);
    // True and the entry's index when the key is present; `index` untouched otherwise.
    virtual bool SearchIndex(const K& key, uint32_t& index) const {
        const uint32_t n = keys.GetCount();
        const K* k = keys.GetItems();
        for (uint32_t i = 0; i < n; ++i) {
            if (k[i] == key) {
                index = i;
                return true;
            }
        }
        return false;
    }

    uint32_t GetCount() const { return keys.GetCount(); }
    const K& GetKeyAt(uint32_t index) const { return keys[index]; }
    V& GetValueAt(uint32_t index) { return values[index]; }
    const V& GetValueAt(uint32_t index) const { return values[index]; }
    // The value of `key`, or null when absent.
    V* GetValue(const K& key) {
        uint32_t index;
        return SearchIndex(key, index) ? &values[index] : nullptr;
    }
    const V* GetValue(const K& key) const {
        uint32_t index;
        return SearchIndex(key, index) ? &values[index] : nullptr;
    }
    // Keys are read-only from outside: changing one could break the order.
    const KeyArray& GetKeys() const { return keys; }
    ValueArray& GetValues() { return values; }
    const ValueArray& GetValues() const { return values; }

protected:
    // Inserts (key, *value) at `index` in both arrays (a value-initialised value
    // when `value` is null). On failure both arrays are left as they were.
    bool InsertEntry(uint32_t index, const K& key, const V* value);

    // Bisection over sorted keys with Order::Less / Order::Equal; false when the
    // key is absent, `index` untouched. `key` may be any type Order compares with K.
    template <typename Order, typename Key>
    bool SearchSorted(const Key& key, uint32_t& index) const;
    // Where `key` goes to keep the order; false when it is present. Keys above the
    // last or below the first are placed without bisecting.
    template <typename Order>
    bool SortedInsertionIndex(const K& key, uint32_t& index) const;
    template <typename Order>
    bool InsertSorted(const K& key, const V* value) {
        uint32_t index;
        return SortedInsertionIndex<Order>(key, index) && InsertEntry(index, key, value);
    }

    // Adds `count` entries at once, moving keys and values out of the arrays given:
    // one sort of the batch and one merge with the table instead of one sorted
    // insertion each. A key already in the table, or seen earlier in the batch,
    // is skipped (the first wins); `added[i]` (when not null) tells whether entry
    // i went in. False, with the table and the batch unchanged, when memory runs out.
    // `sorted`, when given, is the batch's order by key (equal keys in batch
    // order), found by the caller: the batch is then not sorted here. `repeats`,
    // when given with it, tells which entries of that order repeat the key
    // before them (as StringBatchOrder marks them): they are then not compared.
    template <typename Order>
    bool InsertSortedBatch(K* newKeys, V* newValues, uint32_t count, uint8_t* added,
                           const uint32_t* sorted = nullptr, const uint8_t* repeats = nullptr);

    KeyArray keys;
    ValueArray values;

private:
    // A key type that allocates when copied (String) can come out of a failed copy
    // empty instead of equal, which would break the uniqueness and the order.
    bool KeysCopiedFaithfully(const K* source, uint32_t at, uint32_t n) const {
        if constexpr (!std::is_trivially_copyable<K>::value) {
            const K* k = keys.GetItems();
            for (uint32_t i = 0; i < n; ++i)
                if (!(k[at + i] == source[i])) return false;
        }
        return true;
    }

    // The last index whose key is not above `key` (0 when every key is above it).
    // Numeric keys: the answer lies in [base, base + n) and each step cuts n
    // whatever the keys say, so the loop's count depends on the table's size
    // alone and the data-dependent choices are selects, not branches that a
    // random key mispredicts half of the time. The selects form one chain, a
    // key read and a compare per step, so in a table of at most
    // kQuarterStepsBytes of keys the steps go by quarters while n allows: the
    // three keys of a step are read side by side and the chain is half as long
    // (500 program keys: 16.2 ns a look-up by halves, 11.2 ns by quarters). A
    // larger table keeps the halves: its look-ups in a row overlap anyway, and
    // the quarters' extra reads of keys out of the first cache level made
    // 100,000 of them in a row 2 to 3 times slower. Other keys (strings) keep
    // the branch: their comparison is a call reading other memory, and a
    // predicted branch lets the next one start before this one ends.
    static constexpr size_t kQuarterStepsBytes = 8192;
    template <typename Order, typename Key>
    uint32_t Bisect(const Key& key) const {
        const K* k = keys.GetItems();
        if constexpr (std::is_arithmetic<K>::value && std::is_arithmetic<Key>::value) {
            uint32_t base = 0, n = keys.GetCount();
            while (n > 3 && size_t(n) * sizeof(K) <= kQuarterStepsBytes) {
                // The answer is in the quarter that begins at the last of the
                // three quarter marks not above the key (the last quarter takes
                // what n / 4 leaves over).
                const uint32_t quarter = n / 4;
                const uint32_t first = base + quarter, second = first + quarter, third = second + quarter;
                const bool pastFirst = !Order::Less(key, k[first]);
                const bool pastSecond = !Order::Less(key, k[second]);
                const bool pastThird = !Order::Less(key, k[third]);
                base = pastThird ? third : pastSecond ? second : pastFirst ? first : base;
                n -= 3 * quarter;
            }
            while (n > 1) {
                const uint32_t half = n / 2;
                base = Order::Less(key, k[base + half]) ? base : base + half;
                n -= half;
            }
            return base;
        } else {
            uint32_t lo = 0, hi = keys.GetCount();
            while (hi != lo + 1) {
                const uint32_t mid = lo + (hi - lo) / 2;
                if (Order::Less(key, k[mid]))
                    hi = mid;
                else
                    lo = mid;
            }
            return lo;
        }
    }
};

template <typename K, typename V, uint8_t Tag>
template <typename Predicate>
uint32_t HashTable<K, V, Tag>::RemoveIf(Predicate remove) {
    const uint32_t n = keys.GetCount();
    K* k = keys.GetItems();
    V* v = values.GetItems();
    uint32_t kept = 0;
    for (uint32_t i = 0; i < n; ++i) {
        if (remove(static_cast<const K&>(k[i]), static_cast<const V&>(v[i]))) continue;
        if (kept != i) {
            // The entry overwritten is a removed one (destroyed by the move) or
            // one moved down already (empty).
            k[kept] = std::move(k[i]);
            v[kept] = std::move(v[i]);
        }
        ++kept;
    }
    const uint32_t removed = n - kept;
    if (kept == 0) {
        RemoveAll(true);
        return removed;
    }
    keys.RemoveAt(kept, removed);
    values.RemoveAt(kept, removed);
    if (kept < keys.GetCapacity() / 4) {
        // A table emptied by most of its entries going gives their room back.
        KeyArray fewerKeys;
        ValueArray fewerValues;
        if (fewerKeys.Grow(kept) && fewerValues.Grow(kept)) {
            for (uint32_t i = 0; i < kept; ++i) {
                fewerKeys.Add(std::move(keys[i]));
                fewerValues.Add(std::move(values[i]));
            }
            keys = std::move(fewerKeys);
            values = std::move(fewerValues);
        }
    }
    return removed;
}

// Key order of the integer tables: unsigned numeric. Hash is the key itself
// (LazySortedTable spreads it).
template <typename K>
struct NumericKeyOrder {
    static_assert(std::is_unsigned<K>::value, "integer table keys are unsigned");
    static bool Less(K a, K b) { return a < b; }
    static bool Equal(K a, K b) { return a == b; }
    static uint64_t Hash(K a) { return a; }
    static void Prefetch(K) {}  // nothing beside the key itself
};

// A table is a table pointer and two arrays: its bytes can move freely.
template <typename K, typename V, uint8_t Tag>
struct IsRelocatable<HashTable<K, V, Tag>> : std::true_type {};

template <typename K, typename V, uint8_t Tag>
bool HashTable<K, V, Tag>::Copy(const HashTable& other) {
    if (&other == this) return true;
    // Reserve both arrays first, so that neither copy below can fail alone.
    const uint32_t n = other.keys.GetCount();
    if (n > keys.GetCapacity() && !keys.Grow(n - keys.GetCapacity())) return false;
    if (n > values.GetCapacity() && !values.Grow(n - values.GetCapacity())) return false;
    keys.Copy(other.keys);
    values.Copy(other.values);
    if (!KeysCopiedFaithfully(other.keys.GetItems(), 0, n)) {
        RemoveAll(false);
        return false;
    }
    return true;
}

template <typename K, typename V, uint8_t Tag>
bool HashTable<K, V, Tag>::InsertEntry(uint32_t index, const K& key, const V* value) {
    if (!keys.InsertAt(index, key)) return false;
    if (!KeysCopiedFaithfully(&key, index, 1)) {
        keys.RemoveAt(index, 1);
        return false;
    }
    const bool added = value ? values.InsertAt(index, *value) : values.InsertAt(index, V());
    if (!added) keys.RemoveAt(index, 1);
    return added;
}

template <typename K, typename V, uint8_t Tag>
template <typename Order, typename Key>
bool HashTable<K, V, Tag>::SearchSorted(const Key& key, uint32_t& index) const {
    if (keys.GetCount() == 0) return false;
    const uint32_t lo = Bisect<Order, Key>(key);
    if (!Order::Equal(keys.GetItems()[lo], key)) return false;
    index = lo;
    return true;
}

template <typename K, typename V, uint8_t Tag>
template <typename Order>
bool HashTable<K, V, Tag>::SortedInsertionIndex(const K& key, uint32_t& index) const {
    const uint32_t n = keys.GetCount();
    if (n == 0) {
        index = 0;
        return true;
    }
    const K* k = keys.GetItems();
    uint32_t lo;
    if (n > 2 && Order::Less(key, k[0]))
        lo = 0;
    else if (n > 2 && Order::Less(k[n - 1], key))
        lo = n - 1;
    else
        lo = Bisect<Order, K>(key);
    if (Order::Equal(k[lo], key)) return false;
    index = Order::Less(key, k[lo]) ? lo : lo + 1;
    return true;
}

template <typename K, typename V, uint8_t Tag>
template <typename Order>
bool HashTable<K, V, Tag>::InsertSortedBatch(K* newKeys, V* newValues, uint32_t count, uint8_t* added,
                                             const uint32_t* sorted, const uint8_t* repeats) {
    if (count == 0) return true;
    // The batch's order by key; equal keys keep their batch order. take[i]:
    // whether the entry at place i of that order goes in (by place, so that
    // the merge reads it in sequence).
    Array<uint32_t, Tag> ownOrder;
    Array<uint8_t, Tag> take;
    if ((!sorted && ownOrder.AddEmpty(count, false) == Array<uint32_t, Tag>::kInvalidIndex) ||
        take.AddEmpty(count, true) == Array<uint8_t, Tag>::kInvalidIndex)
        return false;
    if (!sorted) {
        for (uint32_t i = 0; i < count; ++i) ownOrder[i] = i;
        std::stable_sort(ownOrder.begin(), ownOrder.end(),
                         [newKeys](uint32_t a, uint32_t b) { return Order::Less(newKeys[a], newKeys[b]); });
    }
    const uint32_t* order = sorted ? sorted : ownOrder.GetItems();
    if (!sorted) repeats = nullptr;
    // The batch is visited in key order, which is no order in memory: the
    // entries a few steps ahead (their keys, then what the keys point at) are
    // fetched early, so that the misses of a batch larger than the cache
    // overlap instead of each one stalling the loop in turn. With the repeats
    // known and no table to search, no key is read here at all.
    constexpr uint32_t kAhead = 8;
    const bool readsKeys = !repeats || keys.GetCount() != 0;
    uint32_t taken = 0;
    for (uint32_t i = 0; i < count; ++i) {
        if (readsKeys) {
            if (i + 2 * kAhead < count) __builtin_prefetch(&newKeys[order[i + 2 * kAhead]]);
            if (i + kAhead < count) Order::Prefetch(newKeys[order[i + kAhead]]);
        }
        const uint32_t at = order[i];
        if (i > 0 && (repeats ? repeats[i] != 0 : Order::Equal(newKeys[order[i - 1]], newKeys[at]))) continue;
        uint32_t present;
        if (SearchSorted<Order>(newKeys[at], present)) continue;
        take[i] = 1;
        ++taken;
    }
    if (added) {
        for (uint32_t i = 0; i < count; ++i) added[i] = 0;
        for (uint32_t i = 0; i < count; ++i)
            if (take[i]) added[order[i]] = 1;
    }
    if (taken == 0) return true;
    // Merge the table and the taken entries into new arrays, both in key order.
    // Their room is reserved, not filled: each entry is moved in as it comes,
    // so that the new arrays are written once (a batch larger than the cache
    // would otherwise have its first, empty entries evicted before the merge).
    const uint32_t n = keys.GetCount();
    KeyArray mergedKeys;
    ValueArray mergedValues;
    if (!mergedKeys.Grow(n + taken) || !mergedValues.Grow(n + taken)) {
        if (added)
            for (uint32_t i = 0; i < count; ++i) added[i] = 0;
        return false;
    }
    uint32_t from = 0, next = 0;
    while (from < n || next < count) {
        while (next < count && !take[next]) ++next;
        const bool fromTable =
            next >= count || (from < n && Order::Less(keys[from], newKeys[order[next]]));
        if (fromTable && from >= n) break;
        // The room is there: neither Add can fail.
        if (fromTable) {
            mergedKeys.Add(std::move(keys[from]));
            mergedValues.Add(std::move(values[from]));
            ++from;
        } else {
            const uint32_t ahead = next + kAhead;
            if (ahead < count) {
                __builtin_prefetch(&newKeys[order[ahead]]);
                const char* value = reinterpret_cast<const char*>(&newValues[order[ahead]]);
                __builtin_prefetch(value);
                __builtin_prefetch(value + sizeof(V) - 1);
            }
            mergedKeys.Add(std::move(newKeys[order[next]]));
            mergedValues.Add(std::move(newValues[order[next]]));
            ++next;
        }
    }
    assert(mergedKeys.GetCount() == n + taken && mergedValues.GetCount() == n + taken);
    keys = std::move(mergedKeys);
    values = std::move(mergedValues);
    return true;
}

}  // namespace EngineCore
}  // namespace Tarvex
