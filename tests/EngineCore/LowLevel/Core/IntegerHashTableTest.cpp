#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "EngineCore/LowLevel/Core/IntegerHashTable.h"
#include "EngineCore/LowLevel/Core/IntegerHashTable64.h"

using namespace Tarvex::EngineCore;

namespace {

template <typename Table>
std::vector<uint64_t> Keys(const Table& t) {
    std::vector<uint64_t> out;
    for (uint32_t i = 0; i < t.GetCount(); ++i) out.push_back(t.GetKeyAt(i));
    return out;
}

// The same checks run on the 32-bit and the 64-bit table.
template <typename Table>
class IntegerTables : public ::testing::Test {};
using TableTypes = ::testing::Types<IntegerHashTable<int>, IntegerHashTable64<int>>;
TYPED_TEST_SUITE(IntegerTables, TableTypes);

}  // namespace

TYPED_TEST(IntegerTables, KeepsKeysAscendingWithTheirValues) {
    struct Case {
        std::vector<uint64_t> added;
        std::vector<uint64_t> expected;
    } cases[] = {
        {{5, 1, 3}, {1, 3, 5}},
        {{1, 2, 3, 4, 5}, {1, 2, 3, 4, 5}},              // ascending: appended
        {{10, 20, 30, 40, 5}, {5, 10, 20, 30, 40}},      // below the first, 3+ entries
        {{10, 20, 30, 45, 40}, {10, 20, 30, 40, 45}},    // just below the last
        {{20, 10}, {10, 20}},                            // two entries: bisected
        {{7, 3, 9, 1, 8, 2, 6}, {1, 2, 3, 6, 7, 8, 9}},
        {{0xFFFFFFFFu, 1, 0}, {0, 1, 0xFFFFFFFFu}},      // unsigned order
    };
    for (const auto& c : cases) {
        TypeParam t;
        for (uint64_t k : c.added) ASSERT_TRUE(t.Add(k, int(k % 1000)));
        EXPECT_EQ(Keys(t), c.expected);
        for (uint32_t i = 0; i < t.GetCount(); ++i) EXPECT_EQ(t.GetValueAt(i), int(t.GetKeyAt(i) % 1000));
        for (uint32_t i = 0; i < t.GetCount(); ++i) {
            uint32_t index = 99;
            EXPECT_TRUE(t.SearchIndex(t.GetKeyAt(i), index));
            EXPECT_EQ(index, i);
        }
    }
}

TYPED_TEST(IntegerTables, SearchAndPresentKeys) {
    TypeParam t;
    uint32_t index = 42;
    EXPECT_FALSE(t.SearchIndex(0, index));
    EXPECT_TRUE(t.Add(7, 70));
    EXPECT_TRUE(t.SearchIndex(7, index));
    EXPECT_EQ(index, 0u);
    index = 42;
    for (uint64_t absent : {0u, 6u, 8u, 0xFFFFFFFFu}) EXPECT_FALSE(t.SearchIndex(absent, index));
    EXPECT_EQ(index, 42u);

    EXPECT_FALSE(t.Add(7, 71));
    EXPECT_FALSE(t.AddEmpty(7));
    EXPECT_EQ(t.GetCount(), 1u);
    EXPECT_EQ(t.GetValueAt(0), 70);

    EXPECT_TRUE(t.AddEmpty(3));
    EXPECT_EQ(*t.GetValue(3), 0);
}

// The search cuts its range by quarters, then halves (only halves in a table
// of more than 8 KiB of keys), a number of times set by the count alone: every
// count from 1 to 70 (odd, even, powers of two and their neighbours, each
// remainder of a quarter step) and the counts about 8 KiB of 32-bit and of
// 64-bit keys; every key present found at its own index, every gap between
// keys, below the first and above the last absent, with the index left as it
// was.
TYPED_TEST(IntegerTables, SearchFindsEachKeyAtEveryCount) {
    constexpr uint32_t kUnset = 0xFFFFFFFFu;
    std::vector<uint32_t> counts;
    for (uint32_t n = 1; n <= 70; ++n) counts.push_back(n);
    for (uint32_t n : {1023u, 1024u, 1025u, 2047u, 2048u, 2049u}) counts.push_back(n);
    for (uint32_t n : counts) {
        TypeParam t;
        for (uint32_t k = 1; k <= n; ++k) ASSERT_TRUE(t.Add(k * 10, int(k)));
        for (uint32_t k = 0; k <= n; ++k) {
            uint32_t index = kUnset;
            if (k > 0) {
                EXPECT_TRUE(t.SearchIndex(k * 10, index)) << n << " keys, key " << k * 10;
                EXPECT_EQ(index, k - 1) << n << " keys, key " << k * 10;
            }
            index = kUnset;
            EXPECT_FALSE(t.SearchIndex(k * 10 + 5, index)) << n << " keys, key " << k * 10 + 5;
            EXPECT_EQ(index, kUnset);
        }
    }
}

// Random adds and removes against std::map, the reference ordered map.
TYPED_TEST(IntegerTables, AgreesWithAnOrderedMap) {
    for (uint32_t seed : {1u, 2u, 3u}) {
        std::mt19937 rng(seed);
        std::uniform_int_distribution<uint32_t> pick(0, seed == 3 ? 0xFFFFFFFFu : 200u);
        TypeParam t;
        std::map<uint64_t, int> model;
        for (int step = 0; step < 3000; ++step) {
            const uint32_t key = pick(rng);
            if (rng() % 4 == 0) {
                t.Remove(key);
                model.erase(key);
            } else {
                EXPECT_EQ(t.Add(key, step), model.emplace(key, step).second);
            }
        }
        ASSERT_EQ(t.GetCount(), model.size());
        uint32_t i = 0;
        for (const auto& kv : model) {
            ASSERT_EQ(t.GetKeyAt(i), kv.first);
            ASSERT_EQ(t.GetValueAt(i), kv.second);
            ++i;
        }
    }
}

TYPED_TEST(IntegerTables, RemoveAndCopy) {
    TypeParam t;
    for (uint32_t k = 1; k <= 10; ++k) t.Add(k * 10, int(k));
    t.Remove(50);
    EXPECT_EQ(Keys(t), (std::vector<uint64_t>{10, 20, 30, 40, 60, 70, 80, 90, 100}));
    EXPECT_EQ(*t.GetValue(60), 6);
    t.Add(50, 5);

    TypeParam copy;
    ASSERT_TRUE(copy.Copy(t));
    EXPECT_EQ(Keys(copy), Keys(t));
    EXPECT_EQ(copy.GetKeys().GetCapacity(), 10u);
    EXPECT_EQ(copy.GetValues().GetCapacity(), 10u);
    EXPECT_EQ(*copy.GetValue(50), 5);
}

TEST(IntegerHashTable64, KeysAboveThirtyTwoBitsStayDistinct) {
    IntegerHashTable64<int> t;
    const uint64_t high = 0x100000000ull;
    EXPECT_TRUE(t.Add(high + 5, 1));
    EXPECT_TRUE(t.Add(5, 2));
    EXPECT_TRUE(t.Add(0xFFFFFFFFFFFFFFFFull, 3));
    EXPECT_TRUE(t.Add(1, 4));
    EXPECT_EQ(Keys(t), (std::vector<uint64_t>{1, 5, high + 5, 0xFFFFFFFFFFFFFFFFull}));
    EXPECT_EQ(*t.GetValue(high + 5), 1);
    EXPECT_EQ(*t.GetValue(5), 2);
}

// Tables as values of tables (the localisation layout): growing the outer
// arrays moves the inner tables as bytes; copies are deep.
TEST(IntegerHashTable, TablesOfTables) {
    using Inner = IntegerHashTable<std::string>;
    IntegerHashTable<Inner> outer;
    for (uint32_t k = 40; k > 0; --k) {  // descending: every add shifts the others
        ASSERT_TRUE(outer.AddEmpty(k));
        Inner& inner = *outer.GetValue(k);
        for (uint32_t j = 0; j < 3; ++j) inner.Add(j, "text " + std::to_string(k) + "/" + std::to_string(j) + " long enough");
    }
    IntegerHashTable<Inner> copy(outer);
    outer.RemoveAll(true);
    ASSERT_EQ(copy.GetCount(), 40u);
    for (uint32_t i = 0; i < 40; ++i) {
        const Inner& inner = copy.GetValueAt(i);
        ASSERT_EQ(inner.GetCount(), 3u);
        EXPECT_EQ(inner.GetValueAt(2), "text " + std::to_string(i + 1) + "/2 long enough");
    }
}

// Plain values are zeroed by AddEmpty; pointer values are never freed.
TEST(IntegerHashTable, PlainAndPointerValues) {
    struct Joint {
        float a[4];
        uint32_t id;
    };
    IntegerHashTable<Joint, kMemTagDynamics> joints;
    ASSERT_TRUE(joints.AddEmpty(3));
    EXPECT_EQ(joints.GetValue(3)->id, 0u);
    joints.GetValue(3)->id = 9;
    EXPECT_EQ(joints.GetValueAt(0).id, 9u);

    int object = 5;
    IntegerHashTable<int*> pointers;
    pointers.Add(1, &object);
    pointers.RemoveAll(true);
    EXPECT_EQ(object, 5);
}
