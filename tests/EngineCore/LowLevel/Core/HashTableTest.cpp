/*
 * Checks HashTable and its sorted relative IntegerHashTable, whose keys and values sit in two
 * parallel arrays that must stay the same length and in matching order. Filled builds a table in
 * which each value is the length of its key, and Keys reads a table back while checking that link,
 * so a value that slid to another key shows up in whichever test calls it. Allocation limits and
 * block counts from Memory then show what happens when only one array can grow or shrink.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EngineCore/LowLevel/Core/HashTable.h"
#include "EngineCore/LowLevel/Core/IntegerHashTable.h"

using namespace Tarvex::EngineCore;

namespace {

// Limits allocations for one scope: the given number still succeed and then they fail, so 0
// refuses the first one and 1 refuses the second. The destructor sets -1, which lifts the limit
// even when an assertion leaves the scope early.
struct HashFailAllocations {
    explicit HashFailAllocations(int64_t after) { Memory::SetFailAfter(after); }
    ~HashFailAllocations() { Memory::SetFailAfter(-1); }
};

using NameTable = HashTable<std::string, int>;

// Returns the keys in index order. Use it only on tables whose values equal their key lengths,
// because that is how it notices a value paired with the wrong key.
std::vector<std::string> Keys(const NameTable& t) {
    std::vector<std::string> out;
    for (uint32_t i = 0; i < t.GetCount(); ++i) {
        out.push_back(t.GetKeyAt(i));
        EXPECT_EQ(t.GetValueAt(i), int(t.GetKeyAt(i).size())) << "value left its key";
    }
    EXPECT_EQ(t.GetKeys().GetCount(), t.GetValues().GetCount());
    return out;
}

NameTable Filled(std::initializer_list<const char*> names) {
    NameTable t;
    for (const char* n : names) EXPECT_TRUE(t.Add(n, int(std::string(n).size())));
    return t;
}

}  // namespace

TEST(HashTable, KeepsInsertionOrderAndFindsLinearly) {
    NameTable t = Filled({"ccc", "a", "bb", "a long key that is not a small string"});
    EXPECT_EQ(Keys(t), (std::vector<std::string>{"ccc", "a", "bb", "a long key that is not a small string"}));

    uint32_t index = 77;
    EXPECT_TRUE(t.SearchIndex("bb", index));
    EXPECT_EQ(index, 2u);
    index = 77;
    EXPECT_FALSE(t.SearchIndex("zz", index));
    EXPECT_EQ(index, 77u);  // untouched when absent
    ASSERT_NE(t.GetValue("ccc"), nullptr);
    EXPECT_EQ(*t.GetValue("ccc"), 3);
    EXPECT_EQ(t.GetValue("nope"), nullptr);

    NameTable empty;
    EXPECT_FALSE(empty.SearchIndex("a", index));
}

TEST(HashTable, PresentKeyIsRefused) {
    NameTable t = Filled({"x", "yy"});
    // A value of 99 written over the old one would fail inside Keys, which expects 2 for "yy".
    EXPECT_FALSE(t.Add("yy", 99));
    EXPECT_FALSE(t.AddEmpty("x"));
    EXPECT_EQ(Keys(t), (std::vector<std::string>{"x", "yy"}));  // old values kept

    // The zero value of "new" breaks the length rule, so it is read directly and not through Keys.
    EXPECT_TRUE(t.AddEmpty("new"));
    EXPECT_EQ(*t.GetValue("new"), 0);
}

TEST(HashTable, Remove) {
    NameTable t = Filled({"a", "bb", "ccc", "dddd"});
    t.Remove("bb");
    EXPECT_EQ(Keys(t), (std::vector<std::string>{"a", "ccc", "dddd"}));
    t.Remove("absent");
    // Three entries are left, so index 3 is the first one out of range; it and the largest index
    // must both do nothing.
    t.RemoveAt(3);
    t.RemoveAt(0xFFFFFFFFu);
    EXPECT_EQ(t.GetCount(), 3u);
    t.RemoveAt(0);
    EXPECT_EQ(Keys(t), (std::vector<std::string>{"ccc", "dddd"}));
}

TEST(HashTable, RemoveAll) {
    NameTable t = Filled({"a", "bb", "ccc"});
    t.RemoveAll(false);
    EXPECT_EQ(t.GetCount(), 0u);
    // The three entries sit in blocks of four, and removing without giving back memory keeps those
    // blocks.
    EXPECT_EQ(t.GetKeys().GetCapacity(), 4u);
    const int64_t blocks = Memory::GetAllocCount();
    t.Add("zz", 2);  // reuses both arrays
    EXPECT_EQ(Memory::GetAllocCount(), blocks);
    t.RemoveAll(true);
    EXPECT_EQ(t.GetKeys().GetItems(), nullptr);
    EXPECT_EQ(t.GetValues().GetItems(), nullptr);
    // The count falls when memory is given back, by one for the key block and one for the value
    // block.
    EXPECT_EQ(Memory::GetAllocCount(), blocks - 2);
}

TEST(HashTable, CopyReservesExactlyAndKeepsOrder) {
    NameTable src;
    // Lengths run from 10 down to 1, so a copy that sorted the keys would differ from the source.
    for (int i = 0; i < 10; ++i) src.Add(std::string(size_t(10 - i), 'k'), 10 - i);
    NameTable dst = Filled({"old"});
    ASSERT_TRUE(dst.Copy(src));
    EXPECT_EQ(Keys(dst), Keys(src));
    EXPECT_EQ(dst.GetKeys().GetCapacity(), 10u);
    EXPECT_EQ(dst.GetValues().GetCapacity(), 10u);

    // Copying a table onto itself must not empty it before reading from it.
    ASSERT_TRUE(src.Copy(src));
    EXPECT_EQ(src.GetCount(), 10u);

    NameTable viaCtor(src);
    EXPECT_EQ(Keys(viaCtor), Keys(src));
}

// When only one of the two arrays can grow, the table must not end up with
// keys and values of different counts.
TEST(HashTable, FailedAllocationKeepsArraysInStep) {
    // With 0 the first array's growth is refused; with 1 the first gets its block and the second
    // is refused.
    for (int64_t after = 0; after < 2; ++after) {
        NameTable t = Filled({"a", "bb", "ccc", "dddd"});  // both arrays full
        {
            HashFailAllocations fail(after);
            EXPECT_FALSE(t.Add("eeeee", 5));
            // Runs under the same limit, so it starts from whatever state the refused Add left
            // behind.
            EXPECT_FALSE(t.AddEmpty("eeeee"));
        }
        EXPECT_EQ(Keys(t), (std::vector<std::string>{"a", "bb", "ccc", "dddd"})) << after;

        NameTable big = Filled({"1", "22", "333", "4444"});
        // The fifth entry makes the source larger than the target's own block, so Copy has to
        // allocate.
        big.Add("55555", 5);
        NameTable dst = Filled({"x"});
        {
            HashFailAllocations fail(after);
            EXPECT_FALSE(dst.Copy(big));
        }
        EXPECT_EQ(Keys(dst), (std::vector<std::string>{"x"})) << after;
    }

    IntegerHashTable<std::string> sorted;
    for (uint32_t k : {10u, 20u, 30u, 40u}) sorted.Add(k, std::to_string(k));
    for (int64_t after = 0; after < 2; ++after) {
        HashFailAllocations fail(after);
        // Key 15 belongs between 10 and 20 and key 50 at the end, so both a middle and an end
        // insertion are refused. Index 1 must still hold "20", with no gap opened for 15.
        EXPECT_FALSE(sorted.Add(15, "15"));
        EXPECT_FALSE(sorted.AddEmpty(50));
    }
    ASSERT_EQ(sorted.GetCount(), 4u);
    ASSERT_EQ(sorted.GetValues().GetCount(), 4u);
    EXPECT_EQ(sorted.GetValueAt(1), "20");
}

// The base operations reach a derived table's search through the table pointer.
TEST(HashTable, DerivedOperationsThroughTheBase) {
    auto* sorted = new IntegerHashTable<int>;
    HashTable<uint32_t, int>& base = *sorted;
    EXPECT_TRUE(base.Add(9, 90));
    EXPECT_TRUE(base.Add(3, 30));
    EXPECT_FALSE(base.AddEmpty(9));
    // Key 3 was added after 9 yet comes first, which shows that the base call used the sorted
    // search.
    EXPECT_EQ(base.GetKeyAt(0), 3u);
    base.Remove(3);
    EXPECT_EQ(base.GetCount(), 1u);
    delete &base;  // deleting destructor through the base
}

// RemoveIf keeps the rest in their order and in step (the keys here move by
// move construction, not as bytes); the room goes back when few are left.
TEST(HashTable, RemoveIfKeepsTheRestInOrderAndGivesRoomBack) {
    struct Case {
        const char* what;
        uint32_t removeBelow;  // entries whose value (the key's length) is below it go
        uint32_t keptCapacity;
    };
    // Sixteen entries of lengths 1 to 16 in a block of sixteen.
    const Case cases[] = {
        {"none go", 1, 16},
        {"half go: the block stays", 9, 16},
        {"a quarter stays: the block stays", 13, 16},
        {"fewer than a quarter stay: a block of their count", 14, 3},
        {"all go: no block", 17, 0},
    };
    for (const Case& c : cases) {
        NameTable t;
        // Added longest first. A limit of 13 keeps lengths 13 to 16, four entries and exactly a
        // quarter of 16, so the block stays; a limit of 14 keeps three and the block shrinks to 3.
        for (int n = 16; n >= 1; --n) t.Add(std::string(size_t(n), 'k'), n);
        ASSERT_EQ(t.GetKeys().GetCapacity(), 16u);
        std::vector<std::string> expected;
        for (const std::string& k : Keys(t))
            if (k.size() >= c.removeBelow) expected.push_back(k);
        const uint32_t removed =
            t.RemoveIf([&](const std::string& key, int value) {
                EXPECT_EQ(int(key.size()), value) << c.what;
                return uint32_t(value) < c.removeBelow;
            });
        EXPECT_EQ(removed, 16u - uint32_t(expected.size())) << c.what;
        EXPECT_EQ(Keys(t), expected) << c.what;
        EXPECT_EQ(t.GetKeys().GetCapacity(), c.keptCapacity) << c.what;
        EXPECT_EQ(t.GetValues().GetCapacity(), c.keptCapacity) << c.what;
        EXPECT_EQ(t.GetKeys().GetItems() == nullptr, c.keptCapacity == 0) << c.what;
    }

    // The smaller blocks cannot be had: the entries stay right in the old ones.
    for (int64_t after = 0; after < 2; ++after) {
        NameTable t;
        for (int n = 1; n <= 16; ++n) t.Add(std::string(size_t(n), 'k'), n);
        {
            HashFailAllocations fail(after);
            // Two of sixteen entries remain, few enough to ask for smaller blocks. The refusal
            // must not change the returned count of 14.
            EXPECT_EQ(t.RemoveIf([](const std::string&, int value) { return value > 2; }), 14u);
        }
        EXPECT_EQ(Keys(t), (std::vector<std::string>{"k", "kk"})) << after;
        // Capacities are not compared here, since one array may have obtained its smaller block
        // before the other was refused.
        EXPECT_EQ(t.GetKeys().GetCount(), t.GetValues().GetCount()) << after;
    }
}
