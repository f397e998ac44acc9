#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>

#include "EngineCore/LowLevel/Core/IntegerSlotMap.h"
#include "tests/EngineCore/LowLevel/Core/KeySpread.h"

using Tarvex::EngineCore::IntegerSlotMap;

namespace {

// Random adds and removes against std::map, on keys drawn from a small range
// (long runs of neighbours, removals from their middle) and from the whole
// 64-bit range: every key stays findable, with its value, until removed.
TEST(IntegerSlotMap, AgreesWithAnOrderedMapThroughAddsAndRemoves) {
    for (const uint64_t range : {uint64_t(40), uint64_t(5000), ~uint64_t(0)}) {
        SCOPED_TRACE(range);
        std::mt19937_64 random{range};
        IntegerSlotMap<uint64_t, uint32_t> map;
        std::map<uint64_t, uint32_t> reference;
        for (uint32_t step = 0; step < 20000; ++step) {
            const uint64_t key = random() % range + 1;
            if (random() % 3 != 0) {
                const bool fresh = reference.count(key) == 0;
                if (fresh) {
                    ASSERT_TRUE(map.Add(key, step));
                    reference[key] = step;
                }
            } else {
                uint32_t removed = 0;
                const auto it = reference.find(key);
                ASSERT_EQ(map.Remove(key, &removed), it != reference.end());
                if (it != reference.end()) {
                    EXPECT_EQ(removed, it->second);
                    reference.erase(it);
                }
            }
            ASSERT_EQ(map.GetCount(), reference.size());
        }
        for (uint64_t key = 1; key <= 60; ++key) {
            const uint32_t* value = map.Find(key);
            const auto it = reference.find(key);
            ASSERT_EQ(value != nullptr, it != reference.end()) << key;
            if (value) EXPECT_EQ(*value, it->second);
        }
        size_t seen = 0;
        map.ForEach([&](uint64_t key, uint32_t value) {
            ++seen;
            EXPECT_EQ(reference.at(key), value);
        });
        EXPECT_EQ(seen, reference.size());
        for (const auto& entry : reference) {
            const uint32_t* value = map.Find(entry.first);
            ASSERT_NE(value, nullptr);
            EXPECT_EQ(*value, entry.second);
        }
    }
}

TEST(IntegerSlotMap, KeyZeroIsNeverStored) {
    IntegerSlotMap<uint32_t, int> map;
    EXPECT_FALSE(map.Add(0, 1));
    EXPECT_EQ(map.Find(0), nullptr);
    EXPECT_FALSE(map.Remove(0));
    EXPECT_TRUE(map.Add(7, 1));
    EXPECT_EQ(map.Find(0), nullptr);
    map.RemoveAll(false);
    EXPECT_EQ(map.Find(7), nullptr);
    EXPECT_EQ(map.GetCount(), 0u);
    EXPECT_TRUE(map.Add(7, 2));
    EXPECT_EQ(*map.Find(7), 2);
}

// Keys as the engine makes them (objects' addresses, a factory slot apart and
// in the factory's blocks; tokens and identifiers, consecutive) are found in
// about as many probes as random keys of the same count, at each size the
// frame rows use. Hashed with one multiply, 1,000 objects took half as many
// probes again as random keys, and 100,000 consecutive numbers 70% more.
TEST(IntegerSlotMap, KeysInStridedRunsTakeAsFewProbesAsRandomKeys) {
    using KeySpread::Layout;
    for (const uint32_t count : {1000u, 3000u, 10000u, 30000u, 100000u}) {
        const double random = KeySpread::SlotMapProbesPerKey(KeySpread::Make(Layout::kRandom, count));
        ASSERT_GT(random, 0.0);
        for (const Layout layout : {Layout::kFactoryStride, Layout::kFactoryBlocks, Layout::kConsecutive}) {
            const double probes = KeySpread::SlotMapProbesPerKey(KeySpread::Make(layout, count));
            ASSERT_GT(probes, 0.0);
            EXPECT_LE(probes, random * 1.1) << count << " keys, " << KeySpread::NameOf(layout) << ": " << probes
                                            << " probes a key, random " << random;
        }
    }
}

}  // namespace
