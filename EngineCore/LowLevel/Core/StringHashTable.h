// StringHashTable<V, Tag>: a HashTable keyed by String, kept sorted in the string
// key order and searched by bisection (O(log n) comparisons, no allocation).
//
// Key order: the raw length first (bytes including the terminator, 0 for the
// empty string), so "zz" sorts before "aaa" and keys of different lengths are
// ordered without reading their text; at equal lengths the bytes, compared as
// unsigned values. This is String::CompareFast's order. The zero-length key and
// a key holding only the terminator are different keys; the first sorts first.
//
// Lookups by a C string (SearchIndex, GetValue) compare in place, without
// building a String.
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

#include "EngineCore/LowLevel/Core/HashTable.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/StringBatchOrder.h"

namespace Tarvex {
namespace EngineCore {

// The key order above, over Strings, C strings and the views both give; a
// look-up that compares many keys against one text takes its view once.
struct StringKeyOrder {
    // A key's raw length and bytes.
    struct View {
        uint32_t length;
        const char* bytes;
    };
    static View Of(const String& s) { return {s.GetLength(), s.GetBuffer()}; }
    static View Of(const View& v) { return v; }
    // As String("...") would hold it: "" and null are the zero-length key.
    static View Of(const char* text) {
        const size_t n = text ? std::strlen(text) : 0;
        return {n ? uint32_t(n + 1) : 0u, text};
    }
    static int Compare(View a, View b) {
        if (a.length != b.length) return a.length < b.length ? -1 : 1;
        // GCC 12 inlines this beside an empty String's one-byte buffer and
        // warns of an over-read on a path where the lengths (equal and
        // nonzero here) rule that buffer out.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wstringop-overread"
#endif
        return a.length ? std::memcmp(a.bytes, b.bytes, a.length) : 0;
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
    }
    template <typename A, typename B>
    static bool Less(const A& a, const B& b) {
        return Compare(Of(a), Of(b)) < 0;
    }
    template <typename A, typename B>
    static bool Equal(const A& a, const B& b) {
        return Compare(Of(a), Of(b)) == 0;
    }
    // The raw length (top byte) and the first seven bytes (big-endian) in one
    // number whose order never contradicts the key order: a smaller head is a
    // smaller key, and only equal heads need the bytes compared. Keys of 255
    // raw bytes or more share one head, above every shorter key's.
    template <typename A>
    static uint64_t Head(const A& key) {
        const View v = Of(key);
        if (v.length >= 0xFF) return uint64_t(0xFF) << 56;
        uint64_t bytes = 0;
        if (v.length >= 8) {
            static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the first byte read is the lowest");
            std::memcpy(&bytes, v.bytes, 8);
            bytes = __builtin_bswap64(bytes) >> 8;
        } else {
            for (uint32_t i = 0; i < 7; ++i) bytes = (bytes << 8) | (i < v.length ? uint8_t(v.bytes[i]) : 0u);
        }
        return (uint64_t(v.length) << 56) | bytes;
    }
    // Asks for the key's text ahead of a comparison that will read it.
    static void Prefetch(const String& key) { __builtin_prefetch(key.GetBuffer()); }
    // FNV-1a over the raw length and the bytes: equal keys hash alike.
    template <typename A>
    static uint64_t Hash(const A& key) {
        const View v = Of(key);
        uint64_t h = (0xCBF29CE484222325ull ^ v.length) * 0x100000001B3ull;
        for (uint32_t i = 0; i < v.length; ++i) h = (h ^ uint8_t(v.bytes[i])) * 0x100000001B3ull;
        return h;
    }
};

template <typename V, uint8_t Tag = kMemTagDefault>
class StringHashTable : public HashTable<String, V, Tag> {
    using Base = HashTable<String, V, Tag>;
    using Order = StringKeyOrder;

public:
    using Base::GetValue;
    using Base::SearchIndex;

    bool Add(const String& key, const V& value) override {
        return this->template InsertSorted<Order>(key, &value);
    }
    bool AddEmpty(const String& key) override { return this->template InsertSorted<Order>(key, nullptr); }
    bool SearchIndex(const String& key, uint32_t& index) const override {
        return this->template SearchSorted<Order>(key, index);
    }
    bool SearchIndex(const char* key, uint32_t& index) const {
        return this->template SearchSorted<Order>(Order::Of(key), index);
    }
    V* GetValue(const char* key) {
        uint32_t index;
        return SearchIndex(key, index) ? &this->values[index] : nullptr;
    }
    const V* GetValue(const char* key) const {
        uint32_t index;
        return SearchIndex(key, index) ? &this->values[index] : nullptr;
    }

    // Adds a batch of entries (moved out of the arrays) in one sort and merge;
    // present keys and later repeats are skipped, the first wins. See
    // HashTable::InsertSortedBatch. The batch is ordered by StringBatchOrder,
    // whose cost per key does not grow with the batch, and which also finds the
    // repeats, so that the merge reads no key text to skip them.
    bool AddBatch(String* newKeys, V* newValues, uint32_t count, uint8_t* added = nullptr) {
        Array<uint32_t, Tag> order;
        Array<uint8_t, Tag> repeats;
        if (count && (order.AddEmpty(count, false) == Array<uint32_t, Tag>::kInvalidIndex ||
                      repeats.AddEmpty(count, false) == Array<uint8_t, Tag>::kInvalidIndex ||
                      !StringBatchOrder::Sort(newKeys, count, order.GetItems(), repeats.GetItems())))
            return false;
        return this->template InsertSortedBatch<Order>(newKeys, newValues, count, added, order.GetItems(),
                                                       repeats.GetItems());
    }

    // Add, taking the key's text instead of copying it (one allocation fewer
    // for a key built only to be inserted). True with `key` left empty; false,
    // with `key` as it was, when the key is present or memory runs out.
    bool AddMovingKey(String&& key, const V& value) {
        uint32_t index;
        if (!this->template SortedInsertionIndex<Order>(key, index)) return false;
        // An empty slot first (an empty String owns no block), then the text moved in.
        if (!this->keys.InsertAt(index, String())) return false;
        this->keys[index] = std::move(key);
        if (this->values.InsertAt(index, value)) return true;
        key = std::move(this->keys[index]);
        this->keys.RemoveAt(index, 1);
        return false;
    }

    // False when the key is present (index untouched); otherwise true and the
    // index at which the key keeps the order (0 in an empty table).
    bool SearchInsertionIndex(const String& key, uint32_t& index) const {
        return this->template SortedInsertionIndex<Order>(key, index);
    }
};

template <typename V, uint8_t Tag>
struct IsRelocatable<StringHashTable<V, Tag>> : std::true_type {};

}  // namespace EngineCore
}  // namespace Tarvex
