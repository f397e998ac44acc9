// Adding a batch to a sorted integer table gives what adding one by one gives:
// present keys and later repeats skipped, the table in key order after.
#include "EngineCore/LowLevel/Core/SortedBatch.h"

#include <gtest/gtest.h>

#include <vector>

#include "EngineCore/LowLevel/Core/IntegerHashTable.h"
#include "tests/Support/GrowthRatio.h"
#include "tests/Support/ThreadStopwatch.h"

using Tarvex::EngineCore::IntegerHashTable;
using Tarvex::EngineCore::SortedBatch;

namespace {

// Batches in no order, and batches already in key order (which skip the
// sort), with repeats and keys the table holds; each into a table holding
// 10, 30 and 50 and into an empty one. A batch in strictly increasing order
// past the table's last key is appended in place: the cases at its edge (the
// first key equal to the last held, a repeat after the table) must not be.
TEST(SortedBatch, SameAsOneByOne) {
    const struct {
        const char* name;
        std::vector<uint32_t> keys;
    } cases[] = {
        {"no order", {40, 30, 5, 40, 60, 10, 20}},
        {"in order, some held", {5, 10, 20, 40, 60}},
        {"in order, repeats", {5, 5, 30, 40, 40, 40, 70}},
        {"in order, all after the table", {51, 52, 53}},
        {"in order, the first key the table's last", {50, 51, 52}},
        {"in order after the table, a repeat", {51, 52, 52, 53}},
        {"in order after the table, the repeat first", {51, 51, 52}},
        {"one key", {30}},
    };
    for (const bool emptyTable : {false, true}) {
        SCOPED_TRACE(emptyTable ? "into an empty table" : "into 10, 30, 50");
        for (const auto& c : cases) {
            IntegerHashTable<int> batch, single;
            for (uint32_t k : {10u, 30u, 50u}) {
                if (emptyTable) break;
                batch.Add(k, int(k));
                single.Add(k, int(k));
            }
            std::vector<int> values;
            for (size_t i = 0; i < c.keys.size(); ++i) values.push_back(int(i) + 1);
            std::vector<uint8_t> added(c.keys.size(), 9);
            ASSERT_TRUE(SortedBatch::Add(batch, c.keys.data(), values.data(), uint32_t(c.keys.size()), added.data()))
                << c.name;
            std::vector<uint8_t> expected;
            for (size_t i = 0; i < c.keys.size(); ++i) expected.push_back(single.Add(c.keys[i], values[i]) ? 1 : 0);
            EXPECT_EQ(added, expected) << c.name;
            ASSERT_EQ(batch.GetCount(), single.GetCount()) << c.name;
            for (uint32_t i = 0; i < batch.GetCount(); ++i) {
                EXPECT_EQ(batch.GetKeyAt(i), single.GetKeyAt(i)) << c.name;
                EXPECT_EQ(batch.GetValueAt(i), single.GetValueAt(i)) << c.name;
                if (i) EXPECT_LT(batch.GetKeyAt(i - 1), batch.GetKeyAt(i)) << c.name;
            }
            EXPECT_TRUE(SortedBatch::Add(batch, c.keys.data(), values.data(), 0));
            EXPECT_EQ(batch.GetCount(), single.GetCount()) << c.name;
        }
    }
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
            const Tarvex::Testing::ThreadStopwatch stopwatch;
            EXPECT_TRUE(SortedBatch::Add(table, keys.data(), values.data(), uint32_t(n)));
            const double seconds = stopwatch.Seconds();
            EXPECT_EQ(table.GetCount(), n);
            return seconds;
        },
        100000, 5);
    EXPECT_LT(growth, 8.0);
}
