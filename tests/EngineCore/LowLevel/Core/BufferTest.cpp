/*
 * Checks a growable byte buffer: how its storage grows and shrinks, edits in the middle,
 * searching, keyed XOR, and reading and writing files. Most tests fill a buffer from text, act on
 * it, and compare the counted bytes as text again. The allocation failure setting and the warning
 * callback are shared by the whole process, so a test that changes them has to put them back
 * before it ends. The file tests each work in a temporary folder of their own.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"

using namespace Tarvex::EngineCore;

namespace {

// Returns a copy, so it keeps the old bytes when the buffer is changed later.
std::vector<uint8_t> BufferBytes(const Buffer& b) {
    return std::vector<uint8_t>(b.GetData(), b.GetData() + b.GetSize());
}

// Emptying the buffer first makes AddData start at byte 0, so the text replaces what was there. A
// failed assert leaves only this helper, not the test that called it.
void Fill(Buffer& b, const std::string& text) {
    b.SetDataSize(0);
    ASSERT_TRUE(b.AddData(uint32_t(text.size()), text.data()));
}

// The length is passed along because the bytes need not end in a zero and may hold zeros of their
// own, as the gap left by WriteDataAt does.
std::string Text(const Buffer& b) {
    return std::string(reinterpret_cast<const char*>(b.GetData()), b.GetSize());
}

// Each test gets a new fixture object and so a new folder, which keeps files of the same name in
// different tests apart.
class BufferFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // This has to be a writable array: mkdtemp puts the name it made in place of the X's.
        char pattern[] = "/tmp/tvx-buffer-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override { std::system(("rm -rf '" + dir + "'").c_str()); }
    // The file is closed before the path is returned, so its bytes are written out by the time a
    // test opens it.
    std::string Write(const std::string& name, const std::string& content) {
        const std::string path = dir + "/" + name;
        FILE* f = std::fopen(path.c_str(), "wb");
        std::fwrite(content.data(), 1, content.size(), f);
        std::fclose(f);
        return path;
    }
    std::string dir;
};

}  // namespace

TEST(Buffer, GrowsToExactlyTheSizeNeeded) {
    // Counted before the inner block opens, so that the check after it also covers the buffer's
    // destructor.
    const int64_t before = Memory::GetAllocCount();
    {
        Buffer b;
        EXPECT_TRUE(b.AddData(0, nullptr));
        EXPECT_EQ(b.GetCapacity(), 0u);
        EXPECT_EQ(b.GetData(), nullptr);
        EXPECT_EQ(Memory::GetAllocCount(), before);
        // Three separate adds of one byte end at a capacity of 3, so nothing is rounded up or
        // doubled.
        for (int i = 0; i < 3; ++i) ASSERT_TRUE(b.AddData(1, "x"));
        EXPECT_EQ(b.GetCapacity(), 3u);
        EXPECT_EQ(b.GetSize(), 3u);
        ASSERT_TRUE(b.Reserve(10));
        EXPECT_EQ(b.GetCapacity(), 10u);
        ASSERT_TRUE(b.Reserve(5));  // never shrinks
        EXPECT_EQ(b.GetCapacity(), 10u);
        ASSERT_TRUE(b.FreeExtra());
        EXPECT_EQ(b.GetCapacity(), 3u);
        EXPECT_EQ(Text(b), "xxx");
    }
    EXPECT_EQ(Memory::GetAllocCount(), before);
}

TEST(Buffer, ReallocCutsOrFrees) {
    Buffer b;
    Fill(b, "abcdef");
    // Reallocating below the size drops the bytes that no longer fit, and the size goes down with
    // the capacity.
    ASSERT_TRUE(b.Realloc(4));
    EXPECT_EQ(Text(b), "abcd");
    EXPECT_EQ(b.GetCapacity(), 4u);
    b.SetDataSize(0);
    // With no bytes counted, freeing the extra room gives back the whole block, and the data
    // pointer becomes null.
    ASSERT_TRUE(b.FreeExtra());
    EXPECT_EQ(b.GetCapacity(), 0u);
    EXPECT_EQ(b.GetData(), nullptr);
}

TEST(Buffer, FailedGrowthLogsAndLeavesTheBufferAsItWas) {
    // Being static, the string can be used in the callback without a capture.
    static std::string lastWarning;
    Log::SetWarningCallback([](int32_t, const char* text) { lastWarning = text; });
    Buffer b;
    Fill(b, "abc");
    const uint8_t* data = b.GetData();
    // From here allocations fail until the setting goes back to -1. Each call below needs more
    // than the 3 bytes held, so each has to ask for memory: the write, for example, needs 2 + 4 =
    // 6.
    Memory::SetFailAfter(0);
    EXPECT_FALSE(b.AddData(5, "12345"));
    EXPECT_FALSE(b.WriteDataAt(4, "wxyz", 2));
    EXPECT_FALSE(b.InsertDataAt(2, "zz", 1));
    EXPECT_FALSE(b.Realloc(100));
    Memory::SetFailAfter(-1);
    Log::SetWarningCallback(nullptr);
    // Each failure replaces the text, so what is left comes from the last call, the one asking for
    // 100 bytes.
    EXPECT_EQ(lastWarning, "Not enough memory to allocate buffer (100 bytes requested)");
    EXPECT_EQ(Text(b), "abc");
    // An unchanged pointer shows that the old block is given up only once a new one has been
    // obtained.
    EXPECT_EQ(b.GetData(), data);
    EXPECT_EQ(b.GetCapacity(), 3u);
}

// The zero byte lies past the counted bytes; the storage grows by that byte
// only when it has no room, and a growth that fails changes nothing and logs
// nothing (the caller has its own way out).
TEST(Buffer, TerminateTextEndsTheBytesInPlace) {
    static int warnings = 0;
    Log::SetWarningCallback([](int32_t, const char*) { ++warnings; });
    struct Case {
        const char* name;
        std::string text;
        uint32_t reserve;  // capacity before, at least the text's size
    } cases[] = {{"no storage", "", 0}, {"full", "abc", 3}, {"room left", "abc", 8}};
    const int64_t count = Memory::GetAllocCount(), bytes = Memory::GetAllocSize();
    for (const Case& c : cases) {
        // Each case runs with memory available and with memory short; only a full buffer may
        // behave differently.
        for (const bool memoryShort : {false, true}) {
            Buffer b;
            if (!c.text.empty()) Fill(b, c.text);
            ASSERT_TRUE(b.Reserve(c.reserve));
            const uint8_t* data = b.GetData();
            const uint32_t capacity = b.GetCapacity();
            // A buffer is full when its capacity equals the text's size, which includes the one
            // with no storage, where both are 0.
            const bool grows = capacity == c.text.size();
            Memory::SetFailAfter(memoryShort ? 0 : -1);
            const bool ended = b.TerminateText();
            Memory::SetFailAfter(-1);
            // Failure needs both: no room for the zero byte and no memory to make room. With 3
            // bytes in a capacity of 8 the call succeeds even when memory is short.
            EXPECT_EQ(ended, !(memoryShort && grows)) << c.name << (memoryShort ? ", memory short" : "");
            EXPECT_EQ(Text(b), c.text) << c.name;
            if (ended) {
                EXPECT_EQ(b.GetCapacity(), grows ? capacity + 1 : capacity) << c.name;
                EXPECT_EQ(b.GetData()[c.text.size()], 0) << c.name;
            } else {
                EXPECT_EQ(b.GetData(), data) << c.name;
                EXPECT_EQ(b.GetCapacity(), capacity) << c.name;
            }
            // The zero was not counted in the size, so the next byte added lands on top of it.
            ASSERT_TRUE(b.AddData(1, "d"));  // the byte is the next one added
            EXPECT_EQ(Text(b), c.text + "d") << c.name;
        }
    }
    Log::SetWarningCallback(nullptr);
    EXPECT_EQ(warnings, 0);
    EXPECT_EQ(Memory::GetAllocCount(), count) << "every block went back";
    EXPECT_EQ(Memory::GetAllocSize(), bytes) << "and was counted at its size";
}

// The sum of size and count has to be taken in more than 32 bits. With 2 bytes held, adding
// 0xFFFFFFFF would wrap round to 1 and look as if it fitted. The refusal must also come before the
// source is read, as "x" is far shorter than the count given.
TEST(Buffer, SizesPastFourGigabytesAreRefused) {
    Buffer b;
    Fill(b, "ab");
    EXPECT_FALSE(b.AddData(0xFFFFFFFFu, nullptr));
    EXPECT_FALSE(b.WriteDataAt(0xFFFFFFF0u, "x", 0x20));  // would wrap in 32 bits
    EXPECT_FALSE(b.InsertHoleAt(0xFFFFFFFFu, 0));
    EXPECT_EQ(Text(b), "ab");
}

TEST(Buffer, WriteDataAt) {
    struct Case {
        const char* start;
        const char* data;
        uint32_t offset;
        std::string expected;
        bool ok;
    } cases[] = {
        {"abcdef", "XY", 1, "aXYdef", true},    // inside: size unchanged
        {"abcdef", "XYZ", 4, "abcdXYZ", true},  // runs past the end: size grows
        {"abc", "XY", 3, "abcXY", true},        // at the end: appends
        {"abc", "XY", 5, std::string("abc\0\0XY", 7), true},  // past the end: zero gap
        {"abc", nullptr, 1, "abc", false},      // null source, length 2
    };
    for (const Case& c : cases) {
        Buffer b;
        Fill(b, c.start);
        // The length is 3 if the third character is not the terminator, so "XYZ" writes 3 bytes
        // and "XY" writes 2. The null source also gets 2, since with a length of 0 null is
        // accepted, as the call after the loop shows.
        EXPECT_EQ(b.WriteDataAt(2 + (c.data && c.data[2] ? 1 : 0), c.data, c.offset), c.ok)
            << c.start << " @" << c.offset;
        EXPECT_EQ(Text(b), c.expected) << c.start << " @" << c.offset;
    }
    Buffer b;
    EXPECT_TRUE(b.WriteDataAt(0, nullptr, 0));
}

TEST(Buffer, InsertAndRemove) {
    Buffer b;
    Fill(b, "abef");
    ASSERT_TRUE(b.InsertDataAt(2, "cd", 2));
    EXPECT_EQ(Text(b), "abcdef");
    ASSERT_TRUE(b.InsertDataAt(1, "<", 0));
    // Inserting at the size is allowed and appends.
    ASSERT_TRUE(b.InsertDataAt(1, ">", b.GetSize()));
    EXPECT_EQ(Text(b), "<abcdef>");
    EXPECT_TRUE(b.InsertDataAt(0, nullptr, 0));
    EXPECT_FALSE(b.InsertDataAt(1, nullptr, 0));
    // The count comes first and the offset second: a gap of 2 bytes opens at index 1, and the size
    // goes from 8 to 10.
    ASSERT_TRUE(b.InsertHoleAt(2, 1));
    EXPECT_EQ(b.GetSize(), 10u);
    // The end index is not included, so this takes out bytes 1 and 2, exactly the gap just made.
    b.RemoveMid(1, 3);
    EXPECT_EQ(Text(b), "<abcdef>");
    b.RemoveMid(0, 1);
    b.RemoveMid(6, 7);
    EXPECT_EQ(Text(b), "abcdef");
    const uint32_t capacity = b.GetCapacity();
    b.RemoveLeft(2);
    EXPECT_EQ(Text(b), "cdef");
    // Removing more than is there empties the buffer, and the storage is kept for later use.
    b.RemoveLeft(100);
    EXPECT_EQ(b.GetSize(), 0u);
    EXPECT_EQ(b.GetCapacity(), capacity);
}

TEST(Buffer, OwnBytesAsSourceSurviveGrowth) {
    Buffer b;
    Fill(b, "abc");
    // The source points into the block that growth replaces, so its bytes have to be copied before
    // that block is freed.
    ASSERT_TRUE(b.AddData(3, b.GetData()));  // grows while reading from itself
    EXPECT_EQ(Text(b), "abcabc");
    // The source lies in the part that shifts up to make room. The bytes inserted must be those it
    // held before the call: "bc" from index 4.
    ASSERT_TRUE(b.InsertDataAt(2, b.GetData() + 4, 1));
    EXPECT_EQ(Text(b), "abcbcabc");
    // The first 4 bytes, "abcb", go to index 6, so the size grows from 8 to 10 and the old bytes 6
    // and 7 are overwritten.
    ASSERT_TRUE(b.WriteDataAt(4, b.GetData(), 6));
    EXPECT_EQ(Text(b), "abcbcaabcb");
}

TEST(Buffer, MidAndCopy) {
    Buffer b, part;
    Fill(b, "hello world");
    // The range runs from 6 up to but not including 11, and the part's storage is exactly those 5
    // bytes. Equal bounds, as below, succeed and leave the part empty.
    ASSERT_TRUE(b.Mid(6, 11, part));
    EXPECT_EQ(Text(part), "world");
    EXPECT_EQ(part.GetCapacity(), 5u);
    ASSERT_TRUE(b.Mid(3, 3, part));
    EXPECT_EQ(part.GetSize(), 0u);

    Buffer same;
    Fill(same, "HELLO WORLD");
    same = b;  // same number of bytes: an exact copy
    EXPECT_EQ(Text(same), "hello world");
    Buffer copy(b);
    EXPECT_EQ(Text(copy), "hello world");
    // A copy has storage of its own, so changing one buffer leaves the other alone.
    EXPECT_NE(copy.GetData(), b.GetData());
    Buffer empty;
    copy = empty;
    EXPECT_EQ(copy.GetCapacity(), 0u);
}

// The start counts as a possible match, and the last one is size minus length: for "bc" in 8 bytes
// that is 6, so a search from 7 finds nothing. The pattern of 9 bytes needs its own check, since 8
// - 9 would wrap round in unsigned numbers.
TEST(Buffer, FindData) {
    Buffer b;
    Fill(b, "abcabcxy");
    struct Case {
        const char* pattern;
        uint32_t start;
        uint32_t expected;
    } cases[] = {
        {"abc", 0, 0},        {"abc", 1, 3},        {"xy", 0, 6},  // last possible offset
        {"c", 3, 5},          {"xyz", 0, Buffer::kNotFound},
        {"a", 8, Buffer::kNotFound},  // start at the size
        {"abcabcxyz", 0, Buffer::kNotFound},  // longer than the data
        {"bc", 7, Buffer::kNotFound},  // start > size - length
    };
    for (const Case& c : cases)
        EXPECT_EQ(b.FindData(uint32_t(strlen(c.pattern)), c.pattern, c.start), c.expected)
            << c.pattern << " from " << c.start;
    EXPECT_EQ(b.FindData(1, nullptr, 0), Buffer::kNotFound);
    Buffer empty;
    EXPECT_EQ(empty.FindData(1, "a", 0), Buffer::kNotFound);
}

TEST(Buffer, ApplyKey) {
    const uint8_t key[3] = {0x11, 0x22, 0x33};
    Buffer b;
    Fill(b, "0123456789");
    const std::vector<uint8_t> original = BufferBytes(b);

    Buffer whole(b);
    // The arguments are key length, key, first byte, count and phase. Byte 2 + i is combined with
    // key[(1 + i) % 3], so byte 2 uses key[1].
    whole.ApplyKey(3, key, 2, 100, 1);  // count past the end stops at the size
    std::vector<uint8_t> expected = original;
    for (uint32_t i = 0; i < 8; ++i) expected[2 + i] ^= key[(1 + i) % 3];
    EXPECT_EQ(BufferBytes(whole), expected);

    Buffer split(b);
    split.ApplyKey(3, key, 2, 5, 1);
    // A range may be done in pieces if the phase moves on by the bytes already handled. After 5
    // bytes it is 6, so byte 7 uses key[0], just as in the single call.
    split.ApplyKey(3, key, 7, 3, 1 + 5);
    EXPECT_EQ(BufferBytes(split), expected);

    // XOR with the same key and phase undoes itself.
    whole.ApplyKey(3, key, 2, 100, 1);
    EXPECT_EQ(BufferBytes(whole), original);

    // A phase near the top of the 32-bit range keeps counting exactly.
    Buffer high(b);
    // 0xFFFFFFFF is a multiple of 3, so byte 0 uses key[0] and byte 1 must use key[1]. A phase
    // that wrapped to 0 in 32 bits would use key[0] twice.
    high.ApplyKey(3, key, 0, 10, 0xFFFFFFFFu);
    for (uint32_t i = 0; i < 10; ++i)
        EXPECT_EQ(high.GetData()[i], original[i] ^ key[(uint64_t(0xFFFFFFFFu) + i) % 3]) << i;

    b.ApplyKey(0, key, 0, 10, 0);    // an empty key changes nothing
    b.ApplyKey(3, nullptr, 0, 10, 0);
    b.ApplyKey(3, key, 10, 10, 0);  // from the end: nothing to change
    EXPECT_EQ(BufferBytes(b), original);
}

// A maximum of 0 means no limit. An offset equal to the file's size succeeds with no bytes, and
// one past it fails. Whatever the buffer held before is replaced on success.
TEST_F(BufferFiles, LoadFromFile) {
    const std::string path = Write("ten.bin", "0123456789");
    struct Case {
        uint32_t offset;
        uint32_t max;
        bool ok;
        std::string expected;
    } cases[] = {
        {0, 0, true, "0123456789"}, {4, 0, true, "456789"}, {4, 3, true, "456"},
        {2, 100, true, "23456789"}, {10, 0, true, ""},      {11, 0, false, ""},
    };
    for (const Case& c : cases) {
        Buffer b;
        Fill(b, "previous");
        EXPECT_EQ(b.LoadFromFile(path.c_str(), c.offset, c.max), c.ok) << c.offset;
        if (c.ok) {
            EXPECT_EQ(Text(b), c.expected) << c.offset;
        }
    }
    Buffer b;
    EXPECT_FALSE(b.LoadFromFile((dir + "/missing").c_str(), 0, 0));
    EXPECT_FALSE(b.LoadFromFile(static_cast<const char*>(nullptr), 0, 0));
    EXPECT_FALSE(b.LoadFromFile(static_cast<FILE*>(nullptr), 0, 0));
    EXPECT_FALSE(b.LoadFromFile(dir.c_str(), 0, 0));  // a folder opens, but is no file

    // Larger than one read piece, from an open stream whose position is kept.
    std::string big(Buffer::kLoadPieceSize * 2 + 123, '\0');
    // Neighbouring bytes differ, so a piece put one byte off would show.
    for (size_t i = 0; i < big.size(); ++i) big[i] = char(i * 7);
    const std::string bigPath = Write("big.bin", big);
    FILE* f = std::fopen(bigPath.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    // Wherever the stream stands, the read starts at the offset.
    char skipped[100];
    ASSERT_EQ(std::fread(skipped, 1, sizeof skipped, f), sizeof skipped);
    ASSERT_TRUE(b.LoadFromFile(f, 5, 0));
    // The stream stays open after loading; closing it is up to the caller.
    std::fclose(f);
    EXPECT_EQ(b.GetCapacity(), big.size() - 5);
    EXPECT_EQ(Text(b), big.substr(5));
}

TEST_F(BufferFiles, PartsOfFourGigabytesOrMoreAreRefusedNotCut) {
    // A sparse file just past 4 GiB: its size must not wrap or be cut to 32 bits.
    const std::string path = dir + "/huge.bin";
    // This is 4 GiB and 16 bytes, which would look like 16 if cut to 32 bits. Read from offset 15,
    // the rest is 4 GiB and 1 byte, which would look like 1.
    const uint64_t size = 0x100000010ull;
    if (truncate(Write("huge.bin", "").c_str(), off_t(size)) != 0) GTEST_SKIP() << "no sparse files here";
    Buffer b;
    Fill(b, "previous");
    EXPECT_FALSE(b.LoadFromFile(path.c_str(), 0, 0));
    EXPECT_EQ(b.GetCapacity(), 8u) << "nothing was allocated for it";
    EXPECT_FALSE(b.LoadFromFile(path.c_str(), 15, 0)) << "4 GiB + 1 from the offset";
    // A bounded part of it is fine.
    ASSERT_TRUE(b.LoadFromFile(path.c_str(), 0x10000000u, 100));
    EXPECT_EQ(Text(b), std::string(100, '\0'));
    // 0x100000010 - 0xFFFFFFF0 is 0x20, so a high offset is fine as long as the part that remains
    // fits.
    ASSERT_TRUE(b.LoadFromFile(path.c_str(), 0xFFFFFFF0u, 0)) << "the last 32 bytes";
    EXPECT_EQ(b.GetSize(), 32u);
    std::remove(path.c_str());
}

// Dumping replaces the file's contents and appending adds to them, which the file read back shows:
// 6 bytes, then 3 again after the second dump.
TEST_F(BufferFiles, DumpAndAppend) {
    Buffer b;
    Fill(b, "abc");
    const std::string path = dir + "/out.bin";
    ASSERT_TRUE(b.DumpToFile(path.c_str()));
    ASSERT_TRUE(b.AppendToFile(path.c_str()));
    Buffer back;
    ASSERT_TRUE(back.LoadFromFile(path.c_str(), 0, 0));
    EXPECT_EQ(Text(back), "abcabc");
    ASSERT_TRUE(b.DumpToFile(path.c_str()));  // truncates
    ASSERT_TRUE(back.LoadFromFile(path.c_str(), 0, 0));
    EXPECT_EQ(Text(back), "abc");
    Buffer empty;
    // Having no bytes to write is not a failure.
    EXPECT_TRUE(empty.DumpToFile(path.c_str()));
    EXPECT_FALSE(b.DumpToFile((dir + "/no/such/folder/x").c_str()));
    EXPECT_FALSE(b.DumpToFile(nullptr));
    // Linux offers this device, where each write fails for lack of space; elsewhere the check is
    // left out. If so few bytes are buffered, the error appears only when they are flushed or the
    // file is closed, so that result has to count too.
    if (access("/dev/full", W_OK) == 0) {
        EXPECT_FALSE(b.DumpToFile("/dev/full"));  // the disk is full
    }
}
