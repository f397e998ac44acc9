// How well the engine's hashed tables spread the keys they get, for the tests
// that check it: keys laid out as the engine makes them (addresses a factory
// slot apart, addresses in the factory's blocks, consecutive numbers) or at
// random to compare them with, and the probes a table takes to find them.
#pragma once

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "EngineCore/LowLevel/Core/IntegerSlotMap.h"
#include "EngineCore/LowLevel/Core/LazySortedTable.h"

namespace KeySpread {

enum class Layout { kFactoryStride, kFactoryBlocks, kConsecutive, kRandom };

inline const char* NameOf(Layout layout) {
    switch (layout) {
        case Layout::kFactoryStride: return "factory stride";
        case Layout::kFactoryBlocks: return "factory blocks";
        case Layout::kConsecutive: return "consecutive";
        case Layout::kRandom: return "random";
    }
    return "?";
}

// An object's slot in the factory, and a block of them: each block is mapped
// on its own large pages (2 MiB aligned), the later ones usually just below
// the earlier.
constexpr uint64_t kSlotBytes = 448;
constexpr uint64_t kSlotsPerBlock = 4096;
constexpr uint64_t kBlockSpacing = uint64_t(2) << 20;
constexpr uint64_t kFirstBlock = 0x7F3A5C000000ull;

// `count` distinct non-zero keys of the layout, in the order they are made
// (random ones drawn from the generator `seed` picks).
inline std::vector<uint64_t> Make(Layout layout, uint32_t count, uint64_t seed = 0) {
    std::vector<uint64_t> keys(count);
    std::mt19937_64 random(count ^ (seed << 32));
    for (uint32_t i = 0; i < count; ++i) {
        switch (layout) {
            case Layout::kFactoryStride: keys[i] = kFirstBlock + kSlotBytes * i; break;
            case Layout::kFactoryBlocks:
                keys[i] = kFirstBlock - kBlockSpacing * (i / kSlotsPerBlock) + kSlotBytes * (i % kSlotsPerBlock);
                break;
            case Layout::kConsecutive: keys[i] = i + 1; break;
            // Line-aligned user-space addresses: 41 random bits, so that a
            // repeat among 100,000 is one chance in 400 (these seeds have none).
            case Layout::kRandom: keys[i] = (random() & 0x00007FFFFFFFFFC0ull) | 0x40; break;
        }
    }
    return keys;
}

// The slots an IntegerSlotMap holding `keys` (distinct, not 0) reads to find
// each of them, on average.
inline double SlotMapProbesPerKey(const std::vector<uint64_t>& keys) {
    Tarvex::EngineCore::IntegerSlotMap<uint64_t, uint32_t> map;
    for (uint32_t i = 0; i < keys.size(); ++i)
        if (!map.Add(keys[i], i)) return -1.0;
    return double(map.GetProbeTotal()) / double(keys.size());
}

// The address order, counting its equality tests: one for each key a look-up
// meets in a LazySortedTable's tail hash (and one at the end of a bisection).
struct CountingAddressOrder {
    static inline uint64_t equals = 0;
    static bool Less(uint64_t a, uint64_t b) { return a < b; }
    static bool Equal(uint64_t a, uint64_t b) {
        ++equals;
        return a == b;
    }
    static uint64_t Hash(uint64_t a) { return a; }
};

// A LazySortedTable ordered by address holds `keys` (distinct); the first
// quarter made are taken out and wait in its tail, as a kind table's removed
// objects do. The keys a look-up of one of them compares, on average (-1 when
// the table did not keep them waiting).
inline double TailComparesPerLookUp(const std::vector<uint64_t>& keys) {
    Tarvex::EngineCore::LazySortedTable<uint64_t, uint32_t, CountingAddressOrder> table;
    std::vector<uint64_t> ordered = keys;
    std::sort(ordered.begin(), ordered.end());
    for (uint32_t i = 0; i < ordered.size(); ++i)
        if (!table.Add(ordered[i], i)) return -1.0;
    const uint32_t removed = uint32_t(keys.size() / 4);
    for (uint32_t i = 0; i < removed; ++i) table.Remove(keys[i]);
    if (removed == 0 || table.GetPendingCount() != removed) return -1.0;
    CountingAddressOrder::equals = 0;
    for (uint32_t i = 0; i < removed; ++i)
        if (table.GetValue(keys[i]) != nullptr) return -1.0;
    return double(CountingAddressOrder::equals) / removed;
}

}  // namespace KeySpread
