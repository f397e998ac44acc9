// IntegerSlotMap<K, V, Tag>: a map from non-zero unsigned integer keys (32 or
// 64 bits) to plain values, by open addressing in one block.
//
// Promises:
// - Find, Add and Remove cost O(1) on average whatever the count and the order
//   the keys arrive in: slots are a power of two, at most half of them full,
//   and a key's run is walked from its hashed slot. Removal moves the rest of
//   the run back (no tombstones), so a long life of adds and removes does not
//   slow the look-ups down.
// - Keys in runs a fixed stride apart (objects' addresses in their factory's
//   blocks, consecutive numbers) take as few probes as random keys.
// - Key 0 marks a free slot: it is never stored (Add refuses it, Find answers
//   null).
// - A failed allocation changes nothing: Add returns false.
// Not thread-safe: the owner serialises access.
#pragma once

#include <cstdint>
#include <type_traits>

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/SlotHash.h"

namespace Tarvex {
namespace EngineCore {

template <typename K, typename V, uint8_t Tag = kMemTagDefault>
class IntegerSlotMap {
    static_assert(std::is_unsigned<K>::value && sizeof(K) <= 8, "keys are unsigned integers");
    static_assert(std::is_trivially_copyable<V>::value, "values are plain");

public:
    uint32_t GetCount() const { return iCount; }
    // The value stored for `key`, or null. Valid until the next Add or Remove.
    const V* Find(K key) const {
        if (key == 0 || iCount == 0) return nullptr;
        const Slot* slots = aSlots.GetItems();
        for (uint32_t i = Home(key);; i = (i + 1) & iMask) {
            if (slots[i].key == key) return &slots[i].value;
            if (slots[i].key == 0) return nullptr;
        }
    }
    // Room for `count` entries without growing; false when memory is short.
    bool Reserve(uint32_t count) { return 2 * uint64_t(count) <= aSlots.GetCount() || Rehash(2 * uint64_t(count)); }
    // Stores `value` for `key` (not 0, not yet stored); false when memory is short.
    bool Add(K key, V value) {
        if (key == 0) return false;
        if (2 * (uint64_t(iCount) + 1) > aSlots.GetCount() && !Rehash(2 * (uint64_t(iCount) + 1))) return false;
        Slot* slots = aSlots.GetItems();
        uint32_t i = Home(key);
        while (slots[i].key != 0) i = (i + 1) & iMask;
        slots[i] = Slot{key, value};
        ++iCount;
        return true;
    }
    // Removes `key`; its value into `removed` (optional). False when absent.
    bool Remove(K key, V* removed = nullptr) {
        if (key == 0 || iCount == 0) return false;
        Slot* slots = aSlots.GetItems();
        uint32_t i = Home(key);
        while (slots[i].key != key) {
            if (slots[i].key == 0) return false;
            i = (i + 1) & iMask;
        }
        if (removed) *removed = slots[i].value;
        // Moves back every later slot of the run that may sit at `i` (its home
        // is not cyclically within (i, j]), so no look-up stops short.
        for (uint32_t j = (i + 1) & iMask; slots[j].key != 0; j = (j + 1) & iMask) {
            const uint32_t home = Home(slots[j].key);
            const bool between = i <= j ? (i < home && home <= j) : (i < home || home <= j);
            if (!between) {
                slots[i] = slots[j];
                i = j;
            }
        }
        slots[i].key = 0;
        --iCount;
        return true;
    }
    // Calls f(key, value) for each entry, in no particular order. `f` must not
    // add or remove.
    template <typename F>
    void ForEach(F&& f) const {
        for (const Slot& s : aSlots)
            if (s.key != 0) f(s.key, s.value);
    }
    // The slots Find reads to find every key held, in all (a key sits at its
    // hashed slot or further along its run): against GetCount, how well the
    // keys spread. Walks the whole block; for tests and benchmarks.
    uint64_t GetProbeTotal() const {
        uint64_t total = 0;
        for (uint32_t i = 0; i < aSlots.GetCount(); ++i)
            if (aSlots[i].key != 0) total += ((i - Home(aSlots[i].key)) & iMask) + 1;
        return total;
    }
    // Empties the map; `release` also frees the block.
    void RemoveAll(bool release) {
        if (release) {
            aSlots.RemoveAll(true);
            iMask = 0;
        } else {
            for (Slot& s : aSlots) s.key = 0;
        }
        iCount = 0;
    }

private:
    struct Slot {
        K key;
        V value;
    };

    uint32_t Home(K key) const {
        // Keys are addresses a factory stride apart or consecutive numbers:
        // mixed twice, they spread as random keys would (SlotHash.h).
        return uint32_t(SpreadSlotKey(uint64_t(key)) >> 32) & iMask;
    }
    // At least `needed` slots (a power of two, 16 or more), the entries moved over.
    bool Rehash(uint64_t needed) {
        uint64_t size = 16;
        while (size < needed) size *= 2;
        if (size > (uint64_t(1) << 30)) return false;
        Array<Slot, Tag> old = std::move(aSlots);
        if (aSlots.AddEmpty(uint32_t(size), true) == aSlots.kInvalidIndex) {
            aSlots = std::move(old);
            return false;
        }
        iMask = uint32_t(size - 1);
        Slot* slots = aSlots.GetItems();
        for (const Slot& s : old) {
            if (s.key == 0) continue;
            uint32_t i = Home(s.key);
            while (slots[i].key != 0) i = (i + 1) & iMask;
            slots[i] = s;
        }
        return true;
    }

    Array<Slot, Tag> aSlots;
    uint32_t iMask = 0;
    uint32_t iCount = 0;
};

}  // namespace EngineCore
}  // namespace Tarvex
