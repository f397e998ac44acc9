// Adding a batch to a sorted integer table gives what adding one by one gives:
// present keys and later repeats skipped, the table in key order after.
#include "EngineCore/LowLevel/Core/SortedBatch.h"

#include <gtest/gtest.h>

#include <vector>

#include "EngineCore/LowLevel/Core/IntegerHashTable.h"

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
