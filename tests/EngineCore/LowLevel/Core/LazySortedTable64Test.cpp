// A table whose additions wait in an unsorted tail must answer every read as
// a table kept sorted at each addition would: the same entries in the same
// order, the same look-ups, the same refusals.
#include "EngineCore/LowLevel/Core/LazySortedTable64.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <vector>

using Tarvex::EngineCore::LazySortedTable64;

namespace {

using Table = LazySortedTable64<uint32_t>;
using Reference = std::map<uint64_t, uint32_t>;

// Reads by key first (they must not need the merge), then by position.
void ExpectSame(const Table& table, const Reference& reference, const std::vector<uint64_t>& probes) {
    for (uint64_t key : probes) {
        const uint32_t* value = table.GetValue(key);
        const auto it = reference.find(key);
        ASSERT_EQ(value != nullptr, it != reference.end()) << "key " << key;
        if (value) EXPECT_EQ(*value, it->second) << "key " << key;
    }
    ASSERT_EQ(table.GetCount(), reference.size());
    EXPECT_EQ(table.GetPendingCount(), 0u);
    uint32_t i = 0;
    for (const auto& [key, value] : reference) {
        ASSERT_EQ(table.GetKeyAt(i), key) << "position " << i;
        ASSERT_EQ(table.GetValueAt(i), value) << "position " << i;
        ++i;
    }
}

// Additions, removals (from the ordered part and from the tail), batches and
// reads interleaved at random, over key ranges that make the hash's clusters
// wrap and the tail fill past its merge point, against std::map.
TEST(LazySortedTable64, RandomOperationsMatchASortedMap) {
    struct Case {
        const char* name;
        uint64_t keyRange;  // keys 1..range, scaled by `stride`
        uint64_t stride;
        uint32_t steps;
        uint32_t readEvery;  // reads by position every so many steps
    };
    const Case cases[] = {
        {"few keys, many repeats", 200, 1, 20000, 97},
        {"aligned addresses, rare reads", 50000, 16, 60000, 5000},
        {"keys above 32 bits", 4000, 0x100000001ull, 20000, 301},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::mt19937_64 random(12345);
        Table table;
        Reference reference;
        std::vector<uint64_t> recent;
        auto randomKey = [&] { return (1 + random() % c.keyRange) * c.stride; };
        for (uint32_t step = 0; step < c.steps; ++step) {
            const uint32_t roll = uint32_t(random() % 100);
            if (roll < 55) {
                const uint64_t key = randomKey();
                const uint32_t value = step;
                const bool fresh = reference.emplace(key, value).second;
                ASSERT_EQ(table.Add(key, value), fresh) << "add " << key << " at step " << step;
                recent.push_back(key);
            } else if (roll < 85) {
                // Mostly keys added lately (still in the tail), some anywhere.
                const uint64_t key = recent.empty() || roll < 60 ? randomKey() : recent[random() % recent.size()];
                table.Remove(key);
                reference.erase(key);
            } else if (roll < 88) {
                std::vector<uint64_t> keys;
                std::vector<uint32_t> values;
                for (uint32_t n = uint32_t(random() % 40); n > 0; --n) {
                    keys.push_back(randomKey());
                    values.push_back(uint32_t(random()));
                }
                if (!keys.empty()) keys.push_back(keys.front());  // a repeat: the first wins
                values.resize(keys.size(), 7);
                ASSERT_TRUE(table.AddBatch(keys.data(), values.data(), uint32_t(keys.size())));
                for (size_t i = 0; i < keys.size(); ++i) reference.emplace(keys[i], values[i]);
                if (!keys.empty()) EXPECT_EQ(table.GetPendingCount(), 0u);
            } else {
                const uint64_t key = randomKey();
                const uint32_t* value = table.GetValue(key);
                const auto it = reference.find(key);
                ASSERT_EQ(value != nullptr, it != reference.end()) << "look-up " << key << " at step " << step;
                if (value) ASSERT_EQ(*value, it->second);
            }
            if (recent.size() > 64) recent.erase(recent.begin(), recent.begin() + 32);
            if (step % c.readEvery == 0) ExpectSame(table, reference, recent);
        }
        ExpectSame(table, reference, recent);
        // Cleared and used again: the old tail's hash slots must not answer.
        table.RemoveAll(false);
        reference.clear();
        for (uint64_t key : recent) EXPECT_EQ(table.GetValue(key), nullptr);
        for (uint64_t key : {5u, 3u, 9u, 3u}) EXPECT_EQ(table.Add(key, 1), reference.emplace(key, 1).second);
        ExpectSame(table, reference, {3, 4, 5, 9});
    }
}

// A walk that reads the count at every step meets an object added during the
// walk where a sorted insertion would have put it.
TEST(LazySortedTable64, AdditionDuringAWalkIsSeenAsAnInsertion) {
    Table table;
    for (uint64_t key : {10u, 20u, 30u, 40u}) ASSERT_TRUE(table.Add(key, uint32_t(key)));
    std::vector<uint64_t> seen;
    bool added = false;
    for (uint32_t i = 0; i < table.GetCount(); ++i) {
        seen.push_back(table.GetKeyAt(i));
        if (table.GetKeyAt(i) == 20 && !added) {
            added = true;
            ASSERT_TRUE(table.Add(35, 35));  // ahead of the walk
            ASSERT_TRUE(table.Add(15, 15));  // behind it: shifts the walk by one
        }
    }
    EXPECT_EQ(seen, (std::vector<uint64_t>{10, 20, 20, 30, 35, 40}));
}

}  // namespace
