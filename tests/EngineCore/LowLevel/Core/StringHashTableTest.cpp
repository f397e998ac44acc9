#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "EngineCore/LowLevel/Core/IntegerHashTable.h"
#include "EngineCore/LowLevel/Core/IntegerHashTable64.h"
#include "EngineCore/LowLevel/Core/StringHashTable.h"

using namespace Tarvex::EngineCore;

namespace {

struct StringHashFailAllocations {
    explicit StringHashFailAllocations(int64_t after) { Memory::SetFailAfter(after); }
    ~StringHashFailAllocations() { Memory::SetFailAfter(-1); }
};

template <typename V>
std::vector<std::string> Keys(const StringHashTable<V>& t) {
    std::vector<std::string> out;
    for (uint32_t i = 0; i < t.GetCount(); ++i) out.push_back(t.GetKeyAt(i).GetBuffer());
    EXPECT_EQ(t.GetKeys().GetCount(), t.GetValues().GetCount());
    return out;
}

// The key order as a std::map comparator: raw length, then unsigned bytes.
struct KeyOrder {
    bool operator()(const std::string& a, const std::string& b) const {
        const size_t la = a.empty() ? 0 : a.size() + 1, lb = b.empty() ? 0 : b.size() + 1;
        if (la != lb) return la < lb;
        return std::memcmp(a.c_str(), b.c_str(), la) < 0;
    }
};

}  // namespace

// Strings and tables move as bytes inside the containers.
static_assert(kIsRelocatable<String>, "");
static_assert(kIsRelocatable<StringHashTable<String>>, "");
static_assert(kIsRelocatable<IntegerHashTable<String>>, "");
static_assert(kIsRelocatable<IntegerHashTable64<String>>, "");
static_assert(kIsRelocatable<HashTable<String, String>>, "");

TEST(StringHashTable, KeysSortByLengthThenBytes) {
    struct Case {
        std::vector<const char*> added;
        std::vector<std::string> expected;
    } cases[] = {
        {{"aaa", "zz"}, {"zz", "aaa"}},  // shorter first, whatever the bytes
        {{"ac", "ab"}, {"ab", "ac"}},
        {{"b", "", "a"}, {"", "a", "b"}},  // the empty key first
        {{"\xe9t\xe9", "abc", "~~~"}, {"abc", "~~~", "\xe9t\xe9"}},  // bytes unsigned
        {{"m", "n", "o", "p", "a"}, {"a", "m", "n", "o", "p"}},  // below the first: front
        {{"m", "n", "o", "zzz"}, {"m", "n", "o", "zzz"}},        // above the last: appended
        {{"delta", "alpha", "echo", "bravo", "charlie", "fox"},
         {"fox", "echo", "alpha", "bravo", "delta", "charlie"}},
    };
    for (const Case& c : cases) {
        StringHashTable<int> t;
        for (size_t i = 0; i < c.added.size(); ++i) ASSERT_TRUE(t.Add(c.added[i], int(i)));
        EXPECT_EQ(Keys(t), c.expected);
        for (size_t i = 0; i < c.added.size(); ++i) {
            uint32_t byString = 99, byText = 98;
            ASSERT_TRUE(t.SearchIndex(String(c.added[i]), byString)) << c.added[i];
            ASSERT_TRUE(t.SearchIndex(c.added[i], byText)) << c.added[i];
            EXPECT_EQ(byString, byText);
            EXPECT_EQ(t.GetValueAt(byString), int(i));
        }
    }
}

TEST(StringHashTable, ZeroLengthAndTerminatorOnlyKeysDiffer) {
    String terminatorOnly("x");
    terminatorOnly.RemoveData(0, 1);  // shortens in place: raw length 1
    ASSERT_EQ(terminatorOnly.GetLength(), 1u);

    StringHashTable<int> t;
    ASSERT_TRUE(t.Add("a", 3));
    ASSERT_TRUE(t.Add(terminatorOnly, 2));
    ASSERT_TRUE(t.Add(String(), 1));
    ASSERT_EQ(t.GetCount(), 3u);
    EXPECT_EQ(t.GetKeyAt(0).GetLength(), 0u);
    EXPECT_EQ(t.GetKeyAt(1).GetLength(), 1u);
    EXPECT_EQ(*t.GetValue(""), 1);
    EXPECT_EQ(*t.GetValue(nullptr), 1);
    EXPECT_EQ(*t.GetValue(terminatorOnly), 2);
}

TEST(StringHashTable, SearchAndPresentKeys) {
    StringHashTable<String> t;
    uint32_t index = 5;
    EXPECT_FALSE(t.SearchIndex("a", index));
    EXPECT_FALSE(t.SearchIndex(String("a"), index));
    EXPECT_EQ(index, 5u);

    ASSERT_TRUE(t.Add("only", "first"));
    EXPECT_TRUE(t.SearchIndex("only", index));
    EXPECT_EQ(index, 0u);
    EXPECT_FALSE(t.SearchIndex("onlx", index));
    EXPECT_FALSE(t.SearchIndex("onl", index));

    EXPECT_FALSE(t.Add("only", "second"));
    EXPECT_FALSE(t.AddEmpty("only"));
    EXPECT_EQ(t.GetCount(), 1u);
    EXPECT_STREQ(t.GetValueAt(0).GetBuffer(), "first");

    ASSERT_TRUE(t.AddEmpty("new"));
    EXPECT_TRUE(t.GetValue("new")->IsEmpty());
}

TEST(StringHashTable, SearchInsertionIndex) {
    StringHashTable<int> t;
    uint32_t index = 7;
    EXPECT_TRUE(t.SearchInsertionIndex("x", index));  // an empty table: the front
    EXPECT_EQ(index, 0u);
    for (const char* k : {"bb", "dd", "ff", "hhh"}) t.Add(k, 0);
    struct Case {
        const char* key;
        bool absent;
        uint32_t index;
    } cases[] = {{"aa", true, 0}, {"cc", true, 1}, {"ee", true, 2}, {"gg", true, 3}, {"z", true, 0},
                 {"zzzz", true, 4}, {"aaa", true, 3}, {"dd", false, 77}, {"hhh", false, 77}};
    for (const Case& c : cases) {
        index = 77;
        EXPECT_EQ(t.SearchInsertionIndex(c.key, index), c.absent) << c.key;
        EXPECT_EQ(index, c.index) << c.key;
    }
}

// Random adds and removes against std::map with the same key order.
TEST(StringHashTable, AgreesWithAnOrderedMap) {
    std::mt19937 rng(7);
    StringHashTable<int> t;
    std::map<std::string, int, KeyOrder> model;
    for (int step = 0; step < 3000; ++step) {
        std::string key(size_t(rng() % 4), 'a');
        for (char& ch : key) ch = char('a' + rng() % 3);
        if (rng() % 4 == 0) {
            t.Remove(key.c_str());
            model.erase(key);
        } else {
            EXPECT_EQ(t.Add(key.c_str(), step), model.emplace(key, step).second) << key;
        }
    }
    ASSERT_EQ(t.GetCount(), model.size());
    uint32_t i = 0;
    for (const auto& kv : model) {
        EXPECT_EQ(std::string(t.GetKeyAt(i).GetBuffer()), kv.first);
        EXPECT_EQ(t.GetValueAt(i), kv.second);
        ++i;
    }
}

// A sorted table thinned out by RemoveIf is still in key order: the keys left
// are found, the others are not and go back in at their place. String keys and
// values move as bytes; ASan reports any text freed twice or never.
TEST(StringHashTable, RemoveIfLeavesASortedTable) {
    StringHashTable<String> t;
    std::map<std::string, std::string, KeyOrder> model;
    std::mt19937 rng(11);
    for (int i = 0; i < 200; ++i) {
        const std::string key = "name" + std::to_string(rng() % 1000);
        const std::string value = "value of " + key;
        EXPECT_EQ(t.Add(String(key.c_str()), String(value.c_str())), model.emplace(key, value).second);
    }
    auto odd = [](const String& key) { return (key.GetBuffer()[key.GetLength() - 2] - '0') % 2 == 1; };
    uint32_t expectedRemoved = 0;
    for (auto it = model.begin(); it != model.end();) {
        if ((it->first.back() - '0') % 2 == 1) {
            it = model.erase(it);
            ++expectedRemoved;
        } else {
            ++it;
        }
    }
    EXPECT_EQ(t.RemoveIf([&](const String& key, const String&) { return odd(key); }), expectedRemoved);
    ASSERT_EQ(t.GetCount(), model.size());
    uint32_t i = 0;
    for (const auto& kv : model) {
        EXPECT_EQ(std::string(t.GetKeyAt(i).GetBuffer()), kv.first);
        EXPECT_EQ(std::string(t.GetValueAt(i).GetBuffer()), kv.second);
        uint32_t index = 0;
        EXPECT_TRUE(t.SearchIndex(kv.first.c_str(), index));
        EXPECT_EQ(index, i);
        ++i;
    }
    EXPECT_EQ(t.GetValue("name1"), nullptr);
    EXPECT_TRUE(t.Add(String("name1"), String("back")));
    EXPECT_EQ(*t.GetValue("name1"), String("back"));
    std::vector<std::string> keys = Keys(t);
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end(), KeyOrder()));
}

// String keys and values move as bytes when the arrays grow and shift; copies
// are deep, and removal releases them (ASan reports any double free or leak).
TEST(StringHashTable, StringValuesRemoveAndCopy) {
    StringHashTable<String> t;
    for (int i = 30; i > 0; --i) {
        String key;
        key.Format("key %02d", i);
        String value;
        value.Format("value of key %02d", i);
        ASSERT_TRUE(t.Add(key, value));
    }
    t.Remove("key 15");
    ASSERT_EQ(t.GetCount(), 29u);
    EXPECT_STREQ(t.GetKeyAt(14).GetBuffer(), "key 16");
    EXPECT_STREQ(t.GetValueAt(14).GetBuffer(), "value of key 16");

    StringHashTable<String> copy;
    copy.Add("stale", "entry");
    ASSERT_TRUE(copy.Copy(t));
    t.RemoveAll(true);
    ASSERT_EQ(copy.GetCount(), 29u);
    EXPECT_EQ(copy.GetKeys().GetCapacity(), 29u);
    EXPECT_EQ(copy.GetValues().GetCapacity(), 29u);
    EXPECT_STREQ(copy.GetValue("key 30")->GetBuffer(), "value of key 30");
    EXPECT_EQ(copy.GetValue("stale"), nullptr);

    // Tables inside tables (a script table of tables).
    StringHashTable<StringHashTable<String>> nested;
    for (const char* k : {"c", "b", "a"}) {
        ASSERT_TRUE(nested.AddEmpty(k));
        nested.GetValue(k)->Add("inner", k);
    }
    StringHashTable<StringHashTable<String>> nestedCopy(nested);
    nested.RemoveAll(true);
    EXPECT_STREQ(nestedCopy.GetValue("b")->GetValue("inner")->GetBuffer(), "b");
}

// A key whose own copy cannot allocate must not enter the table as an empty key.
TEST(StringHashTable, FailedKeyCopyAddsNothing) {
    StringHashTable<int> t;
    ASSERT_TRUE(t.Add("first", 1));
    const String second("second");
    {
        StringHashFailAllocations fail(0);  // the arrays have room: only the key's copy allocates
        EXPECT_FALSE(t.Add(second, 2));
        EXPECT_FALSE(t.AddEmpty(second));
    }
    EXPECT_EQ(Keys(t), (std::vector<std::string>{"first"}));
    EXPECT_EQ(t.GetValue(""), nullptr);

    StringHashTable<int> dst;
    dst.Add("x", 0);
    {
        StringHashFailAllocations fail(0);  // dst has room: the first key copy fails
        EXPECT_FALSE(dst.Copy(t));
    }
    for (uint32_t i = 0; i < dst.GetCount(); ++i) EXPECT_FALSE(dst.GetKeyAt(i).IsEmpty());
    EXPECT_EQ(dst.GetKeys().GetCount(), dst.GetValues().GetCount());
}

// A batch gives the table that adding its entries one by one would: the table's
// own keys and the first of repeated keys win, and the order holds.
TEST(StringHashTable, BatchAgreesWithAddingOneByOne) {
    std::mt19937 rng(11);
    // Keys are the prefix and up to `tail` random letters: a long prefix makes
    // keys that tie on their first bytes (and past 255 bytes on their length).
    const std::string shared(20, 'p'), longer(300, 'q');
    const struct {
        const char* what;
        uint32_t present, batch, letters;
        std::string prefix;
        uint32_t tail;
        bool inKeyOrder;  // the batch comes in key order, without repeats
    } cases[] = {
        {"into an empty table", 0, 200, 3, "", 3, false},
        {"many repeats", 50, 400, 2, "", 3, false},
        {"few repeats", 300, 300, 5, "", 3, false},
        {"empty batch", 20, 0, 3, "", 3, false},
        {"many ties past the first bytes", 40, 4000, 2, shared, 6, false},
        {"few ties past the first bytes", 0, 100, 3, shared, 12, false},
        {"keys of 255 bytes and more", 10, 300, 2, longer, 4, false},
        {"a batch in key order", 30, 300, 4, shared, 5, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        StringHashTable<String> batched, single;
        std::vector<std::string> keys;
        for (uint32_t i = 0; i < c.present + c.batch; ++i) {
            std::string key(size_t(rng() % (c.tail + 1)), 'a');
            for (char& ch : key) ch = char('a' + rng() % c.letters);
            keys.push_back(c.prefix + key);
        }
        if (c.inKeyOrder) {
            auto keyLess = [](const std::string& a, const std::string& b) {
                return a.size() != b.size() ? a.size() < b.size() : a < b;
            };
            std::sort(keys.begin() + c.present, keys.end(), keyLess);
            keys.erase(std::unique(keys.begin() + c.present, keys.end()), keys.end());
        }
        const uint32_t batch = uint32_t(keys.size()) - c.present;
        for (uint32_t i = 0; i < c.present; ++i) {
            const String value(("old" + std::to_string(i)).c_str());
            batched.Add(String(keys[i].c_str()), value);
            single.Add(String(keys[i].c_str()), value);
        }
        Array<String> newKeys, newValues;
        std::vector<uint8_t> added(batch + 1, 7);
        std::vector<bool> expected;
        for (uint32_t i = c.present; i < c.present + batch; ++i) {
            const String value(("new" + std::to_string(i)).c_str());
            newKeys.Add(String(keys[i].c_str()));
            newValues.Add(value);
            expected.push_back(single.Add(String(keys[i].c_str()), value));
        }
        ASSERT_TRUE(batched.AddBatch(newKeys.GetItems(), newValues.GetItems(), batch, added.data()));
        ASSERT_EQ(batched.GetCount(), single.GetCount());
        for (uint32_t i = 0; i < single.GetCount(); ++i) {
            EXPECT_EQ(batched.GetKeyAt(i), single.GetKeyAt(i)) << i;
            EXPECT_EQ(batched.GetValueAt(i), single.GetValueAt(i)) << i;
        }
        for (uint32_t i = 0; i < batch; ++i) EXPECT_EQ(added[i] != 0, bool(expected[i])) << i;
        EXPECT_EQ(added[batch], 7);
    }

    // Memory running out leaves the table as it was.
    StringHashTable<int> t;
    t.Add(String("keep"), 1);
    String k[2] = {String("a"), String("b")};
    int v[2] = {2, 3};
    {
        StringHashFailAllocations fail(0);
        EXPECT_FALSE(t.AddBatch(k, v, 2));
    }
    EXPECT_EQ(t.GetCount(), 1u);
    EXPECT_EQ(k[0], String("a"));
    EXPECT_TRUE(t.AddBatch(k, v, 2));
    EXPECT_EQ(t.GetCount(), 3u);
}

// The batch order marks each key that equals the one before it in that order,
// whichever way the sort settled it: whole in the head, after ties past the
// first bytes, or among keys of 255 bytes and more. A mark on a distinct key
// would drop it from a merged batch; a missing one would keep a repeat.
TEST(StringHashTable, BatchOrderMarksTheRepeats) {
    const std::string shared(20, 'p'), longer(300, 'q');
    String terminatorOnly("x");
    terminatorOnly.RemoveData(0, 1);  // raw length 1, unlike the empty key
    const struct {
        const char* what;
        std::vector<std::string> keys;
    } cases[] = {
        {"short keys", {"b", "a", "b", "", "ab", "a", "b", "", "ba"}},
        {"keys about the head's bytes",
         {"abcdefg", "abcdefh", "abcdefg", "abcdef", "abcdefgh", "abcdefg", "abcdefgh", "abcdefgi"}},
        {"ties past the first bytes",
         {shared + "x", shared + "y", shared + "x", shared + "xy", shared + "x", shared + "xy", shared}},
        {"keys that differ only in their last of many bytes",
         {shared + shared + "a", shared + shared + "b", shared + shared + "a", shared + shared + "b"}},
        {"keys of 255 bytes and more", {longer + "b", longer + "a", longer + "b", longer, longer + "ab", longer}},
        {"in key order", {"a", "b", "ab", shared, shared + "x"}},
        {"one key", {"a"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<String> keys;
        for (const std::string& k : c.keys) keys.push_back(String(k.c_str()));
        const uint32_t n = uint32_t(keys.size());
        std::vector<uint32_t> order(n);
        std::vector<uint8_t> repeats(n + 1, 7);
        ASSERT_TRUE(StringBatchOrder::Sort(keys.data(), n, order.data(), repeats.data()));
        for (uint32_t i = 0; i < n; ++i) {
            const bool same = i > 0 && keys[order[i]] == keys[order[i - 1]];
            EXPECT_EQ(repeats[i], same ? 1 : 0) << i << " " << c.keys[order[i]];
        }
        EXPECT_EQ(repeats[n], 7);
    }

    // Many keys, the radix pass rather than comparisons: the zero-length and
    // the terminator-only keys are different keys.
    std::mt19937 rng(5);
    std::vector<String> keys;
    for (uint32_t i = 0; i < 3000; ++i) {
        const uint32_t pick = rng() % 8;
        if (pick == 0)
            keys.push_back(String());
        else if (pick == 1)
            keys.push_back(terminatorOnly);
        else
            keys.push_back(String((shared.substr(0, rng() % 12) + char('a' + rng() % 3)).c_str()));
    }
    std::vector<uint32_t> order(keys.size());
    std::vector<uint8_t> repeats(keys.size());
    ASSERT_TRUE(StringBatchOrder::Sort(keys.data(), uint32_t(keys.size()), order.data(), repeats.data()));
    for (size_t i = 1; i < keys.size(); ++i)
        EXPECT_EQ(repeats[i], keys[order[i - 1]] == keys[order[i]] ? 1 : 0) << i;
}

// A moved-in key lands where a copied one would; a refused one (present, or
// either array out of memory) comes back to the caller whole, the table as it was.
TEST(StringHashTable, AddMovingKeyPlacesLikeAddAndHandsBackARefusedKey) {
    const std::vector<const char*> added = {"m", "delta", "a", "zzzzzz", "echo", "", "n", "alpha"};
    StringHashTable<int> copied, moved;
    for (size_t i = 0; i < added.size(); ++i) {
        ASSERT_TRUE(copied.Add(added[i], int(i)));
        String key(added[i]);
        ASSERT_TRUE(moved.AddMovingKey(std::move(key), int(i))) << added[i];
        EXPECT_TRUE(key.IsEmpty()) << added[i];
    }
    EXPECT_EQ(Keys(moved), Keys(copied));
    for (uint32_t i = 0; i < moved.GetCount(); ++i) EXPECT_EQ(moved.GetValueAt(i), copied.GetValueAt(i));

    String present("echo");
    EXPECT_FALSE(moved.AddMovingKey(std::move(present), 99));
    EXPECT_EQ(std::string(present.GetBuffer()), "echo");
    EXPECT_EQ(*moved.GetValue("echo"), 4);

    // Full arrays: the keys' growth fails (0), or the values' after the keys grew (1).
    for (int64_t failAfter : {0, 1}) {
        SCOPED_TRACE(failAfter);
        StringHashTable<int> full;
        for (int i = 0; full.GetCount() == 0 || full.GetKeys().GetCount() < full.GetKeys().GetCapacity(); ++i)
            ASSERT_TRUE(full.Add(String(uint32_t(100 + i), 10), i));
        ASSERT_EQ(full.GetValues().GetCount(), full.GetValues().GetCapacity());
        const std::vector<std::string> before = Keys(full);
        String key("0");
        {
            StringHashFailAllocations fail(failAfter);
            EXPECT_FALSE(full.AddMovingKey(std::move(key), -1));
        }
        EXPECT_EQ(std::string(key.GetBuffer()), "0");
        EXPECT_EQ(Keys(full), before);
        EXPECT_EQ(full.GetValue("0"), nullptr);
        EXPECT_TRUE(full.AddMovingKey(std::move(key), -1));
        EXPECT_EQ(*full.GetValue("0"), -1);
    }
}
