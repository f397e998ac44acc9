// Adding a batch to a sorted integer table gives what adding one by one gives:
// present keys and later repeats skipped, the table in key order after.
#include "EngineCore/LowLevel/Core/SortedBatch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "EngineCore/LowLevel/Core/IntegerHashTable.h"
#include "tests/Support/GrowthRatio.h"

using Tarvex::EngineCore::IntegerHashTable;
using Tarvex::EngineCore::SortedBatch;

namespace {

TEST(SortedBatch, SameAsOneByOne) {
    IntegerHashTable<int> batch, single;
    for (uint32_t k : {10u, 30u, 50u}) {
        batch.Add(k, int(k));
        single.Add(k, int(k));
    }
    const std::vector<uint32_t> keys = {40, 30, 5, 40, 60, 10, 20};
    const std::vector<int> values = {1, 2, 3, 4, 5, 6, 7};
    std::vector<uint8_t> added(keys.size(), 9);
    ASSERT_TRUE(SortedBatch::Add(batch, keys.data(), values.data(), uint32_t(keys.size()), added.data()));
    std::vector<uint8_t> expected;
    for (size_t i = 0; i < keys.size(); ++i) expected.push_back(single.Add(keys[i], values[i]) ? 1 : 0);
    EXPECT_EQ(added, expected);
    ASSERT_EQ(batch.GetCount(), single.GetCount());
    for (uint32_t i = 0; i < batch.GetCount(); ++i) {
        EXPECT_EQ(batch.GetKeyAt(i), single.GetKeyAt(i));
        EXPECT_EQ(batch.GetValueAt(i), single.GetValueAt(i));
        if (i) EXPECT_LT(batch.GetKeyAt(i - 1), batch.GetKeyAt(i));
    }
    EXPECT_TRUE(SortedBatch::Add(batch, keys.data(), values.data(), 0));
    EXPECT_EQ(batch.GetCount(), single.GetCount());
}

}  // namespace

// Keys in no order: a batch costs about 4.5x for 4x the keys (the sort's log
// and the caches), where adding them one by one shifts the table at every
// insertion (16x).
TEST(SortedBatch, GrowsInNLogN) {
    const double growth = Tarvex::Testing::GrowthRatio(
        [](size_t n) {
            std::vector<uint32_t> keys(n);
            for (size_t i = 0; i < n; ++i) keys[i] = uint32_t(i * 2654435761u);
            const std::vector<int> values(n, 1);
            IntegerHashTable<int> table;
            const auto start = std::chrono::steady_clock::now();
            EXPECT_TRUE(SortedBatch::Add(table, keys.data(), values.data(), uint32_t(n)));
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            EXPECT_EQ(table.GetCount(), n);
            return seconds;
        },
        100000, 5);
    EXPECT_LT(growth, 8.0);
}
