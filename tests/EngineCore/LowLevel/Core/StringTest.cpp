/*
 * Checks the String class against tables of inputs and expected results, covering construction,
 * editing, search, parsing, failed allocations and extreme arguments. Tests on the StringTest
 * fixture also compare the Memory counters before and after, so a leaked or doubly released block
 * fails a test even when its text is right. Text is compared through StringText, which takes the
 * counted length, so embedded zero bytes take part. Lengths count the terminator, and an empty
 * string has two forms, length 0 and length 1, that many cases tell apart. The threaded test at
 * the end stands outside the fixture and only compares results.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/MemoryArena.h"
#include "EngineCore/LowLevel/Core/String.h"

using namespace Tarvex::EngineCore;

namespace {

// Every test must give back every block it took.
class StringTest : public ::testing::Test {
protected:
    // The counters are read before the test body, so TearDown judges the difference made by this
    // test and not an absolute zero; blocks that were already held elsewhere do not disturb it.
    void SetUp() override {
        iCount = Memory::GetAllocCount();
        iSize = Memory::GetAllocSize();
    }
    // Runs after the locals of the test body are destroyed, so their strings have already given
    // back their blocks when the counters are compared.
    void TearDown() override {
        // Lifts the allocation failure setting even if a test ended early. It is not tied to any
        // one test object, so a value left behind would make allocations fail in the next test.
        Memory::SetFailAfter(-1);
        EXPECT_EQ(Memory::GetAllocCount(), iCount);
        EXPECT_EQ(Memory::GetAllocSize(), iSize);
    }
    int64_t iCount = 0, iSize = 0;
};

// The characters of a string, embedded zero bytes included.
std::string StringText(const String& s) { return std::string(s.GetBuffer(), s.GetCharCount()); }

// The second form of empty: length 1, a buffer holding only the terminator.
String EmptyWithTerminator() {
    // Goes through RemoveData because String("") gives length 0. "x" has length 2; removing its
    // one character leaves length 1 in the same block, with only the terminator in it.
    String s("x");
    s.RemoveData(0, 1);
    return s;
}

// The largest 32-bit value, used as a position, count or end. Adding to it wraps: 4 + kHuge is 3
// in 32 bits, so a range check written as position + count would wrongly accept it.
constexpr uint32_t kHuge = 0xFFFFFFFFu;

}  // namespace

// ---- Construction and assignment ----

TEST_F(StringTest, TextConstructorAndEquality) {
    // The expected length includes the terminator, so "a" gives 2. Null and "" both give 0 and not
    // 1, because these constructors take no block for a lone terminator.
    struct Case {
        const char* text;
        uint32_t length;
    } cases[] = {{nullptr, 0}, {"", 0}, {"a", 2}, {"hello", 6}};
    for (const Case& c : cases) {
        String s(c.text);
        EXPECT_EQ(s.GetLength(), c.length) << (c.text ? c.text : "(null)");
        EXPECT_EQ(s.GetLength() == 0, s.IsEmpty());
        // Covers the null row as well: a string built from null must compare equal to null.
        EXPECT_TRUE(s == c.text);
    }
    String empty(nullptr);
    EXPECT_TRUE(empty == nullptr);
    EXPECT_TRUE(empty == "");
    EXPECT_FALSE(empty == "a");
    // An empty string still hands out a readable, terminated buffer, so its text can be passed to
    // C functions without a check for null.
    EXPECT_STREQ(empty.GetBuffer(), "");
    String abc("abc");
    // "ab" and "abcd" differ from "abc" only in length, one each way. A comparison that stopped at
    // the end of the shorter text would call them equal.
    EXPECT_FALSE(abc == nullptr);
    EXPECT_FALSE(abc == "ab");
    EXPECT_FALSE(abc == "abcd");
    EXPECT_TRUE(abc != "abd");
}

TEST_F(StringTest, NumberConstructors) {
    // Digits are lower case and may use any radix that can write a number. 20 in radix 17 is 1 *
    // 17 + 3, hence "13", while 16 in radix 17 is a single digit of value 16 and comes out as "0".
    // Radix 0 and 1 give an empty string instead of dividing forever or by zero.
    struct Case {
        uint32_t value;
        uint8_t radix;
        const char* text;
    } unsignedCases[] = {
        {0, 10, "0"},
        {255, 16, "ff"},
        {4294967295u, 10, "4294967295"},
        {0xDEADBEEF, 16, "deadbeef"},
        {5, 2, "101"},
        {4294967295u, 2, "11111111111111111111111111111111"},  // beyond the usual 11 bytes
        {20, 17, "13"},
        {16, 17, "0"},  // a digit of 16 or more is written as "0"
        {7, 0, ""},     // radixes that cannot write a number
        {7, 1, ""},
    };
    for (const Case& c : unsignedCases) {
        String s(c.value, c.radix);
        EXPECT_EQ(StringText(s), c.text) << c.value << " radix " << int(c.radix);
        // A radix that cannot write the number must leave the normal empty form with length 0, not
        // a block holding only a terminator.
        EXPECT_EQ(s.GetLength(), c.text[0] ? strlen(c.text) + 1 : 0u);
    }
    // The block has a fixed size and does not follow the text: "ff" needs 3 bytes but gets 11,
    // enough for the ten digits of 4294967295 and a terminator. The temporary lives until the end
    // of the full expression, so its buffer may still be read here.
    EXPECT_EQ(Memory::PrefixedCapacity(String(255u, 16).GetBuffer()), 11u);

    // INT32_MIN is the edge case, since its positive counterpart does not fit in int32_t. Its text
    // is also the longest, 11 characters, which with the terminator fills the 12 bytes checked
    // below.
    struct SignedCase {
        int32_t value;
        const char* text;
    } signedCases[] = {{-5, "-5"}, {0, "0"}, {INT32_MIN, "-2147483648"}, {INT32_MAX, "2147483647"}};
    for (const SignedCase& c : signedCases) {
        String s(c.value);
        EXPECT_EQ(StringText(s), c.text);
        EXPECT_EQ(Memory::PrefixedCapacity(s.GetBuffer()), 12u);
    }

    EXPECT_EQ(StringText(String(1.5f)), "1.500000");
    EXPECT_EQ(StringText(String(-0.0f)), "-0.000000");
    EXPECT_EQ(Memory::PrefixedCapacity(String(1.5f).GetBuffer()), 30u);
    // Texts longer than 29 characters get a block of their size, not an overrun.
    char expected[64];
    // The first two values sit on either side of the 30-byte block. 1e22f is stored slightly below
    // 10^22, so it prints 22 digits, a point and 6 zeros: 29 characters, an exact fit with the
    // terminator. -1e21f prints 30 characters and no longer fits. -FLT_MAX takes 47, so the 64
    // bytes of expected hold each of these texts.
    for (float v : {1e22f, -1e21f, FLT_MAX, -FLT_MAX}) {
        snprintf(expected, sizeof expected, "%f", double(v));
        String s(v);
        EXPECT_EQ(StringText(s), expected);
        EXPECT_EQ(s.GetLength(), strlen(expected) + 1);
    }
}

TEST_F(StringTest, AssignmentKeepsOrReplacesTheBlock) {
    String s("abc");
    // Kept to compare addresses later: the same pointer after an assignment shows that the block
    // was reused and not replaced by one of equal size.
    const char* block = s.GetBuffer();
    s = "xyz";  // same length: copied into the present block
    EXPECT_EQ(s.GetBuffer(), block);
    EXPECT_EQ(StringText(s), "xyz");
    s = "longer";
    EXPECT_EQ(StringText(s), "longer");
    // A replaced block is sized exactly: six characters and the terminator. Spare capacity here
    // would break code that relies on the block matching the length.
    EXPECT_EQ(Memory::PrefixedCapacity(s.GetBuffer()), 7u);
    s = "";
    EXPECT_EQ(s.GetLength(), 0u);
    s = "again";
    s = static_cast<const char*>(nullptr);
    EXPECT_EQ(s.GetLength(), 0u);

    // A pointer into the string's own text, at a length that changes.
    s = "prefix/name";
    // Skips the 7 characters of "prefix/". The source lies in the block that this assignment
    // replaces, so the bytes must be copied out before that block is released.
    s = s.GetBuffer() + 7;
    EXPECT_EQ(StringText(s), "name");
    // The length does not change, so the block stays and source and target are the same bytes. The
    // copy has to tolerate that overlap.
    s = s.GetBuffer();  // same text, same length
    EXPECT_EQ(StringText(s), "name");

    String copy(s);
    EXPECT_EQ(StringText(copy), "name");
    EXPECT_NE(copy.GetBuffer(), s.GetBuffer());
    // Going through a reference reaches the same object without the warning some compilers give
    // for a plain self-assignment. Releasing the old block before copying would lose the text
    // here.
    String& alias = copy;
    copy = alias;  // self-assignment
    EXPECT_EQ(StringText(copy), "name");
    copy = String();
    EXPECT_EQ(copy.GetLength(), 0u);

    // The terminator-only form survives copying.
    String terminated = EmptyWithTerminator();
    String again(terminated);
    // The copy keeps length 1 and is not normalised to 0. Code that tests GetLength() == 0
    // therefore sees a difference between the two empty forms, whereas IsEmpty does not.
    EXPECT_EQ(again.GetLength(), 1u);
    EXPECT_TRUE(again.IsEmpty());
    EXPECT_TRUE(again == "");
}

TEST_F(StringTest, MoveTakesTheBlockWithoutAllocating) {
    String a("moved text");
    const char* block = a.GetBuffer();
    // Read while only the block of a is held by this test. Afterwards c takes a block for "other"
    // and must release it on the move, so the count returns to this value.
    const int64_t before = Memory::GetAllocCount();
    String b(static_cast<String&&>(a));
    EXPECT_EQ(b.GetBuffer(), block);
    EXPECT_EQ(a.GetLength(), 0u);
    String c("other");
    c = static_cast<String&&>(b);
    EXPECT_EQ(c.GetBuffer(), block);
    EXPECT_EQ(b.GetLength(), 0u);
    EXPECT_EQ(Memory::GetAllocCount(), before);  // "other" came and went
    // Moving a string onto itself must neither free its block nor reset its length, which is what
    // the usual order of releasing the target and then emptying the source would do.
    String& self = c;
    c = static_cast<String&&>(self);
    EXPECT_EQ(StringText(c), "moved text");
}

// A copy into an arena holds the same bytes, in an arena block when the arena
// serves the size and a heap block otherwise; the block outlives the arena's
// owner, and an edit of another length moves the text to the heap.
TEST_F(StringTest, AssignInArenaCopiesIntoTheArenaOrTheHeap) {
    MemoryArena* arena = MemoryArena::Create();
    ASSERT_NE(arena, nullptr);
    // Built with AddData, since a constructor that takes only a pointer has no way to know that
    // text follows the zero byte.
    String withZero;
    withZero.AddData(5, "ab\0cd");
    // inArena is the expected answer of Owns, separate from useArena: an arena may be given and
    // still not be used, either because there is nothing to store or because 5001 bytes are more
    // than it serves.
    const struct {
        const char* what;
        String text;
        bool useArena;
        bool inArena;
    } cases[] = {
        {"a name", String("nValue42"), true, true},
        {"embedded zero", withZero, true, true},
        {"only the terminator", EmptyWithTerminator(), true, true},
        {"empty", String(), true, false},
        {"no arena", String("nValue42"), false, false},
        {"larger than an arena block", String(std::string(5000, 'x').c_str()), true, false},
    };
    // Keeps the strings alive past the loop, so that their arena blocks can be counted together
    // and can outlast the arena's owner.
    Array<String, kMemTagStrings> kept;
    for (const auto& c : cases) {
        // Starts with a heap text, so each case also has to give back a previous block, including
        // the case that ends up empty.
        String s("previous text");
        s.AssignInArena(c.useArena ? arena : nullptr, c.text);
        EXPECT_EQ(s.GetLength(), c.text.GetLength()) << c.what;
        EXPECT_EQ(StringText(s), StringText(c.text)) << c.what;
        // An empty string has no block of its own, so null is asked about in its place, and Owns
        // must answer false for it.
        EXPECT_EQ(arena->Owns(s.GetLength() ? s.GetBuffer() : nullptr), c.inArena) << c.what;
        kept.Add(static_cast<String&&>(s));
    }
    // One block for each case with inArena set. A higher number would mean that moving a string
    // into the array duplicated or leaked its block.
    EXPECT_EQ(arena->GetLiveCount(), 3u);
    // Assigning a string to itself by way of the arena: the text must be secured before the old
    // arena block is given up.
    String& self = kept[0];
    kept[0].AssignInArena(arena, self);
    EXPECT_EQ(StringText(kept[0]), "nValue42");
    arena->Orphan();  // the owner goes first: the blocks keep the arena
    kept[0] += "!";
    EXPECT_EQ(StringText(kept[0]), "nValue42!");
    kept.RemoveAll(true);  // the last block frees the arena (the fixture counts it)
}

// Bytes given by count go into the arena as SetData would set them: exactly
// those bytes and a terminator; nothing for no bytes; the heap when the arena
// is missing or does not serve the size.
TEST_F(StringTest, AssignInArenaOfCountedBytesSetsThemAsSetDataDoes) {
    MemoryArena* arena = MemoryArena::Create();
    ASSERT_NE(arena, nullptr);
    const std::string large(5000, 'x');
    // The table gives no expected text. It comes from running SetData on the same bytes, so the
    // two functions cannot drift apart unnoticed; only the place of the block is stated here.
    const struct {
        const char* what;
        uint32_t count;
        const char* data;
        bool useArena;
        bool inArena;
    } cases[] = {
        {"a name", 8, "nValue42 and more", true, true},
        {"embedded zero", 5, "ab\0cd", true, true},
        {"a zero first", 2, "\0x", true, true},
        {"no bytes", 0, "abc", true, false},
        {"null data", 3, nullptr, true, false},
        {"no arena", 8, "nValue42", false, false},
        {"larger than an arena block", uint32_t(large.size()), large.c_str(), true, false},
    };
    Array<String, kMemTagStrings> kept;
    for (const auto& c : cases) {
        // Both strings start from the same text, so "no bytes" and "null data" show that the old
        // text is cleared and not kept.
        String s("previous text"), expected("previous text");
        s.AssignInArena(c.useArena ? arena : nullptr, c.count, c.data);
        expected.SetData(c.count, c.data);
        EXPECT_EQ(s.GetLength(), expected.GetLength()) << c.what;
        EXPECT_EQ(StringText(s), StringText(expected)) << c.what;
        EXPECT_EQ(arena->Owns(s.GetLength() ? s.GetBuffer() : nullptr), c.inArena) << c.what;
        kept.Add(static_cast<String&&>(s));
    }
    // Only the first three cases get arena blocks. The remaining four hold either nothing or a
    // heap block.
    EXPECT_EQ(arena->GetLiveCount(), 3u);
    // The source may be the string's own arena text.
    kept[0].AssignInArena(arena, 6, kept[0].GetBuffer() + 1);
    EXPECT_EQ(StringText(kept[0]), "Value4");
    arena->Orphan();
    kept.RemoveAll(true);  // the last block frees the arena (the fixture counts it)
}

TEST_F(StringTest, SurvivesRawByteRelocation) {
    // Array depends on this trait. If String ever held a pointer into itself, a raw copy would
    // still point at the old place, and the trait would have to go.
    static_assert(kIsRelocatable<String>, "containers move strings as raw bytes");
    // Containers move elements with memcpy and never run the old destructor.
    alignas(String) unsigned char first[sizeof(String)];
    // Raw storage aligned for String. The compiler runs no constructor or destructor on it, so the
    // test decides exactly when the one object begins and ends.
    alignas(String) unsigned char second[sizeof(String)];
    String* s = new (first) String("relocated");
    *s += " text";
    std::memcpy(second, first, sizeof(String));
    // Overwrites the old place, so that anything still reading through it finds garbage and fails
    // instead of working by luck.
    std::memset(first, 0xAB, sizeof first);
    String* moved = reinterpret_cast<String*>(second);
    EXPECT_EQ(StringText(*moved), "relocated text");
    *moved += "!";
    EXPECT_EQ(StringText(*moved), "relocated text!");
    // Exactly one destructor call, at the new place. Without it the block would leak and the
    // fixture would fail; a call on the old place would work on the 0xAB bytes.
    moved->~String();
}

TEST_F(StringTest, LivesInAnArray) {
    // Growth, insertion and removal move the strings as raw bytes.
    Array<String, kMemTagStrings> names;
    // Enough elements to make the array grow, each owning a heap block that a wrong move would
    // lose or free twice.
    for (int32_t i = 0; i < 100; ++i) names.Add(String(i));
    ASSERT_TRUE(names.InsertAt(0, String("first")));
    // After the insertion at 0, the number n stands at index n + 1. Indexes 50 to 59 hold "49" to
    // "58", so once they are gone index 50 holds "59".
    names.RemoveAt(50, 10);
    EXPECT_EQ(StringText(names[0]), "first");
    EXPECT_EQ(StringText(names[1]), "0");
    EXPECT_EQ(StringText(names[50]), "59");
    EXPECT_EQ(StringText(names[names.GetCount() - 1]), "99");
}

TEST_F(StringTest, Format) {
    String s;
    s.Format("%s=%i", "x", 42);
    EXPECT_EQ(StringText(s), "x=42");
    s.Format("[%s]", s.GetBuffer());  // its own text as an argument
    EXPECT_EQ(StringText(s), "[x=42]");
    // A format that yields no characters gives length 0, not the form with only a terminator.
    s.Format("%s", "");
    EXPECT_EQ(s.GetLength(), 0u);
    s = "kept";
    s.Format(nullptr);
    EXPECT_EQ(s.GetLength(), 0u);

    // Longer results are cut to the area, never written past it.
    const std::string big(5000, 'q');
    s.Format("%s%s", big.c_str(), "tail");
    // One byte of the area goes to the terminator. The check assumes kFormatSize is at most 5001:
    // the cut then falls within the run of q and nothing of "tail" is left. With a larger area the
    // expected text below would be too short.
    EXPECT_EQ(s.GetCharCount(), String::kFormatSize - 1);
    EXPECT_EQ(StringText(s), big.substr(0, String::kFormatSize - 1));
}

// ---- Appending and editing ----

TEST_F(StringTest, Append) {
    // Each row runs through +=, AddData and operator+, with the operand given as plain text and as
    // a String. They must agree, so a change to one of these paths has to be made in the others
    // too.
    struct Case {
        const char* start;
        const char* appended;
        const char* result;
    } cases[] = {
        {"", "", ""}, {"", "ab", "ab"}, {"ab", "", "ab"}, {"ab", nullptr, "ab"}, {"ab", "cd", "abcd"},
    };
    for (const Case& c : cases) {
        String viaText(c.start), viaString(c.start), viaAddData(c.start);
        viaText += c.appended;
        viaString += String(c.appended);
        viaAddData.AddData(c.appended);
        for (const String* s : {&viaText, &viaString, &viaAddData}) {
            EXPECT_EQ(StringText(*s), c.result);
            // Appending nothing to an empty string must not create a block for a terminator: the
            // length stays 0, not 1.
            EXPECT_EQ(s->GetLength(), c.result[0] ? strlen(c.result) + 1 : 0u);
        }
        EXPECT_EQ(StringText(String(c.start) + c.appended), c.result);
        EXPECT_EQ(StringText(String(c.start) + String(c.appended)), c.result);
    }

    // The length is 1 before the append and 2 after it. The new character takes the place of the
    // old terminator; appending behind it would leave a zero byte in front of the z.
    String t = EmptyWithTerminator();
    t += "z";
    EXPECT_EQ(StringText(t), "z");
    EXPECT_EQ(t.GetLength(), 2u);

    String self("ab");
    // The source is the string's own block, which may be replaced as the string grows. Both its
    // address and its length must be those from before the append.
    self += self;
    EXPECT_EQ(StringText(self), "abab");
    self.AddData(2, self.GetBuffer() + 1);
    EXPECT_EQ(StringText(self), "ababba");

    String chars;
    chars += 'a';
    EXPECT_EQ(chars.GetLength(), 2u);
    chars += '\0';  // a zero byte is appended like any other
    chars += 'b';
    EXPECT_EQ(StringText(chars), std::string("a\0b", 3));
}

// AddData appends and SetData replaces: both with exactly `count` bytes.
TEST_F(StringTest, AddDataAndSetDataCopyExactlyCountBytes) {
    // The zero at index 1 makes a routine that stops at a terminator come out short, and bytes + 1
    // gives a source whose first byte is zero.
    const char bytes[] = {'x', 0, 'y', 'z'};
    // The two functions differ in what they do with nothing: for a count of 0 or null data,
    // AddData leaves the text alone while SetData clears it. They also differ on a first byte of
    // zero, which makes AddData append nothing but is stored by SetData.
    struct Case {
        bool set;  // SetData, else AddData
        const char* start;
        uint32_t count;
        const char* data;
        std::string result;
    } cases[] = {
        {false, "", 4, bytes, std::string(bytes, 4)},
        {false, "a", 2, bytes, std::string("ax\0", 3)},
        {false, "a", 0, bytes, "a"},
        {false, "a", 3, nullptr, "a"},
        {false, "a", 3, bytes + 1, "a"},  // first byte zero: nothing
        {true, "", 4, bytes, std::string(bytes, 4)},
        {true, "abcd", 4, bytes, std::string(bytes, 4)},  // same length: the block is kept
        {true, "abcdefgh", 2, bytes + 2, "yz"},
        {true, "a", 0, bytes, ""},
        {true, "a", 3, nullptr, ""},
        {true, "a", 1, bytes + 1, std::string(1, '\0')},  // a zero first byte is still a byte
    };
    for (const Case& c : cases) {
        String s(c.start);
        if (c.set)
            s.SetData(c.count, c.data);
        else
            s.AddData(c.count, c.data);
        EXPECT_EQ(StringText(s), c.result) << c.set << " " << c.start << " " << c.count;
        EXPECT_EQ(s.GetLength(), c.result.empty() ? 0u : c.result.size() + 1);
    }
    // SetData's source may lie in the string's own block.
    String own("hello");
    // Takes the last three characters of "hello". The length changes, so the old block is replaced
    // while it is still the source.
    own.SetData(3, own.GetBuffer() + 2);
    EXPECT_EQ(StringText(own), "llo");
}

// A text replaced by one as long is copied in place, by pieces whose sizes
// change at 4, 8, 16 and 32 bytes: every length around those edges must land
// whole, zero bytes included, in the same block, from another text or from
// the string's own.
TEST_F(StringTest, SetDataOfTheSameLengthKeepsTheBlockAndEveryByte) {
    // Holds each edge together with its neighbours, such as 15, 16 and 17, because a wrong choice
    // of piece size shows just below or just above the edge.
    for (uint32_t count : {1u, 2u, 3u, 4u, 5u, 7u, 8u, 9u, 15u, 16u, 17u, 24u, 31u, 32u, 33u, 64u}) {
        std::string bytes;
        // The zero byte sits in the middle, at index count / 2: for 5 bytes the content is A, B,
        // zero, D, E. With a count of 1 the zero is the whole content.
        for (uint32_t i = 0; i < count; ++i) bytes += char(i == count / 2 ? 0 : 'A' + i % 26);
        // Filled with dots, which do not occur in the new bytes, so any position the copy skips
        // stays visible.
        String s(std::string(count, '.').c_str());
        const char* block = s.GetBuffer();
        s.SetData(count, bytes.data());
        EXPECT_EQ(StringText(s), bytes) << count;
        EXPECT_EQ(s.GetLength(), count + 1) << count;
        EXPECT_EQ(s.GetBuffer(), block) << count;
        EXPECT_EQ(s.GetBuffer()[count], '\0') << count;
        // Source and target coincide completely here, and each piece of the copy must leave the
        // bytes as they were.
        s.SetData(count, s.GetBuffer());
        EXPECT_EQ(StringText(s), bytes) << count << " from its own block";
    }
}

TEST_F(StringTest, InsertData) {
    // A position past the end means the end, so 4 and kHuge both append to the three characters of
    // "ace". Nothing is rejected and no gap is filled.
    struct Case {
        const char* start;
        const char* inserted;
        uint32_t position;
        const char* result;
    } cases[] = {
        {"ace", "b", 1, "abce"},   {"ace", "XY", 0, "XYace"}, {"ace", "XY", 3, "aceXY"},
        {"ace", "XY", 4, "aceXY"}, {"ace", "XY", kHuge, "aceXY"}, {"ace", "", 1, "ace"},
        {"", "new", 99, "new"},
    };
    for (const Case& c : cases) {
        String s(c.start);
        s.InsertData(String(c.inserted), c.position);
        EXPECT_EQ(StringText(s), c.result) << c.start << " + " << c.inserted << " @" << c.position;
    }
    String self("ab");
    // The string is both source and target. Inserting "ab" at 1 gives a + ab + b; the tail must
    // not be moved over source bytes that are still to be read.
    self.InsertData(self, 1);
    EXPECT_EQ(StringText(self), "aabb");
}

TEST_F(StringTest, RemoveData) {
    // The count is limited to what follows the position. For position 4 and kHuge in six
    // characters, that is 6 - 4 = 2 removed, whereas the sum of the two would wrap to 3. A
    // position at or past the end removes nothing.
    struct Case {
        const char* start;
        uint32_t position, count;
        const char* result;
    } cases[] = {
        {"abcdef", 1, 2, "adef"},  {"abcdef", 0, 6, ""},     {"abcdef", 4, 10, "abcd"},
        {"abcdef", 4, kHuge, "abcd"}, {"abcdef", 6, 1, "abcdef"}, {"abcdef", kHuge, kHuge, "abcdef"},
        {"abcdef", 2, 0, "abcdef"}, {"", 0, 5, ""},
    };
    for (const Case& c : cases) {
        String s(c.start);
        // RemoveData shortens the text within its block, which is why it still works when
        // allocation fails, as the failure test further down relies on.
        const char* block = s.GetBuffer();
        s.RemoveData(c.position, c.count);
        EXPECT_EQ(StringText(s), c.result) << c.start << " " << c.position << "/" << c.count;
        EXPECT_EQ(s.GetBuffer(), block);  // never reallocates
    }

    // Removing every character leaves the terminator-only form, empty for all.
    String s("abc");
    s.RemoveData(0, 3);
    EXPECT_EQ(s.GetLength(), 1u);
    EXPECT_TRUE(s.IsEmpty());
    EXPECT_TRUE(s == "");
    // A lone star matches any text except an empty one. Match refuses empty strings in both forms
    // before it looks at the pattern.
    EXPECT_FALSE(s.Match("*"));
    EXPECT_EQ(s.FindFirst("a"), -1);
    EXPECT_EQ(s.FindFirstOf("a"), -1);
}

TEST_F(StringTest, ReplaceAndReverse) {
    String s("a.b.c");
    s.Replace('.', '/');
    EXPECT_EQ(StringText(s), "a/b/c");
    s.Reverse();
    EXPECT_EQ(StringText(s), "c/b/a");
    // The shortest inputs: one character has no partner to swap with, and for no characters an
    // unsigned "last index" would wrap to a huge number.
    String one("x"), none;
    one.Reverse();
    none.Reverse();
    none.Replace('a', 'b');
    EXPECT_EQ(StringText(one), "x");
    EXPECT_EQ(none.GetLength(), 0u);

    // A text of 5000 characters, to show that reversing has no small fixed limit. The expected
    // value comes from the standard reverse iterators.
    std::string longText;
    for (int i = 0; i < 5000; ++i) longText += char('a' + i % 26);
    String big(longText.c_str());
    big.Reverse();
    EXPECT_EQ(StringText(big), std::string(longText.rbegin(), longText.rend()));
}

TEST_F(StringTest, Trim) {
    // The set is a list of single characters, not a prefix, and only the chosen side is trimmed.
    // An empty or null set trims nothing.
    struct Case {
        const char* start;
        const char* set;
        bool left;
        const char* result;
    } cases[] = {
        {"  a ", " \t", true, "a "},  {"  a ", " \t", false, "  a"}, {"   ", " ", true, ""},
        {"   ", " ", false, ""},     {"\ta\t", "\t", true, "a\t"},  {"abc", " ", true, "abc"},
        {"abc", "", true, "abc"},    {"abc", nullptr, false, "abc"}, {"xxa", "x", true, "a"},
    };
    for (const Case& c : cases) {
        String s(c.start);
        if (c.left)
            s.TrimLeft(c.set);
        else
            s.TrimRight(c.set);
        EXPECT_EQ(StringText(s), c.result) << "[" << c.start << "] left=" << c.left;
        // Trimming everything away gives the normal empty form with length 0, unlike RemoveData,
        // which leaves the terminator behind.
        EXPECT_EQ(s.GetLength(), c.result[0] ? strlen(c.result) + 1 : 0u);
        // A trimmed string sits in a block of exactly its length, so trimming may have to
        // allocate. The check is skipped for length 0, where there is no block whose capacity
        // could be read.
        if (s.GetLength()) {
            EXPECT_EQ(Memory::PrefixedCapacity(s.GetBuffer()), s.GetLength());
        }
    }
}

// ---- New strings ----

TEST_F(StringTest, MidAndLeftClampToTheText) {
    // Position and count are limited to the text: 4 with a count of 10 gives the two characters
    // that are left. A position at or past the end, or a count of 0, gives an empty string with
    // length 0.
    struct Case {
        uint32_t position, count;
        const char* result;
    } cases[] = {
        {0, 3, "abc"}, {2, 2, "cd"}, {4, 10, "ef"}, {4, kHuge, "ef"}, {6, 1, ""},
        {kHuge, 1, ""}, {kHuge, kHuge, ""}, {1, 0, ""},
    };
    const String s("abcdef");
    for (const Case& c : cases) {
        String part = s.Mid(c.position, c.count);
        EXPECT_EQ(StringText(part), c.result) << c.position << "/" << c.count;
        EXPECT_EQ(part.GetLength(), c.result[0] ? strlen(c.result) + 1 : 0u);
    }
    EXPECT_EQ(StringText(s.Left(2)), "ab");
    EXPECT_EQ(StringText(s.Left(kHuge)), "abcdef");
    EXPECT_EQ(String().Mid(0, 5).GetLength(), 0u);
}

TEST_F(StringTest, SlashSplitting) {
    // dropSlash decides whether the last slash stays in the result. emptyWithoutSlash matters only
    // when there is no slash: "abc" then becomes "" or stays whole. A backslash is an ordinary
    // character, so "a\\b" counts as having none.
    struct Case {
        const char* path;
        bool dropSlash, emptyWithoutSlash;
        const char* result;
    } trims[] = {
        {"a/b/c", true, false, "a/b"}, {"a/b/c", false, false, "a/b/"}, {"abc", true, true, ""},
        {"abc", true, false, "abc"},   {"/abc", true, false, ""},        {"/abc", false, false, "/"},
        {"a\\b", true, true, ""},
    };
    for (const Case& c : trims)
        EXPECT_EQ(StringText(String(c.path).TrimAfterLastSlash(c.dropSlash, c.emptyWithoutSlash)), c.result)
            << c.path;

    // Both outputs start with a marker text. Without a slash the call returns false and must not
    // write to either of them, so callers can set defaults beforehand.
    String folder("untouched"), name("untouched");
    EXPECT_FALSE(String("abc").SplitAfterLastSlash(folder, name, true));
    EXPECT_EQ(StringText(folder), "untouched");
    EXPECT_EQ(StringText(name), "untouched");
    EXPECT_TRUE(String("dir/").SplitAfterLastSlash(folder, name, true));
    EXPECT_EQ(StringText(folder), "dir");
    EXPECT_EQ(name.GetLength(), 0u);
    EXPECT_TRUE(String("dir/").SplitAfterLastSlash(folder, name, false));
    EXPECT_EQ(StringText(folder), "dir/");
    EXPECT_TRUE(String("a/b/file.txt").SplitAfterLastSlash(folder, name, true));
    EXPECT_EQ(StringText(folder), "a/b");
    EXPECT_EQ(StringText(name), "file.txt");

    // The outputs may be the string being split.
    String path("x/y/z");
    // The folder is written to the very string being split. The name "z" must be taken before
    // that, or it would be read from a text already cut to "x/y".
    EXPECT_TRUE(path.SplitAfterLastSlash(path, name, true));
    EXPECT_EQ(StringText(path), "x/y");
    EXPECT_EQ(StringText(name), "z");
}

// ---- Comparison ----

TEST_F(StringTest, Compare) {
    // The fast order compares lengths first, so "b" comes before "aa" there although it sorts
    // after it as text. It suits keys, not lists shown to people. The byte 0xE9 ranks above 'a' in
    // the sensitive and fast orders, as 233 against 97, but below it when case is ignored.
    struct Case {
        const char* a;
        const char* b;
        int sensitive, insensitive, fast;
    } cases[] = {
        {"abc", "abc", 0, 0, 0},      {"abc", "ABC", 1, 0, 1},      {"ab", "abc", -1, -1, -1},
        {"b", "aa", 1, 1, -1},        {"", "", 0, 0, 0},            {"", "a", -1, -1, -1},
        {"\xE9", "a", 1, -1, 1},      {"abd", "abc", 1, 1, 1},
    };
    for (const Case& c : cases) {
        String a(c.a), b(c.b);
        // The table fixes only the direction of a difference, so results are reduced to -1, 0 or 1
        // before they are compared.
        auto sign = [](int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); };
        EXPECT_EQ(sign(a.Compare(b, true)), c.sensitive) << c.a << " vs " << c.b;
        EXPECT_EQ(sign(a.Compare(b, false)), c.insensitive) << c.a << " vs " << c.b;
        EXPECT_EQ(sign(a.CompareFast(b)), c.fast) << c.a << " vs " << c.b;
        // Swapping the operands must flip the sign, and a result of 0 must agree with ==. Sorted
        // containers and lookups depend on both.
        EXPECT_EQ(sign(b.CompareFast(a)), -c.fast);
        EXPECT_EQ(a == b, c.fast == 0);
    }
    // The raw lengths differ between the two empty forms.
    EXPECT_EQ(EmptyWithTerminator().CompareFast(String()), 1);
    // Compare judges the text alone, so the two empty forms are equal for it, although CompareFast
    // tells them apart.
    EXPECT_EQ(EmptyWithTerminator().Compare(String(), true), 0);
    // Bytes after an embedded zero still count for the key order.
    String x, y;
    x.AddData(3, "a\0b");
    y.AddData(3, "a\0c");
    EXPECT_LT(x.CompareFast(y), 0);
}

TEST_F(StringTest, BeginsByAndEndsBy) {
    // An empty second text begins and ends any text, the empty one included, while a text longer
    // than the string never does. Case always matters.
    struct Case {
        const char* text;
        const char* other;
        bool begins, ends;
    } cases[] = {
        {"hello", "he", true, false}, {"hello", "lo", false, true}, {"hello", "hello", true, true},
        {"hello", "", true, true},    {"", "", true, true},         {"he", "hello", false, false},
        {"hello", "HE", false, false}, {"", "a", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(String(c.text).BeginsBy(String(c.other)), c.begins) << c.text << "/" << c.other;
        EXPECT_EQ(String(c.text).EndsBy(String(c.other)), c.ends) << c.text << "/" << c.other;
    }
    // Raw lengths first: the terminator-only form is longer than the normal empty.
    EXPECT_TRUE(EmptyWithTerminator().BeginsBy(String()));
    EXPECT_FALSE(String().BeginsBy(EmptyWithTerminator()));
    EXPECT_FALSE(String().EndsBy(EmptyWithTerminator()));
}

// ---- Search ----

TEST_F(StringTest, FindFirstAndLast) {
    // The window is [start, end), and a match must lie wholly inside it: with an end of 5, the
    // "bc" at 4 in "abcabc" would reach to 6 and is not found. wholeWord asks for no alphanumeric
    // neighbour, which rules out the "cat" in "concat" at 3 and leaves the one at 7. An empty or
    // null needle is never found.
    struct Case {
        const char* text;
        const char* needle;
        uint32_t start, end;
        bool caseSensitive, wholeWord;
        int32_t first, last;
    } cases[] = {
        {"concat cat", "cat", 0, kHuge, true, true, 7, 7},
        {"concat cat", "cat", 0, kHuge, true, false, 3, 7},
        {"abcabc", "bc", 0, kHuge, true, false, 1, 4},
        {"abcabc", "bc", 2, kHuge, true, false, 4, 4},
        {"abcabc", "bc", 0, 5, true, false, 1, 1},   // [0,5) holds only the first
        {"abcabc", "BC", 0, kHuge, true, false, -1, -1},
        {"abcabc", "BC", 0, kHuge, false, false, 1, 4},
        {"abcabc", "abc", 0, 100, true, false, 0, 3},  // an end past the text is the end
        {"abcabc", "abc", 4, 2, true, false, -1, -1},  // end before start
        {"abcabc", "abc", 6, kHuge, true, false, -1, -1},
        {"abcabc", "abc", kHuge, kHuge, true, false, -1, -1},
        {"abcabc", "abcabcabc", 0, kHuge, true, false, -1, -1},
        {"abcabc", "", 0, kHuge, true, false, -1, -1},
        {"abcabc", nullptr, 0, kHuge, true, false, -1, -1},
        {"", "a", 0, kHuge, true, false, -1, -1},
        {"xcat", "cat", 1, kHuge, true, true, -1, -1},  // the byte before start still counts
        {"cat_x", "cat", 0, kHuge, true, true, 0, 0},   // "_" is not alphanumeric
        {"cats", "cat", 0, 3, true, true, 0, 0},        // right side untested at the window end
        {"cats", "cat", 0, 4, true, true, -1, -1},
    };
    for (const Case& c : cases) {
        String s(c.text);
        EXPECT_EQ(s.FindFirst(c.needle, c.start, c.end, c.caseSensitive, c.wholeWord), c.first)
            << c.text << " / " << (c.needle ? c.needle : "(null)") << " " << c.start << ".." << c.end;
        EXPECT_EQ(s.FindLast(c.needle, c.start, c.end, c.caseSensitive, c.wholeWord), c.last)
            << c.text << " / " << (c.needle ? c.needle : "(null)") << " " << c.start << ".." << c.end;
    }
}

TEST_F(StringTest, FindFirstOfAndLastOf) {
    // The two searches treat the end differently: FindFirstOf stops before it, FindLastOf starts
    // on it. For "a" in "abcabc" with the window 0 to 3 they give 0 and 3, and with 3 to 3 they
    // give -1 and 3. Callers cannot pass the same end to both and expect the same window.
    struct Case {
        const char* text;
        const char* set;
        uint32_t start, end;
        bool caseSensitive;
        int32_t first, last;
    } cases[] = {
        {"abcabc", "c", 0, 3, true, 2, 2},
        {"abcabc", "a", 0, 3, true, 0, 3},  // FindLastOf tests the end itself
        {"abcabc", "ca", 0, kHuge, true, 0, 5},
        {"abcabc", "C", 0, kHuge, true, -1, -1},
        {"abcabc", "C", 0, kHuge, false, 2, 5},
        {"abcabc", "a", 1, kHuge, true, 3, 3},
        {"abcabc", "a", 3, 3, true, -1, 3},
        {"abcabc", "b", 0, 1000, true, 1, 4},
        {"abcabc", "b", 5, 2, true, -1, -1},
        {"abcabc", "b", kHuge, kHuge, true, -1, -1},
        {"abcabc", "", 0, kHuge, true, -1, -1},
        {"abcabc", nullptr, 0, kHuge, true, -1, -1},
        {"", "a", 0, kHuge, true, -1, -1},
    };
    for (const Case& c : cases) {
        String s(c.text);
        EXPECT_EQ(s.FindFirstOf(c.set, c.start, c.end, c.caseSensitive), c.first)
            << c.text << " / " << (c.set ? c.set : "(null)") << " " << c.start << ".." << c.end;
        EXPECT_EQ(s.FindLastOf(c.set, c.start, c.end, c.caseSensitive), c.last)
            << c.text << " / " << (c.set ? c.set : "(null)") << " " << c.start << ".." << c.end;
    }
}

TEST_F(StringTest, Match) {
    // The pattern must cover the text from start to its end. Only the star is special; "?" stands
    // for itself. A star may have to try again: in "abcbc" against "*bc" the "bc" at 1 leaves text
    // over, so the star stretches until the one at 3 fits.
    struct Case {
        const char* text;
        const char* pattern;
        uint32_t start;
        bool caseSensitive, result;
    } cases[] = {
        {"", "*", 0, true, false},
        {"abc", "a*c", 0, true, true},
        {"abcd", "a*c", 0, true, false},
        {"file.TXT", "*.txt", 0, false, true},
        {"file.TXT", "*.txt", 0, true, false},
        {"a?c", "a?c", 0, true, true},
        {"abc", "a?c", 0, true, false},
        {"abc", "*", 0, true, true},
        {"abc", "**", 0, true, true},
        {"abc", "abc*", 0, true, true},
        {"abc", "ab", 0, true, false},
        {"abc", "abcd", 0, true, false},
        {"abc", "", 0, true, false},
        {"abc", nullptr, 0, true, false},
        {"abcbc", "*bc", 0, true, true},
        {"abcbd", "a*b*d", 0, true, true},
        {"mississippi", "m*iss*ppi", 0, true, true},
        {"abc", "bc", 1, true, true},
        {"abc", "*", 3, true, true},   // text used up: only stars match
        {"abc", "a", 3, true, false},
        {"abc", "*", kHuge, true, true},  // a start past the end is the end
        {"abc", "c", kHuge, true, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(String(c.text).Match(c.pattern, c.start, c.caseSensitive), c.result)
            << c.text << " ~ " << (c.pattern ? c.pattern : "(null)") << " @" << c.start;
}

TEST_F(StringTest, MatchHostilePatternsStayCheap) {
    // A script may hand over any pattern: no deep recursion, no exponential time.
    std::string text(20000, 'a');
    // 20000 stars in a row: a matcher that calls itself once for each star would go 20000 calls
    // deep and could exhaust the stack.
    std::string stars;
    for (int i = 0; i < 20000; ++i) stars += "*a";
    String s(text.c_str());
    EXPECT_TRUE(s.Match(stars.c_str()));
    std::string failing;
    // No b occurs in the text, so the match must fail. Trying each way to spread 30 stars over
    // 20000 characters would practically never finish, whereas going back only to the latest star
    // needs at most about 20000 * 61 steps.
    for (int i = 0; i < 30; ++i) failing += "*a";
    failing += "b";
    EXPECT_FALSE(s.Match(failing.c_str()));
}

// ---- Parsing ----

TEST_F(StringTest, IsIntAndIsUint) {
    // Values are held unsigned, so a negative number appears wrapped: -12 is 0xFFFFFFF4 and
    // -4294967295 is 1. Magnitudes above 32 bits clamp to 0xFFFFFFFF, whatever the sign.
    // Hexadecimal needs upper case digits, at least one of them, and no minus. A lone "-" passes
    // IsInt with the value 0, so a true result does not prove that a digit was present.
    struct Case {
        const char* text;
        bool isInt;
        uint32_t intValue;
        bool isUint;
        uint32_t uintValue;
    } cases[] = {
        {"123", true, 123, true, 123},
        {"-12", true, 0xFFFFFFF4u, false, 0},
        {"+1", false, 0, false, 0},
        {" 1", false, 0, false, 0},
        {"1a", false, 0, false, 0},
        {"", false, 0, false, 0},
        {"0x1F", true, 31, true, 31},
        {"0x1f", false, 0, false, 0},
        {"0x", false, 0, false, 0},
        {"-", true, 0, false, 0},
        {"-1", true, 0xFFFFFFFFu, false, 0},
        {"4294967295", true, 4294967295u, true, 4294967295u},
        {"4294967296", true, 0xFFFFFFFFu, true, 0xFFFFFFFFu},  // clamped like strtoul
        {"99999999999999999999999", true, 0xFFFFFFFFu, true, 0xFFFFFFFFu},
        {"-4294967295", true, 1, false, 0},
        {"-4294967296", true, 0xFFFFFFFFu, false, 0},
        {"0xFFFFFFFFF", true, 0xFFFFFFFFu, true, 0xFFFFFFFFu},
        {"-0x10", false, 0, false, 0},
    };
    for (const Case& c : cases) {
        String s(c.text);
        // The value is compared only after a successful call, so what a rejected text leaves in it
        // is not fixed by this test.
        uint32_t value = 0xABABABAB;
        EXPECT_EQ(s.IsInt(&value), c.isInt) << c.text;
        if (c.isInt) {
            EXPECT_EQ(value, c.intValue) << c.text;
        }
        EXPECT_EQ(s.IsInt(nullptr), c.isInt);
        // Reset, so that a number left by IsInt cannot pass for a result of IsUint.
        value = 0xABABABAB;
        EXPECT_EQ(s.IsUint(&value), c.isUint) << c.text;
        if (c.isUint) {
            EXPECT_EQ(value, c.uintValue) << c.text;
        }
    }
    EXPECT_FALSE(EmptyWithTerminator().IsInt(nullptr));
}

TEST_F(StringTest, IsFloat) {
    // The parser is looser than strtof, and these results are fixed as they are. "1.2.3" gives 1 +
    // 0.2 + 0.3 = 1.5, a minus after a zero still sets the sign, as in "0-3", and "1e2e" ends with
    // an exponent of 20. "0e99999" must be 0: multiplying zero by an infinite power of ten would
    // give NaN.
    struct Case {
        const char* text;
        bool result;
        float value;
    } cases[] = {
        {"1.5", true, 1.5f},     {"-2.5e2", true, -250.0f}, {"1e-3", true, 0.001f},
        {"5-3", false, 0},       {"0-3", true, -3.0f},      {"1.2.3", true, 1.5f},
        {".", true, 0.0f},       {"", false, 0},            {"abc", false, 0},
        {"+7", true, 7.0f},      {"12", true, 12.0f},       {"1e2e", true, 1e20f},
        {"1 ", false, 0},        {"0e99999", true, 0.0f},  {".0e400", true, 0.0f},
    };
    for (const Case& c : cases) {
        float value = -99.0f;
        EXPECT_EQ(String(c.text).IsFloat(&value), c.result) << c.text;
        if (c.result) {
            EXPECT_FLOAT_EQ(value, c.value) << c.text;
        }
    }
    float value = 1.0f;
    // A lone minus gives negative zero. Since -0.0f == 0.0f is true, only signbit can show that
    // the sign was kept.
    EXPECT_TRUE(String("-").IsFloat(&value));
    EXPECT_TRUE(value == 0.0f && std::signbit(value));
    // Huge exponents saturate instead of overflowing the integer.
    EXPECT_TRUE(String("1e99999999999999999999").IsFloat(&value));
    EXPECT_TRUE(std::isinf(value));
    EXPECT_TRUE(String("1e-99999999999999999999").IsFloat(&value));
    EXPECT_EQ(value, 0.0f);

    // With a null pointer IsFloat answers a different question: whether the text is made of
    // characters a number may contain. "1-2" passes here, although "5-3" is rejected when a value
    // is asked for.
    struct CharsetCase {
        const char* text;
        bool result;
    } charset[] = {{"1-2", true}, {"abc", false}, {"e+E-.", true}, {"", false}};
    for (const CharsetCase& c : charset) EXPECT_EQ(String(c.text).IsFloat(nullptr), c.result) << c.text;
}

TEST_F(StringTest, IsBoolean) {
    struct Case {
        const char* text;
        bool result, value;
    } cases[] = {{"True", false, false}, {"true", true, true}, {"false", true, false},
                 {"1", false, false},    {"", false, false},   {"truex", false, false}};
    for (const Case& c : cases) {
        // Starts as the opposite of the expected value, so a successful call must really write it,
        // and a rejected text must leave it as it was.
        bool value = !c.value;
        const bool untouched = value;
        EXPECT_EQ(String(c.text).IsBoolean(&value), c.result) << c.text;
        EXPECT_EQ(value, c.result ? c.value : untouched) << c.text;
    }
    EXPECT_TRUE(String("true").IsBoolean(nullptr));
}

// ---- Failure and hostile input ----

TEST_F(StringTest, FailedAllocationLeavesTheStringAlone) {
    // Edits that need a new block keep the old text when they cannot get one. Assigning another
    // length and Format end up empty instead, so the old text is lost there. Assigning the same
    // length and RemoveData succeed, because they work in the present block.
    struct Case {
        const char* name;
        std::function<void(String&)> edit;
        const char* result;  // the text after the failed edit
    } cases[] = {
        {"+= text", [](String& s) { s += "more"; }, "base"},
        {"+= string", [](String& s) { s += String("more"); }, "base"},
        {"+= char", [](String& s) { s += 'x'; }, "base"},
        {"AddData", [](String& s) { s.AddData(2, "xy"); }, "base"},
        {"InsertData", [](String& s) { s.InsertData(String("xy"), 1); }, "base"},
        {"TrimLeft", [](String& s) { s.TrimLeft("b"); }, "base"},
        {"TrimRight", [](String& s) { s.TrimRight("e"); }, "base"},
        {"self append", [](String& s) { s += s; }, "base"},
        {"assign same length", [](String& s) { s = "abcd"; }, "abcd"},
        {"assign other length", [](String& s) { s = "other"; }, ""},
        {"Format", [](String& s) { s.Format("%d", 12345); }, ""},
        {"RemoveData", [](String& s) { s.RemoveData(0, 1); }, "ase"},
    };
    for (const Case& c : cases) {
        // The operands are built first; then every allocation fails.
        String s("base");
        // Zero allows no further allocation, a positive number lets that many succeed first, and
        // -1 turns the failures off.
        Memory::SetFailAfter(0);
        c.edit(s);
        // Turned off in each round, as otherwise the "base" of the next case could not be built.
        Memory::SetFailAfter(-1);
        EXPECT_EQ(StringText(s), c.result) << c.name;
        EXPECT_EQ(s.GetLength(), c.result[0] ? strlen(c.result) + 1 : 0u) << c.name;
    }

    Memory::SetFailAfter(0);
    // A constructor has no return value to report failure, so it must leave a valid empty string
    // with length 0 that can be read and destroyed as usual.
    String a("text"), b(7u, 10), c(-7), d(1.5f);
    const String base("x");  // fails too: empty
    String sum = base + "y";
    String part = String().Mid(0, 1);
    Memory::SetFailAfter(-1);
    for (const String* s : {&a, &b, &c, &d, &sum, &part}) EXPECT_EQ(s->GetLength(), 0u);
    EXPECT_EQ(base.GetLength(), 0u);

    // Operators that build a new string keep what they could build.
    String whole("left");
    // joined ends up as "left" with no sign of an error. Callers that must know whether the append
    // worked have to compare the lengths.
    Memory::SetFailAfter(1);  // the copy succeeds, the append fails
    String joined = whole + "right";
    Memory::SetFailAfter(-1);
    EXPECT_EQ(StringText(joined), "left");
}

TEST_F(StringTest, HostilePositionsAndCounts) {
    // Script arguments arrive unchecked: every operation stays inside the text.
    const uint32_t values[] = {0, 1, 5, 6, 7, 100, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFEu, kHuge};
    // Six characters, so the values 5, 6 and 7 lie just before, at and just after the end. The
    // larger ones cover the change of sign at 0x80000000 and sums that wrap. The two loops try all
    // 100 pairs.
    const String base("abcdef");
    for (uint32_t a : values) {
        for (uint32_t b : values) {
            String s(base);
            s.RemoveData(a, b);
            EXPECT_LE(s.GetCharCount(), 6u);
            // Restores the full text, because RemoveData may have shortened it and the next check
            // counts from six characters.
            s = base;
            s.InsertData(String("XY"), a);
            // Holds for each position, since one past the end appends: 6 + 2 = 8 characters.
            EXPECT_EQ(s.GetCharCount(), 8u);
            EXPECT_LE(base.Mid(a, b).GetCharCount(), 6u);
            EXPECT_LE(base.Left(a).GetCharCount(), 6u);
            // Only the lower limit is checked from here on; exact answers are left to the tables
            // above. What matters is that each call returns for any pair, even with the end before
            // the start.
            EXPECT_GE(base.FindFirst("c", a, b), -1);
            EXPECT_GE(base.FindLast("c", a, b, false, true), -1);
            EXPECT_GE(base.FindFirstOf("cf", a, b), -1);
            EXPECT_GE(base.FindLastOf("cf", a, b, false), -1);
            // The result is ignored because it depends on the start: "*f" fits as long as the
            // final f is still ahead, and fails from 6 on.
            base.Match("*f", a);
        }
    }
}

// Format and the number constructors share no scratch area: threads may use
// them at the same time.
TEST(StringThreaded, FormatAndNumbersFromSeveralThreads) {
    // The threads only count mismatches, and the one assertion runs on the main thread once they
    // have finished.
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // t is captured by value because the loop variable changes while the thread runs. wrong is
        // captured by reference, which holds because the threads are joined before it goes out of
        // scope.
        threads.emplace_back([t, &wrong] {
            char expected[64];
            for (int i = 0; i < 2000; ++i) {
                // The ranges of the threads do not overlap: thread 0 uses 0 to 1999, thread 1 uses
                // 100000 to 101999. Text that leaked in from another thread would therefore differ
                // from the expected one.
                const int32_t value = t * 100000 + i;
                String s;
                s.Format("%d-%d", t, i);
                snprintf(expected, sizeof expected, "%d-%d", t, i);
                String number(value);
                String hex(uint32_t(value), 16);
                String reversed(expected);
                // Reverse returns the string itself, so the calls can be chained, and two
                // reversals must give back the original text.
                reversed.Reverse().Reverse();
                if (!(s == expected) || !(number == std::to_string(value).c_str()) ||
                    !(reversed == expected))
                    ++wrong;
                // The buffer is reused for the hexadecimal text, so this must come after the
                // comparisons above that still need the decimal one.
                snprintf(expected, sizeof expected, "%x", unsigned(value));
                if (!(hex == expected)) ++wrong;
            }
        });
    }
    // Joined before the counter is read, so that it is final, and before the vector is destroyed,
    // since destroying a thread that was not joined ends the program.
    for (std::thread& th : threads) th.join();
    EXPECT_EQ(wrong.load(), 0);
}
