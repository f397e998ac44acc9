/*
 * Checks a growable array through its count, capacity, storage pointer and contents, and through
 * the allocator's running totals. Filled builds the int arrays that many tests start from, and
 * Values flattens an array into a std::vector<int> so that whole contents compare in one step.
 * Tracked stands in for element types that must not be moved as raw bytes, and std::string for
 * those that own heap memory. Allocation totals are compared with a reading taken earlier in the
 * same test, so blocks that already exist do not matter. Failure tests hold a FailAllocations
 * object in an inner scope, and its end makes the allocator usable again.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EngineCore/LowLevel/Core/Array.h"

using namespace Tarvex::EngineCore;

namespace {

// Restores the allocator after a test that makes it fail.
struct FailAllocations {
    // The setting is static state and outlives the array calls under test, so build the arrays
    // that must succeed before creating this object. With 0, the next allocation already fails.
    explicit FailAllocations(int64_t after) { Memory::SetFailAfter(after); }
    ~FailAllocations() { Memory::SetFailAfter(-1); }
};

// Not relocatable: it points at itself, so a raw byte move would leave `self`
// stale, and it counts constructions and destructions to catch double or
// missing destruction.
struct Tracked {
    static int live;
    Tracked* self;
    int value;
    // The default of -1 marks elements that AddEmpty constructs, which NonRelocatableElements
    // looks for at the end of its expected list.
    Tracked(int v = -1) : self(this), value(v) { ++live; }
    Tracked(const Tracked& o) : self(this), value(o.value) { ++live; }
    // The source gets -2, so an element read after being moved from shows up as a wrong value. It
    // still counts as live because a moved-from object must be destroyed too.
    Tracked(Tracked&& o) noexcept : self(this), value(o.value) {
        o.value = -2;
        ++live;
    }
    // Only the value is copied: self has to keep naming this object's own address, and live stays
    // the same because no object is created.
    Tracked& operator=(const Tracked& o) {
        value = o.value;
        return *this;
    }
    ~Tracked() {
        EXPECT_EQ(self, this) << "element was moved as raw bytes";
        --live;
    }
};
int Tracked::live = 0;

struct Pod {
    int32_t a;
    float b;
    char c[8];
};

// Works for element types that convert to int. For Array<Tracked> the non-template overload below
// wins, and it also checks that each element still points at itself.
template <typename A>
std::vector<int> Values(const A& a) {
    std::vector<int> out;
    for (const auto& x : a) out.push_back(int(x));
    return out;
}
std::vector<int> Values(const Array<Tracked>& a) {
    std::vector<int> out;
    for (const Tracked& x : a) {
        EXPECT_EQ(x.self, &x);
        out.push_back(x.value);
    }
    return out;
}

// Fills one Add at a time, so the capacity follows the step rule: 3 elements leave 4 slots, 5 or 6
// leave 8, and 20 leave 32.
Array<int> Filled(int n) {
    Array<int> a;
    for (int i = 0; i < n; ++i) a.Add(i);
    return a;
}

}  // namespace

TEST(Array, RelocatableTrait) {
    static_assert(kIsRelocatable<int>, "");
    static_assert(kIsRelocatable<Pod>, "");
    static_assert(kIsRelocatable<int*>, "");
    static_assert(!kIsRelocatable<std::string>, "");
    static_assert(!kIsRelocatable<Tracked>, "");
    // The array counts as relocatable even though its elements do not, because moving the array's
    // own bytes leaves the strings where they are on the heap.
    static_assert(kIsRelocatable<Array<std::string>>, "");
    SUCCEED();
}

TEST(Array, NewArrayOwnsNothing) {
    const int64_t blocks = Memory::GetAllocCount();
    Array<int> a;
    EXPECT_EQ(a.GetCount(), 0u);
    EXPECT_EQ(a.GetCapacity(), 0u);
    EXPECT_EQ(a.GetItems(), nullptr);
    EXPECT_EQ(Memory::GetAllocCount(), blocks);
}

TEST(Array, AddGrowsByTheStepRule) {
    const int64_t bytes = Memory::GetAllocSize();
    {
        Array<int, kMemTagAI> a;
        std::vector<uint32_t> seen;
        for (uint32_t i = 0; i < 4097; ++i) {
            ASSERT_EQ(a.Add(int(i)), i);
            if (seen.empty() || seen.back() != a.GetCapacity()) seen.push_back(a.GetCapacity());
            // The capacity is also readable from the storage pointer alone, so the prefix in front
            // of the elements must be kept in step with every regrowth.
            EXPECT_EQ(Memory::PrefixedCapacity(a.GetItems()), a.GetCapacity());
        }
        // Doubling runs up to 1024, then each step adds 1024: 2048, 3072, 4096. The 4097th element
        // finds 4096 slots full and forces 5120.
        const std::vector<uint32_t> expected = {4, 8, 16, 32, 64, 128, 256, 512, 1024, 2048, 3072, 4096, 5120};
        EXPECT_EQ(seen, expected);
        for (uint32_t i = 0; i < a.GetCount(); ++i) ASSERT_EQ(a[i], int(i));
        // Only the last block may remain: its prefix plus 5120 ints. A block left over from an
        // earlier step would make the total larger.
        EXPECT_EQ(Memory::GetAllocSize(), bytes + int64_t(Memory::kPrefixSize + 5120 * sizeof(int)));
    }
    EXPECT_EQ(Memory::GetAllocSize(), bytes);
    EXPECT_EQ(Array<int>::NextCapacity(1024), 2048u);
    EXPECT_EQ(Array<int>::NextCapacity(1023), 2046u);
    // Adding 1024 here would pass the 32-bit range, so 0 is returned to say that no larger
    // capacity exists.
    EXPECT_EQ(Array<int>::NextCapacity(0xFFFFFFFEu), 0u);
}

TEST(Array, Grow) {
    struct Case {
        uint32_t start;  // capacity reached by Grow(start) on an empty array (0: one step)
        uint32_t n;
        uint32_t expected;
    } cases[] = {
        {0, 0, 8},        // empty -> 4 -> 8
        {4, 3, 7},        // grows by n, not to n
        {7, 0, 14},       // doubling below 1024
        {1024, 0, 2048},  // 1024 grows by addition
        {3000, 1, 3001},
    };
    for (const Case& c : cases) {
        Array<int> a;
        ASSERT_TRUE(a.Grow(c.start));
        // Zero asks for one step of the growth rule, and any other n is added exactly: 4 with 3
        // gives 7, while 7 with 0 gives 14.
        ASSERT_TRUE(a.Grow(c.n));
        EXPECT_EQ(a.GetCapacity(), c.expected) << c.start << "+" << c.n;
    }

    // Add on a full array of capacity 7 gives 14.
    Array<int> a;
    a.Grow(7);
    for (int i = 0; i < 8; ++i) a.Add(i);
    EXPECT_EQ(a.GetCapacity(), 14u);

    // Growing with free slots still moves the elements.
    Array<int> b = Filled(3);
    // Kept only to compare addresses. It must not be read after Grow, which replaces the block.
    const int* before = b.GetItems();
    ASSERT_TRUE(b.Grow(0));
    EXPECT_NE(b.GetItems(), before);
    EXPECT_EQ(b.GetCapacity(), 8u);
    EXPECT_EQ(Values(b), (std::vector<int>{0, 1, 2}));
}

TEST(Array, AddEmpty) {
    Array<int> a = Filled(3);
    const uint32_t cap = a.GetCapacity();
    EXPECT_EQ(a.AddEmpty(0, true), 3u);
    EXPECT_EQ(a.GetCount(), 3u);
    EXPECT_EQ(a.GetCapacity(), cap);

    // Several at once reach the same capacity as one by one, zeroed when constructed.
    EXPECT_EQ(a.AddEmpty(14, true), 3u);
    EXPECT_EQ(a.GetCount(), 17u);
    EXPECT_EQ(a.GetCapacity(), 32u);
    for (uint32_t i = 3; i < 17; ++i) EXPECT_EQ(a[i], 0);

    // Without construction the new int has no promised value, so only the count is checked.
    EXPECT_EQ(a.AddEmpty(1, false), 17u);
    EXPECT_EQ(a.GetCount(), 18u);

    // Class types are constructed even when not asked: their slots must be live.
    Array<std::string> s;
    EXPECT_EQ(s.AddEmpty(5, false), 0u);
    for (const std::string& x : s) EXPECT_TRUE(x.empty());
    // Assigning to a string needs a constructed object in the slot, and the length makes the
    // assignment allocate.
    s[4] = "a string long enough to leave any small-string buffer";
}

TEST(Array, InsertAt) {
    Array<int> a;
    EXPECT_TRUE(a.InsertAt(0, 7));  // at the count: appends
    EXPECT_TRUE(a.InsertAt(1, 9));
    EXPECT_TRUE(a.InsertAt(0, 1));  // front: shifts all
    EXPECT_TRUE(a.InsertAt(2, 8));  // middle
    EXPECT_EQ(Values(a), (std::vector<int>{1, 7, 8, 9}));
    EXPECT_TRUE(a.InsertAt(2, 5));  // full at 4: grows while inserting
    EXPECT_EQ(Values(a), (std::vector<int>{1, 7, 5, 8, 9}));
    EXPECT_EQ(a.GetCapacity(), 8u);
}

TEST(Array, RemoveAtOutsideRangesChangeNothing) {
    // A range that does not fit is ignored whole, not shortened: {4, 3} would end at 7 of 6
    // elements, so 4 and 5 stay. In the last and third-last kinds of case the 32-bit sum wraps, as
    // 2 + 0xFFFFFFFF gives 1, so comparing index + n with the count would wrongly accept them.
    struct Case {
        uint32_t index, n;
    } cases[] = {{0, 0}, {3, 0}, {4, 3}, {6, 1}, {7, 1}, {100, 2}, {2, 0xFFFFFFFFu}, {0xFFFFFFFFu, 2}};
    for (const Case& c : cases) {
        Array<int> a = Filled(6);
        a.RemoveAt(c.index, c.n);
        EXPECT_EQ(Values(a), (std::vector<int>{0, 1, 2, 3, 4, 5})) << c.index << "," << c.n;
        EXPECT_EQ(a.GetCapacity(), 8u);
    }
}

TEST(Array, RemoveAtClosesTheGap) {
    struct Case {
        uint32_t index, n;
        std::vector<int> expected;
    } cases[] = {
        {0, 1, {1, 2, 3, 4, 5}},
        {2, 3, {0, 1, 5}},
        {5, 1, {0, 1, 2, 3, 4}},  // the last one: capacity stays
        {0, 6, {}},
    };
    for (const Case& c : cases) {
        Array<int> a = Filled(6);
        a.RemoveAt(c.index, c.n);
        EXPECT_EQ(Values(a), c.expected) << c.index << "," << c.n;
        EXPECT_EQ(a.GetCapacity(), 8u);
    }
}

TEST(Array, RemoveAll) {
    Array<int> a = Filled(5);
    // Read after Filled, so the array's own block is included and releasing it must give one less.
    const int64_t blocks = Memory::GetAllocCount();
    a.RemoveAll(false);
    EXPECT_EQ(a.GetCount(), 0u);
    EXPECT_EQ(a.GetCapacity(), 8u);
    a.Add(1);  // reuses the storage
    EXPECT_EQ(Memory::GetAllocCount(), blocks);
    a.RemoveAll(true);
    EXPECT_EQ(a.GetCapacity(), 0u);
    EXPECT_EQ(a.GetItems(), nullptr);
    EXPECT_EQ(Memory::GetAllocCount(), blocks - 1);
}

TEST(Array, CopyReservesExactly) {
    Array<int> src = Filled(10);
    Array<int> dst;
    ASSERT_TRUE(dst.Copy(src));
    // The source has grown to 16 slots for its 10 elements. The copy follows the count, not the
    // source's capacity.
    EXPECT_EQ(dst.GetCapacity(), 10u);
    EXPECT_EQ(Values(dst), Values(src));

    // Enough room already: storage kept, old elements replaced.
    Array<int> big = Filled(20);
    const int* storage = big.GetItems();
    ASSERT_TRUE(big.Copy(src));
    EXPECT_EQ(big.GetItems(), storage);
    EXPECT_EQ(Values(big), Values(src));

    // Copying onto itself must not clear the elements before they are read.
    ASSERT_TRUE(src.Copy(src));
    EXPECT_EQ(src.GetCount(), 10u);

    Array<std::string> s1, s2;
    s1.Add("one");
    s1.Add(std::string(40, 'x'));
    s2.Add("old");
    s2 = s1;
    ASSERT_EQ(s2.GetCount(), 2u);
    EXPECT_EQ(s2[1], std::string(40, 'x'));
    Array<std::string> s3(std::move(s2));
    EXPECT_EQ(s2.GetCount(), 0u);
    EXPECT_EQ(s3[0], "one");
}

// Add(a[i]) and InsertAt(j, a[i]) read the value before the storage is replaced
// or shifted (ASan reports a read of freed memory otherwise).
TEST(Array, AddOwnElement) {
    Array<std::string> s;
    for (int i = 0; i < 4; ++i) s.Add(std::string(30, char('a' + i)));
    // The array has to be full here, or the next Add would not replace the storage that s[1] lives
    // in.
    ASSERT_EQ(s.GetCount(), s.GetCapacity());
    s.Add(s[1]);  // grows
    EXPECT_EQ(s[4], std::string(30, 'b'));
    s.Add(s[0]);  // fits
    EXPECT_EQ(s[5], std::string(30, 'a'));

    Array<int> a = Filled(4);
    a.Add(a[3]);
    EXPECT_EQ(Values(a), (std::vector<int>{0, 1, 2, 3, 3}));
}

TEST(Array, InsertOwnElement) {
    // In {3, 0, 2} the shift moves 2 from slot 2 to slot 3 and puts 1 in its place, so reading the
    // source after the shift would insert 1 instead of 2.
    struct Case {
        uint32_t count;  // 4 fills the capacity (insertion grows), 3 does not
        uint32_t at, from;
        std::vector<int> expected;
    } cases[] = {
        {4, 1, 2, {0, 2, 1, 2, 3}}, {4, 2, 0, {0, 1, 0, 2, 3}}, {3, 0, 2, {2, 0, 1, 2}},
        {3, 1, 1, {0, 1, 1, 2}},    {3, 2, 0, {0, 1, 0, 2}},    {3, 3, 0, {0, 1, 2, 0}},
    };
    for (const Case& c : cases) {
        Array<Tracked> t;
        Array<std::string> s;
        for (uint32_t i = 0; i < c.count; ++i) {
            t.Add(Tracked(int(i)));
            s.Add(std::string(30, char('0' + i)));
        }
        ASSERT_TRUE(t.InsertAt(c.at, t[c.from]));
        ASSERT_TRUE(s.InsertAt(c.at, s[c.from]));
        EXPECT_EQ(Values(t), c.expected) << c.count << " at " << c.at << " from " << c.from;
        for (uint32_t i = 0; i < s.GetCount(); ++i)
            EXPECT_EQ(s[i], std::string(30, char('0' + c.expected[i])));
    }
    EXPECT_EQ(Tracked::live, 0);
}

// Types that are not relocatable move by move construction and destruction, and
// every element is destroyed exactly once.
TEST(Array, NonRelocatableElements) {
    {
        Array<Tracked> a;
        for (int i = 0; i < 40; ++i) a.Add(Tracked(i));  // several regrowths
        a.InsertAt(0, Tracked(100));
        // Index 20 holds 19 at this point, because 100 was put in front, so 200 lands between 18
        // and 19.
        a.InsertAt(20, Tracked(200));
        a.RemoveAt(1, 5);
        // After 0 to 4 are gone, 100 is at 0, 5 to 18 at 1 to 14, 200 at 15 and 19 onwards from
        // 16. Index 30 is therefore 33, and the expected list drops the same position.
        a.RemoveAt(30, 1);
        a.Grow(3);
        a.AddEmpty(3, true);
        // The temporaries passed to Add and InsertAt are gone by now, so the live objects are
        // exactly the array's elements. A skipped or doubled destruction would break the match.
        EXPECT_EQ(Tracked::live, int(a.GetCount()));
        std::vector<int> expected = {100};
        for (int i = 5; i < 19; ++i) expected.push_back(i);
        expected.push_back(200);
        for (int i = 19; i < 40; ++i) expected.push_back(i);
        expected.erase(expected.begin() + 30);
        expected.insert(expected.end(), 3, -1);
        EXPECT_EQ(Values(a), expected);

        Array<Tracked> b(a);
        EXPECT_EQ(Values(b), expected);
        b.RemoveAll(false);
        EXPECT_EQ(Tracked::live, int(a.GetCount()));
    }
    EXPECT_EQ(Tracked::live, 0);

    // std::string members with heap storage survive regrowth and shifting.
    struct Named {
        std::string name;
        int id;
    };
    Array<Named> n;
    for (int i = 0; i < 20; ++i) n.Add(Named{"name number " + std::to_string(i) + " with a long tail", i});
    n.RemoveAt(3, 2);
    n.InsertAt(0, Named{"first", -1});
    EXPECT_EQ(n[0].name, "first");
    // Removing 3 and 4 brings 5 to index 3, and the insertion at the front then pushes it to 4.
    EXPECT_EQ(n[4].name, "name number 5 with a long tail");
    EXPECT_EQ(n[18].id, 19);
}

TEST(Array, FailedAllocationChangesNothing) {
    Array<std::string> s;
    for (int i = 0; i < 4; ++i) s.Add(std::string(30, char('a' + i)));
    const std::string* storage = s.GetItems();
    const int64_t blocks = Memory::GetAllocCount();
    {
        // The array is full with 4 of 4, so each call below needs new storage. InsertAt is tried
        // both in the middle and at the count, where it appends.
        FailAllocations fail(0);
        EXPECT_EQ(s.Add(std::string("x")), Array<std::string>::kInvalidIndex);
        EXPECT_EQ(s.Add(s[0]), Array<std::string>::kInvalidIndex);
        EXPECT_EQ(s.AddEmpty(1, true), Array<std::string>::kInvalidIndex);
        EXPECT_FALSE(s.InsertAt(1, std::string("y")));
        EXPECT_FALSE(s.InsertAt(4, std::string("y")));
        EXPECT_FALSE(s.Grow(0));
        EXPECT_FALSE(s.Grow(10));
        Array<std::string> big;
        EXPECT_FALSE(big.Copy(s));
        EXPECT_EQ(big.GetCount(), 0u);
    }
    EXPECT_EQ(Memory::GetAllocCount(), blocks);
    EXPECT_EQ(s.GetItems(), storage);
    EXPECT_EQ(s.GetCount(), 4u);
    EXPECT_EQ(s.GetCapacity(), 4u);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(s[i], std::string(30, char('a' + i)));

    // Copy onto a non-empty array keeps its elements when the allocation fails.
    Array<int> dst = Filled(2);
    Array<int> src = Filled(9);
    {
        FailAllocations fail(0);
        // Nine elements do not fit in the 4 slots, so storage is needed, and it must be obtained
        // before the old elements are given up.
        EXPECT_FALSE(dst.Copy(src));
    }
    EXPECT_EQ(Values(dst), (std::vector<int>{0, 1}));

    // Sizes that overflow are refused without touching the heap.
    EXPECT_EQ(dst.AddEmpty(0xFFFFFFFFu, false), Array<int>::kInvalidIndex);
    // Both sums wrap in 32 bits: the count 2 plus 0xFFFFFFFF gives 1, and the capacity 4 plus
    // 0xFFFFFFFF gives 3. The allocator works normally here, so the refusal comes from the size
    // check.
    EXPECT_FALSE(dst.Grow(0xFFFFFFFFu));
    EXPECT_EQ(dst.GetCapacity(), 4u);
}

TEST(Array, PodAndPointerElements) {
    Array<Pod, kMemTagMeshes> p;
    Pod x{1, 2.5f, "abc"};
    for (int i = 0; i < 10; ++i) {
        x.a = i;
        p.Add(x);
    }
    p.RemoveAt(0, 3);
    EXPECT_EQ(p[0].a, 3);
    // Index 6 is the last of the seven left, moved down from slot 9, so its text shows that whole
    // elements were shifted.
    EXPECT_STREQ(p[6].c, "abc");

    // Removing pointer elements never frees what they point to.
    int target = 42;
    Array<int*> ptrs;
    ptrs.Add(&target);
    ptrs.RemoveAll(true);
    EXPECT_EQ(target, 42);
}

#ifndef NDEBUG
TEST(ArrayDeathTest, IndexPastCountAsserts) {
    // Three elements sit in 4 slots, so index 3 lies inside the storage but past the count. The
    // assertion must test the count, and it is expected only in builds without NDEBUG.
    Array<int> a = Filled(3);
    EXPECT_DEATH((void)a[3], "");
}
#endif
