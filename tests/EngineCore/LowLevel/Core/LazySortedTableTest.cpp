// A table whose additions wait in an unsorted tail must answer every read as
// a table kept sorted at each addition would: the same entries in the same
// order, the same look-ups, the same refusals; with integer keys (the scene's
// kind tables), String keys in the string-table order (its tag table, looked
// up by String and by C string alike) and String values (its object tags).
#include "EngineCore/LowLevel/Core/LazySortedTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/StringHashTable.h"
#include "tests/EngineCore/LowLevel/Core/KeySpread.h"
#include "tests/Support/GrowthRatio.h"
#include "tests/Support/ThreadStopwatch.h"

using Tarvex::EngineCore::LazySortedTable;
using Tarvex::EngineCore::LazySortedTable64;
using Tarvex::EngineCore::Memory;
using Tarvex::EngineCore::String;
using Tarvex::EngineCore::StringKeyOrder;

namespace {

// The kinds of table, with keys and values made from integers.
struct NumericKeys {
    using Table = LazySortedTable64<uint32_t>;
    using Key = uint64_t;
    using Value = uint32_t;
    using Less = std::less<uint64_t>;
    static constexpr uint32_t kStepDivisor = 1;
    static Key MakeKey(uint64_t key) { return key; }
    static Value MakeValue(uint32_t value) { return value; }
    static const Value* Find(const Table& table, const Key& key) { return table.GetValue(key); }
};
// Strings allocate at every step: a third of the steps takes them down the
// same paths (merges, wrapped clusters, removals from the tail).
struct StringKeys {
    using Table = LazySortedTable<String, uint32_t, StringKeyOrder>;
    using Key = String;
    using Value = uint32_t;
    struct Less {
        bool operator()(const String& a, const String& b) const { return StringKeyOrder::Less(a, b); }
    };
    static constexpr uint32_t kStepDivisor = 3;
    // Decimal text: lengths vary, so both halves of the order are used.
    static Key MakeKey(uint64_t key) { return String(std::to_string(key).c_str()); }
    static Value MakeValue(uint32_t value) { return value; }
    static const Value* Find(const Table& table, const Key& key) {
        const Value* byText = table.GetValue(StringKeyOrder::Of(key.GetBuffer()));
        const Value* byString = table.GetValue(key);
        EXPECT_EQ(byText, byString) << key.GetBuffer();
        return byString;
    }
};
// The string order with a hash of a few dozen values: most absent keys find
// their filter bits set by others and go the long way, and the tail's hash
// clusters run long.
struct FewHashesOrder {
    template <typename A, typename B>
    static bool Less(const A& a, const B& b) {
        return StringKeyOrder::Less(a, b);
    }
    template <typename A, typename B>
    static bool Equal(const A& a, const B& b) {
        return StringKeyOrder::Equal(a, b);
    }
    template <typename A>
    static uint64_t Hash(const A& key) {
        const StringKeyOrder::View v = StringKeyOrder::Of(key);
        return v.length < 2 ? v.length : v.length * 16 + uint8_t(v.bytes[v.length - 2]) % 8;
    }
};
struct StringKeysFewHashes : StringKeys {
    using Table = LazySortedTable<String, uint32_t, FewHashesOrder>;
    static const Value* Find(const Table& table, const Key& key) {
        const Value* byText = table.GetValue(StringKeyOrder::Of(key.GetBuffer()));
        const Value* byString = table.GetValue(key);
        EXPECT_EQ(byText, byString) << key.GetBuffer();
        return byString;
    }
};
// The string order with a head of the length alone: most keys share their
// head with others, so the sort, the merge and a look-up go through their
// ties (runs of equal heads) and read the bytes there.
struct FewHeadsOrder : FewHashesOrder {
    template <typename A>
    static uint64_t Head(const A& key) {
        return StringKeyOrder::Of(key).length;
    }
};
struct StringKeysFewHeads : StringKeys {
    using Table = LazySortedTable<String, uint32_t, FewHeadsOrder>;
    static const Value* Find(const Table& table, const Key& key) {
        const Value* byText = table.GetValue(StringKeyOrder::Of(key.GetBuffer()));
        const Value* byString = table.GetValue(key);
        EXPECT_EQ(byText, byString) << key.GetBuffer();
        return byString;
    }
};
struct StringValues {
    using Table = LazySortedTable64<String>;
    using Key = uint64_t;
    using Value = String;
    using Less = std::less<uint64_t>;
    static constexpr uint32_t kStepDivisor = 3;
    static Key MakeKey(uint64_t key) { return key; }
    static Value MakeValue(uint32_t value) { return String(std::to_string(value).c_str()); }
    static const Value* Find(const Table& table, const Key& key) { return table.GetValue(key); }
};

template <typename Kind>
class LazySortedTableTest : public testing::Test {};
using Kinds = testing::Types<NumericKeys, StringKeys, StringKeysFewHashes, StringKeysFewHeads, StringValues>;
TYPED_TEST_SUITE(LazySortedTableTest, Kinds);

template <typename Kind>
using Reference = std::map<typename Kind::Key, typename Kind::Value, typename Kind::Less>;

// Reads by key first (they must not need the merge), then the values whole
// (the first read that merges), then by position.
template <typename Kind>
void ExpectSame(const typename Kind::Table& table, const Reference<Kind>& reference,
                const std::vector<typename Kind::Key>& probes) {
    for (const auto& key : probes) {
        const typename Kind::Value* value = Kind::Find(table, key);
        const auto it = reference.find(key);
        ASSERT_EQ(value != nullptr, it != reference.end());
        if (value) EXPECT_TRUE(*value == it->second);
    }
    const typename Kind::Value* values = table.GetValues();
    EXPECT_EQ(table.GetPendingCount(), 0u);
    ASSERT_EQ(table.GetCount(), reference.size());
    uint32_t i = 0;
    for (const auto& [key, value] : reference) {
        ASSERT_TRUE(table.GetKeyAt(i) == key) << "position " << i;
        ASSERT_TRUE(table.GetValueAt(i) == value) << "position " << i;
        ASSERT_TRUE(values[i] == value) << "position " << i;
        ++i;
    }
}

// Additions, removals (from the ordered part and from the tail), batches and
// reads interleaved at random, over key ranges that make the hash's clusters
// wrap and the tail fill past its merge point, against std::map.
TYPED_TEST(LazySortedTableTest, RandomOperationsMatchASortedMap) {
    using Kind = TypeParam;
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
        // Tails of hundreds of keys, sorted a byte at a time: every byte counts.
        {"keys above 32 bits, long tails", 4000, 0x100000001ull, 20000, 5000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::mt19937_64 random(12345);
        typename Kind::Table table;
        Reference<Kind> reference;
        std::vector<typename Kind::Key> recent;
        auto randomKey = [&] { return Kind::MakeKey((1 + random() % c.keyRange) * c.stride); };
        for (uint32_t step = 0; step < c.steps / Kind::kStepDivisor; ++step) {
            const uint32_t roll = uint32_t(random() % 100);
            if (roll < 55) {
                const typename Kind::Key key = randomKey();
                const typename Kind::Value value = Kind::MakeValue(step);
                const bool fresh = reference.emplace(key, value).second;
                ASSERT_EQ(table.Add(key, value), fresh) << "add at step " << step;
                recent.push_back(key);
            } else if (roll < 85) {
                // Mostly keys added lately (still in the tail), some anywhere.
                const typename Kind::Key key =
                    recent.empty() || roll < 60 ? randomKey() : recent[random() % recent.size()];
                table.Remove(key);
                reference.erase(key);
            } else if (roll < 88) {
                std::vector<typename Kind::Key> keys;
                std::vector<typename Kind::Value> values;
                for (uint32_t n = uint32_t(random() % 40); n > 0; --n) {
                    keys.push_back(randomKey());
                    values.push_back(Kind::MakeValue(uint32_t(random())));
                }
                if (!keys.empty()) keys.push_back(keys.front());  // a repeat: the first wins
                values.resize(keys.size(), Kind::MakeValue(7));
                ASSERT_TRUE(table.AddBatch(keys.data(), values.data(), uint32_t(keys.size())));
                for (size_t i = 0; i < keys.size(); ++i) reference.emplace(keys[i], values[i]);
                if (!keys.empty()) EXPECT_EQ(table.GetPendingCount(), 0u);
            } else {
                const typename Kind::Key key = randomKey();
                const typename Kind::Value* value = Kind::Find(table, key);
                const auto it = reference.find(key);
                ASSERT_EQ(value != nullptr, it != reference.end()) << "look-up at step " << step;
                if (value) ASSERT_TRUE(*value == it->second);
            }
            if (recent.size() > 64) recent.erase(recent.begin(), recent.begin() + 32);
            if (step % c.readEvery == 0) ExpectSame<Kind>(table, reference, recent);
        }
        ExpectSame<Kind>(table, reference, recent);
        // Cleared and used again: the old tail's hash slots must not answer.
        table.RemoveAll(false);
        reference.clear();
        for (const auto& key : recent) EXPECT_EQ(Kind::Find(table, key), nullptr);
        for (uint64_t key : {5u, 3u, 9u, 3u}) {
            const auto value = Kind::MakeValue(1);
            EXPECT_EQ(table.Add(Kind::MakeKey(key), value), reference.emplace(Kind::MakeKey(key), value).second);
        }
        // Moved whole, its tail with it: the table left behind is empty.
        for (uint64_t key : {8u, 1u}) ASSERT_TRUE(table.Add(Kind::MakeKey(key), Kind::MakeValue(2)));
        for (uint64_t key : {8u, 1u}) reference.emplace(Kind::MakeKey(key), Kind::MakeValue(2));
        typename Kind::Table moved(static_cast<typename Kind::Table&&>(table));
        EXPECT_EQ(table.GetCount(), 0u);
        EXPECT_EQ(Kind::Find(table, Kind::MakeKey(8)), nullptr);
        ExpectSame<Kind>(moved, reference, {Kind::MakeKey(1), Kind::MakeKey(3), Kind::MakeKey(4),
                                            Kind::MakeKey(5), Kind::MakeKey(8), Kind::MakeKey(9)});
        ASSERT_TRUE(table.Add(Kind::MakeKey(2), Kind::MakeValue(2)));
        EXPECT_EQ(table.GetCount(), 1u);
    }
}

// A batch long enough to be sorted a byte at a time, each key in it twice
// or more among others in any order: the first of each keeps its value, as
// when they are added one by one, also for keys the table holds already.
TYPED_TEST(LazySortedTableTest, ALongBatchKeepsTheFirstOfRepeatedKeys) {
    using Kind = TypeParam;
    typename Kind::Table table;
    Reference<Kind> reference;
    for (uint64_t key = 1; key <= 50; ++key) {
        ASSERT_TRUE(table.Add(Kind::MakeKey(key * 7), Kind::MakeValue(1)));
        reference.emplace(Kind::MakeKey(key * 7), Kind::MakeValue(1));
    }
    std::vector<uint64_t> numbers;
    for (uint64_t key = 1; key <= 400; ++key) numbers.insert(numbers.end(), 2 + key % 3, key * 7);
    std::shuffle(numbers.begin(), numbers.end(), std::mt19937_64(5));
    std::vector<typename Kind::Key> keys;
    std::vector<typename Kind::Value> values;
    for (uint64_t number : numbers) {
        keys.push_back(Kind::MakeKey(number));
        values.push_back(Kind::MakeValue(uint32_t(values.size() + 2)));
    }
    ASSERT_TRUE(table.AddBatch(keys.data(), values.data(), uint32_t(keys.size())));
    for (size_t i = 0; i < keys.size(); ++i) reference.emplace(keys[i], values[i]);
    ExpectSame<Kind>(table, reference, {Kind::MakeKey(7), Kind::MakeKey(700), Kind::MakeKey(2800)});
}

// Batches around the one a refilled scene hands its kind tables (rising, all
// after the keys held, which goes straight onto the end): each ends as the
// same additions one by one would, repeats and keys held included, whether
// keys wait in the tail or were taken out before it.
TYPED_TEST(LazySortedTableTest, BatchesInOrderOrNotEndAsAdditionsOneByOne) {
    using Kind = TypeParam;
    struct Case {
        const char* name;
        std::vector<uint64_t> held;     // added one by one first
        uint64_t removed;               // then taken out (0: none)
        std::vector<uint64_t> pending;  // then added out of order, left in the tail
        std::vector<uint64_t> batch;
    };
    const Case cases[] = {
        {"rising into an empty table", {}, 0, {}, {2, 4, 6, 8}},
        {"rising after every key held", {1, 3}, 0, {}, {4, 5, 9}},
        {"rising from the last key held", {1, 3}, 0, {}, {3, 5, 9}},
        {"rising from below the last key held", {1, 5}, 0, {}, {2, 3, 9}},
        {"rising with a repeat", {1}, 0, {}, {2, 4, 4, 6}},
        {"falling", {1}, 0, {}, {9, 6, 3}},
        {"rising after a tail", {1, 5}, 0, {3}, {6, 7}},
        {"rising after a tail that holds a higher key", {1, 5}, 0, {3, 8}, {6, 7}},
        {"rising after the last key was taken out", {1, 5}, 5, {}, {5, 6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        typename Kind::Table table;
        Reference<Kind> reference;
        uint32_t value = 1;
        const auto add = [&](uint64_t key) {
            const auto v = Kind::MakeValue(value++);
            EXPECT_EQ(table.Add(Kind::MakeKey(key), v), reference.emplace(Kind::MakeKey(key), v).second);
        };
        for (uint64_t key : c.held) add(key);
        if (c.removed) {
            table.Remove(Kind::MakeKey(c.removed));
            reference.erase(Kind::MakeKey(c.removed));
        }
        for (uint64_t key : c.pending) add(key);
        std::vector<typename Kind::Key> keys;
        std::vector<typename Kind::Value> values;
        for (uint64_t key : c.batch) {
            keys.push_back(Kind::MakeKey(key));
            values.push_back(Kind::MakeValue(value++));
        }
        ASSERT_TRUE(table.AddBatch(keys.data(), values.data(), uint32_t(keys.size())));
        for (size_t i = 0; i < keys.size(); ++i) reference.emplace(keys[i], values[i]);
        std::vector<typename Kind::Key> probes;
        for (uint64_t key = 0; key <= 10; ++key) probes.push_back(Kind::MakeKey(key));
        ExpectSame<Kind>(table, reference, probes);
        add(10);  // one more after the batch: still in order
        ExpectSame<Kind>(table, reference, probes);
    }
}

// Additions, removals and reads by position in shuffled sequences, against a
// plain model kept sorted at each step. The count is read at every step
// without merging the tail; reads by position between changes find their
// entries without merging it at each read (a merge then and again, once the
// reads have cost as much), in ranges and orders that fill the gaps
// between the ordered keys one key at a time, rising, falling or in no order.
TYPED_TEST(LazySortedTableTest, ReadsByPositionBetweenChangesMatchAPlainModel) {
    using Kind = TypeParam;
    enum class Keys { kShuffled, kRising, kFalling };
    struct Case {
        const char* name;
        uint32_t held;         // keys 1000, 2000 ... added in order first
        uint64_t first, last;  // then keys from this range
        Keys keys;
        uint32_t removeEvery;  // every so many steps a removal (0: none)
        uint32_t reads;        // reads by position after each step
        // Every so many steps none (0: none): the next addition then
        // follows one no read has placed.
        uint32_t unreadEvery = 0;
    };
    const Case cases[] = {
        {"shuffled into an empty table", 0, 1, 3000, Keys::kShuffled, 0, 1},
        {"shuffled among held keys, two reads a step", 400, 1, 400000, Keys::kShuffled, 0, 2},
        {"shuffled, with removals of held and waiting keys", 400, 1, 400000, Keys::kShuffled, 3, 1},
        {"rising within one gap", 400, 5001, 5999, Keys::kRising, 0, 1},
        {"falling within one gap", 400, 5001, 5999, Keys::kFalling, 0, 1},
        {"in no order within one gap", 400, 5001, 5999, Keys::kShuffled, 0, 1},
        {"falling before every held key", 400, 1, 999, Keys::kFalling, 5, 1},
        // The positions sample every 16th held key and count the gaps by
        // blocks of 8: tables of 1 and around multiples of 16, keys falling
        // next to every held one, some held ones taken out.
        {"one held key, keys on both sides", 1, 1, 3000, Keys::kShuffled, 0, 1},
        {"63 held keys", 63, 1, 66000, Keys::kShuffled, 4, 1},
        {"64 held keys", 64, 1, 66000, Keys::kShuffled, 4, 1},
        {"65 held keys", 65, 1, 66000, Keys::kShuffled, 4, 1},
        {"513 held keys, two reads a step", 513, 1, 520000, Keys::kShuffled, 2, 2},
        {"rising after the last of 65 held keys", 65, 65001, 67999, Keys::kRising, 0, 1},
        {"shuffled among held keys, every third step unread", 400, 1, 400000, Keys::kShuffled, 0, 1, 3},
        {"shuffled, with removals, every fourth step unread", 400, 1, 400000, Keys::kShuffled, 3, 1, 4},
        {"in no order within one gap, every third step unread", 400, 5001, 5999, Keys::kShuffled, 0, 1, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::mt19937_64 random(77);
        typename Kind::Table table;
        std::vector<std::pair<typename Kind::Key, typename Kind::Value>> model;  // kept sorted
        const typename Kind::Less less;
        const auto place = [&](const typename Kind::Key& key) {
            return std::lower_bound(model.begin(), model.end(), key,
                                    [&](const auto& entry, const auto& k) { return less(entry.first, k); });
        };
        const auto add = [&](uint64_t number, uint32_t value) {
            const typename Kind::Key key = Kind::MakeKey(number);
            const auto at = place(key);
            const bool fresh = at == model.end() || less(key, at->first);
            if (fresh) model.insert(at, {key, Kind::MakeValue(value)});
            ASSERT_EQ(table.Add(key, Kind::MakeValue(value)), fresh) << number;
        };
        for (uint32_t i = 1; i <= c.held; ++i) add(1000 * uint64_t(i), i);
        std::vector<uint64_t> numbers;
        for (uint64_t n = c.first; n <= c.last && numbers.size() < 3000 / Kind::kStepDivisor; ++n)
            numbers.push_back(c.keys == Keys::kShuffled ? c.first + (n - c.first) * 7919 % (c.last - c.first + 1) : n);
        if (c.keys == Keys::kShuffled) std::shuffle(numbers.begin(), numbers.end(), random);
        if (c.keys == Keys::kFalling) std::reverse(numbers.begin(), numbers.end());
        uint32_t readMerges = 0;  // steps whose reads emptied the tail
        for (uint32_t step = 0; step < numbers.size(); ++step) {
            add(numbers[step], step);
            if (c.removeEvery && step % c.removeEvery == 0 && !model.empty()) {
                const size_t at = random() % model.size();
                table.Remove(model[at].first);
                model.erase(model.begin() + at);
            }
            const uint32_t pending = table.GetPendingCount();
            ASSERT_EQ(table.GetCount(), model.size()) << "step " << step;
            ASSERT_EQ(table.GetPendingCount(), pending) << "the count merged the tail";
            const uint32_t reads = c.unreadEvery && step % c.unreadEvery == 0 ? 0 : c.reads;
            for (uint32_t r = 0; r < reads && !model.empty(); ++r) {
                // The first, the last and any other position.
                const size_t at = step % 3 == 0 ? 0 : step % 3 == 1 ? model.size() - 1 : random() % model.size();
                ASSERT_TRUE(table.GetKeyAt(uint32_t(at)) == model[at].first) << "step " << step << " at " << at;
                ASSERT_TRUE(table.GetValueAt(uint32_t(at)) == model[at].second) << "step " << step << " at " << at;
            }
            readMerges += pending != 0 && table.GetPendingCount() == 0;
            if (step % 500 == 0) {
                for (uint32_t i = 0; i < model.size(); ++i)
                    ASSERT_TRUE(table.GetKeyAt(i) == model[i].first) << "walk at step " << step << " at " << i;
            }
        }
        EXPECT_LT(readMerges * 4, numbers.size()) << "reads by position merged the tail at most steps";
        ExpectSame<Kind>(table, Reference<Kind>(model.begin(), model.end()), {});
    }
}

// The string order, counting its compares.
struct CountingOrder {
    static inline uint64_t compares = 0;
    template <typename A, typename B>
    static bool Less(const A& a, const B& b) {
        ++compares;
        return StringKeyOrder::Less(a, b);
    }
    template <typename A, typename B>
    static bool Equal(const A& a, const B& b) {
        ++compares;
        return StringKeyOrder::Equal(a, b);
    }
    template <typename A>
    static uint64_t Hash(const A& key) {
        return StringKeyOrder::Hash(key);
    }
};

// A String key's compare reads its bytes wherever they were allocated: a
// bisection is a cache miss a step, more of them as the table grows. Absent
// keys (every new tag is one, asked about before it is added) are answered
// without one, by text and by String alike, before and after a merge; present
// keys are still found, also those taken out and added back.
TEST(LazySortedTableStrings, AbsentKeysAreAnsweredWithoutABisection) {
    constexpr uint32_t kKeys = 20000;
    LazySortedTable<String, uint32_t, CountingOrder> table;
    std::vector<uint32_t> numbers(kKeys);
    std::iota(numbers.begin(), numbers.end(), 0u);
    std::shuffle(numbers.begin(), numbers.end(), std::mt19937_64(7));
    auto key = [](const char* prefix, uint32_t i) {
        return String((prefix + std::to_string(i * 7919u % 1000003u)).c_str());
    };
    for (uint32_t i : numbers) ASSERT_TRUE(table.Add(key("t", i), i));
    for (uint32_t i = 0; i < kKeys; i += 3) table.Remove(key("t", i));
    for (uint32_t i = 0; i < kKeys; i += 6) ASSERT_TRUE(table.Add(key("t", i), i + 1));
    for (const bool merged : {false, true}) {
        SCOPED_TRACE(merged ? "merged" : "with a tail");
        if (merged) ASSERT_GT(table.GetCount(), 0u);
        CountingOrder::compares = 0;
        for (uint32_t i = 0; i < kKeys; ++i) {
            const String absent = key("u", i);
            ASSERT_EQ(table.GetValue(absent), nullptr);
            ASSERT_EQ(table.GetValue(StringKeyOrder::Of(absent.GetBuffer())), nullptr);
        }
        // A bisection is 15 compares a look-up; now only the filter's odd false answer costs one.
        EXPECT_LT(CountingOrder::compares, uint64_t(2 * kKeys)) << "compares for " << 2 * kKeys << " absent keys";
        for (uint32_t i = 0; i < kKeys; ++i) {
            const uint32_t* value = table.GetValue(key("t", i));
            if (i % 6 == 0) {
                ASSERT_NE(value, nullptr) << i;
                EXPECT_EQ(*value, i + 1);
            } else if (i % 3 == 0) {
                EXPECT_EQ(value, nullptr) << i;
            } else {
                ASSERT_NE(value, nullptr) << i;
                EXPECT_EQ(*value, i);
            }
        }
    }
}

// A head stands for its key in the sort, the merge and a bisection: it must
// never order two keys against the key order, and equal keys (a String or
// the same text as a C string) share it. Pairs around its edges: lengths
// about its seven bytes, bytes with the top bit set, a key of a zero byte,
// keys too long for the length byte.
TEST(LazySortedTableStrings, HeadsKeepTheKeyOrder) {
    auto bytes = [](const std::string& text) {
        String s;
        s.SetData(uint32_t(text.size()), text.data());
        return s;
    };
    const std::string longA(300, 'a'), longB = std::string(299, 'a') + 'b';
    const std::vector<String> keys = {
        String(), bytes(std::string(1, '\0')), String("a"), String("b"), String("zz"), String("aaa"),
        String("abcdef"), String("abcdefg"), String("abcdefh"), String("abcdefgh"), String("abcdefgi"),
        String("abcdefghij"), String("abcdefgzij"), String("t999999"), String("t1000000"), String("t1000001"),
        String("\x80\xff"), String("\x7f\xff"), bytes(std::string(253, 'x')), bytes(std::string(254, 'x')),
        bytes(std::string(254, 'y')), bytes(longA), bytes(longB), bytes(std::string(400, 'a')),
    };
    for (const String& a : keys) {
        // (Text stops at its first zero byte.)
        if (a.GetLength() == 0 || std::strlen(a.GetBuffer()) + 1 == a.GetLength())
            EXPECT_EQ(StringKeyOrder::Head(a), StringKeyOrder::Head(StringKeyOrder::Of(a.GetBuffer())))
                << "as text: " << a.GetLength();
        for (const String& b : keys) {
            const uint64_t ha = StringKeyOrder::Head(a), hb = StringKeyOrder::Head(b);
            SCOPED_TRACE(std::to_string(a.GetLength()) + " " + a.GetBuffer() + " / " + std::to_string(b.GetLength()) +
                         " " + b.GetBuffer());
            if (StringKeyOrder::Less(a, b)) EXPECT_LE(ha, hb);
            if (StringKeyOrder::Equal(a, b)) EXPECT_EQ(ha, hb);
            if (ha < hb) EXPECT_TRUE(StringKeyOrder::Less(a, b));
        }
    }
    // Short keys differ in their heads: their bytes are never read.
    EXPECT_LT(StringKeyOrder::Head(String("abcdefg")), StringKeyOrder::Head(String("abcdefh")));
    EXPECT_LT(StringKeyOrder::Head(String("zz")), StringKeyOrder::Head(String("aaa")));
}

// The string order with a head, counting the ordering compares of keys (each
// reads both keys' bytes).
struct CountingHeadedOrder : CountingOrder {
    static inline uint64_t orderings = 0;
    template <typename A, typename B>
    static bool Less(const A& a, const B& b) {
        ++orderings;
        return StringKeyOrder::Less(a, b);
    }
    template <typename A>
    static uint64_t Head(const A& key) {
        return StringKeyOrder::Head(key);
    }
};

// Tags added one by one in any order are sorted and merged, and present ones
// looked up, by their heads: keys whose bytes lie scattered over the heap (a
// miss a compare, more as the table grows) are ordered by their bytes only
// where heads tie, where the sort, the merge and each bisection compared them
// about log n times a key. The order and the look-ups stay those of the key
// order, with removals and re-adds.
TEST(LazySortedTableStrings, KeysInAnyOrderAreOrderedByTheirHeads) {
    constexpr uint32_t kKeys = 20000;
    LazySortedTable<String, uint32_t, CountingHeadedOrder> table;
    std::vector<uint32_t> numbers(kKeys);
    std::iota(numbers.begin(), numbers.end(), 0u);
    std::shuffle(numbers.begin(), numbers.end(), std::mt19937_64(11));
    auto key = [](uint32_t i) { return String(("t" + std::to_string(i * 7919u % 1000003u)).c_str()); };
    CountingHeadedOrder::orderings = 0;
    for (uint32_t i : numbers) ASSERT_TRUE(table.Add(key(i), i));
    for (uint32_t i = 0; i < kKeys; i += 3) table.Remove(key(i));
    for (uint32_t i = 0; i < kKeys; i += 6) ASSERT_TRUE(table.Add(key(i), i + 1));
    uint32_t expected = 0;
    for (uint32_t i = 0; i < kKeys; ++i) expected += i % 3 != 0 || i % 6 == 0;
    ASSERT_EQ(table.GetCount(), expected);
    for (uint32_t i = 0; i < kKeys; ++i) {
        const uint32_t* value = table.GetValue(StringKeyOrder::Of(key(i).GetBuffer()));
        ASSERT_EQ(value != nullptr, i % 3 != 0 || i % 6 == 0) << i;
        if (value) EXPECT_EQ(*value, i % 6 == 0 ? i + 1 : i);
    }
    // Heads tie only where the merge meets a removal's mark with its own key
    // (a third of the keys here; about 48 orderings a key before).
    EXPECT_LT(CountingHeadedOrder::orderings, uint64_t(kKeys / 2)) << "orderings for " << kKeys << " keys";
    for (uint32_t i = 1; i < table.GetCount(); ++i)
        ASSERT_TRUE(StringKeyOrder::Less(table.GetKeyAt(i - 1), table.GetKeyAt(i))) << "position " << i;
}

// A walk that reads the count at every step meets an object added during the
// walk where a sorted insertion would have put it.
TEST(LazySortedTable64, AdditionDuringAWalkIsSeenAsAnInsertion) {
    LazySortedTable64<uint32_t> table;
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

// Keys taken out of the ordered entries one by one, in any order, cost close
// to n log n in all (each removal shifted the rest of the table: quadratic),
// and a look-up between answers as the removals say.
TEST(LazySortedTable64, RemovalsInAnyOrderGrowCloseToLinearly) {
    LazySortedTable64<uint32_t> table;
    std::vector<uint64_t> order;
    auto removeAll = [&](size_t n) {
        table.RemoveAll(false);
        for (uint64_t key = 1; key <= n; ++key) table.Add(key * 16, uint32_t(key));
        EXPECT_EQ(table.GetCount(), n);
        order.resize(n);
        std::iota(order.begin(), order.end(), uint64_t(1));
        std::shuffle(order.begin(), order.end(), std::mt19937_64(n));
        const Tarvex::Testing::ThreadStopwatch stopwatch;
        for (uint64_t key : order) table.Remove(key * 16);
        const double seconds = stopwatch.Seconds();
        EXPECT_EQ(table.GetValue(order.front() * 16), nullptr);
        EXPECT_EQ(table.GetCount(), 0u);
        return seconds;
    };
    EXPECT_LT(Tarvex::Testing::GrowthRatio(removeAll, 20000, 5), 8.0) << "removing 4x the keys";
}

// Tags added one at a time in any order, the count and an entry by position
// read after each, as a script walking the tagged objects while it tags
// more: the cost per tag grows as log n at most, from 10,000 tags to 80,000
// (each read merged the tail into the whole table: quadratic, 8x per tag).
// The sanitized build shows 1.17-1.36 at loads of 12 to 35 on 8 cores (the
// goal of 1.3 lives in the tag table's bench); the bound sits at 1.5, far
// below the merges' 8.
TEST(LazySortedTableStrings, ReadsByPositionBetweenAdditionsGrowCloseToLinearly) {
    using Table = LazySortedTable<String, uint32_t, StringKeyOrder>;
    const auto tags = [](uint32_t n) {
        std::vector<String> made;
        for (uint32_t i = 0; i < n; ++i) made.emplace_back(("t" + std::to_string(i * 7919u % 1000003u)).c_str());
        std::shuffle(made.begin(), made.end(), std::mt19937(n));
        return made;
    };
    const std::vector<String> small = tags(10000), large = tags(80000);
    uint64_t sum = 0;
    const auto perTag = [&](const std::vector<String>& tagged) {
        Table table;
        // Both sizes meet their tags in memory, not the smaller one in a cache.
        Tarvex::Testing::EvictCaches();
        const Tarvex::Testing::ThreadStopwatch stopwatch;
        for (uint32_t i = 0; i < tagged.size(); ++i) {
            table.Add(tagged[i], i);
            const uint32_t count = table.GetCount();
            sum += table.GetValueAt(i * 2654435761u % count);
        }
        return stopwatch.Seconds() / double(tagged.size());
    };
    const Tarvex::Testing::FreedMemoryKept kept;
    perTag(large);
    double best = 1e30;
    // A busy machine slows the runs of one size only: a worse figure is
    // measured again (a merge at each read stays near 8).
    for (int round = 0; round < 6 && best > 1.5; ++round) {
        double smallBest = 1e30, largeBest = 1e30;
        for (int i = 0; i < 2; ++i) {
            largeBest = std::min(largeBest, perTag(large));
            smallBest = std::min(smallBest, perTag(small));
        }
        best = std::min(best, largeBest / smallBest);
    }
    EXPECT_LE(best, 1.5) << "cost per tag at 80,000 tags against 10,000";
    EXPECT_NE(sum, 0u);
}

// Fails every engine allocation after the first `after` while in scope.
struct LazyTableFailAllocations {
    explicit LazyTableFailAllocations(int64_t after) { Memory::SetFailAfter(after); }
    ~LazyTableFailAllocations() { Memory::SetFailAfter(-1); }
};

// Tags of one length, so that their number gives their order.
String NumberedTag(uint32_t i) {
    char text[16];
    std::snprintf(text, sizeof text, "k%06u", i);
    return String(text);
}

// One addition tried with memory running out after every possible count of
// allocations, from tables at the edges of their storage: the ordered arrays
// full, the tail's hash at its first growth, the tail one short of its merge.
// A refused addition changes nothing; an accepted one is whole. The reads
// after it (which merge the tail) are made with no memory at all: a merge
// and a read by position never allocate.
TEST(LazySortedTableStrings, AdditionsWhenMemoryRunsOutChangeNothing) {
    using Table = LazySortedTable<String, uint32_t, StringKeyOrder>;
    struct Case {
        const char* name;
        uint32_t ordered;  // keys 2, 4, 6 ... added in order first
        uint32_t waiting;  // then keys 1, 3, 5 ... (before the last: they wait)
        uint32_t removed;  // then the first so many ordered keys taken out (marks)
        uint32_t added;    // the key tried
    };
    const Case cases[] = {
        {"empty table", 0, 0, 0, 7},
        {"ordered arrays full, key in order", 16, 0, 0, 1000},
        {"ordered arrays full, first key to wait", 16, 0, 0, 3},
        {"tail hash at its first growth", 300, 64, 0, 1001},
        {"tail at its merge", 300, 75, 0, 1003},
        {"key taken out and not merged, added back", 40, 3, 2, 2 * 1},
        {"ordered arrays full at 32, tail waiting", 32, 5, 1, 2000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (int64_t budget = 0;; ++budget) {
            SCOPED_TRACE("allocations allowed: " + std::to_string(budget));
            Table table;
            std::map<std::string, uint32_t> reference;
            for (uint32_t i = 1; i <= c.ordered; ++i) {
                ASSERT_TRUE(table.Add(NumberedTag(2 * i), i));
                reference.emplace(NumberedTag(2 * i).GetBuffer(), i);
            }
            for (uint32_t i = 0; i < c.waiting; ++i) {
                ASSERT_TRUE(table.Add(NumberedTag(2 * i + 1), i));
                reference.emplace(NumberedTag(2 * i + 1).GetBuffer(), i);
            }
            for (uint32_t i = 1; i <= c.removed; ++i) {
                table.Remove(NumberedTag(2 * i));
                reference.erase(NumberedTag(2 * i).GetBuffer());
            }
            const String key = NumberedTag(c.added);
            const uint32_t pending = table.GetPendingCount();
            bool added;
            {
                LazyTableFailAllocations fail(budget);
                added = table.Add(key, 99);
            }
            if (added) {
                ASSERT_TRUE(reference.emplace(key.GetBuffer(), 99).second);
            } else {
                ASSERT_EQ(table.GetPendingCount(), pending) << "a refused addition left a trace";
            }
            {
                LazyTableFailAllocations fail(0);
                const uint32_t* value = table.GetValue(key);
                ASSERT_EQ(value != nullptr, added);
                ASSERT_EQ(table.GetCount(), reference.size());
                uint32_t i = 0;
                for (const auto& [tag, v] : reference) {
                    ASSERT_STREQ(table.GetKeyAt(i).GetBuffer(), tag.c_str()) << "position " << i;
                    ASSERT_EQ(table.GetValueAt(i), v) << "position " << i;
                    ++i;
                }
            }
            if (added) break;
            ASSERT_LT(budget, 20) << "never added";
        }
    }
}

// The ordered arrays grow by doubling: an in-order build of n entries takes
// about log2 n blocks per array, so that each entry is copied O(1) times in
// all (growing by half took half as many again, each a copy of the table).
TEST(LazySortedTable64, OrderedArraysGrowByDoubling) {
    constexpr uint32_t kKeys = 100000;  // 16 doubled 13 times reaches 131,072
    LazySortedTable64<uint32_t> table;
    {
        LazyTableFailAllocations fail(2 * 14);  // keys and values: 14 blocks each
        for (uint32_t key = 1; key <= kKeys; ++key) ASSERT_TRUE(table.Add(key, key)) << key;
    }
    EXPECT_EQ(table.GetCount(), kKeys);
}

// The tail is merged before it outgrows a quarter of the ordered entries (or
// 64), however the keys come: its hash and its sort stay small beside the
// table.
TEST(LazySortedTable64, TailStaysWithinAQuarterOfTheOrderedEntries) {
    LazySortedTable64<uint32_t> table;
    std::vector<uint64_t> keys(20000);
    std::iota(keys.begin(), keys.end(), uint64_t(1));
    std::shuffle(keys.begin(), keys.end(), std::mt19937_64(3));
    uint32_t most = 0;
    for (uint32_t i = 0; i < keys.size(); ++i) {
        ASSERT_TRUE(table.Add(keys[i], uint32_t(i)));
        const uint32_t pending = table.GetPendingCount();
        const uint32_t ordered = i + 1 - pending;
        ASSERT_LE(pending, std::max(64u, ordered / 4)) << "after " << i + 1 << " keys";
        most = std::max(most, pending);
    }
    EXPECT_GT(most, 1000u) << "the tail took keys: merged at each addition";
}

// A quarter of a kind table's objects taken out waits in the tail, hashed by
// address: a look-up of one of them meets about as many keys there as it
// would if the addresses were random. Objects a factory slot apart, or in the
// factory's blocks, bunched in the hash when mixed once: at 10,000 objects
// their look-ups met four times as many keys as random ones, and more as the
// tail grew.
TEST(LazySortedTable64, ObjectsInTheTailTakeAsFewProbesAsRandomKeys) {
    using KeySpread::Layout;
    for (const uint32_t count : {1000u, 3000u, 10000u, 30000u, 100000u}) {
        const double random = KeySpread::TailComparesPerLookUp(KeySpread::Make(Layout::kRandom, count));
        ASSERT_GT(random, 0.0);
        for (const Layout layout : {Layout::kFactoryStride, Layout::kFactoryBlocks}) {
            const double compares = KeySpread::TailComparesPerLookUp(KeySpread::Make(layout, count));
            ASSERT_GT(compares, 0.0);
            EXPECT_LE(compares, random * 1.1) << count << " objects, " << KeySpread::NameOf(layout) << ": "
                                              << compares << " compares a look-up, random " << random;
        }
    }
}

}  // namespace
