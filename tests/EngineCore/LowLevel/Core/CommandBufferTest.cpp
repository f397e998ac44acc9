/*
 * Exercises a byte queue: records are appended at the end of its buffer while a separate read
 * position walks through them from the front. Nothing in the bytes marks a record's type, so the
 * reads must follow the order of the writes. The later tests cover failed reads, which give zeros
 * or an empty string and still move the position, and a write whose source lies in the buffer
 * itself.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EngineCore/LowLevel/Core/CommandBuffer.h"

using namespace Tarvex::EngineCore;

namespace {
std::vector<uint8_t> CommandBytes(const CommandBuffer& c) {
    const Buffer& b = c.GetBuffer();
    return std::vector<uint8_t>(b.GetData(), b.GetData() + b.GetSize());
}
}  // namespace

TEST(CommandBuffer, StringLayout) {
    CommandBuffer c;
    ASSERT_TRUE(c.Write_string(""));
    // The length word is little-endian and counts the terminator, so an empty string takes 4 + 1
    // bytes with a length of 1.
    EXPECT_EQ(CommandBytes(c), (std::vector<uint8_t>{1, 0, 0, 0, 0}));
    ASSERT_TRUE(c.Write_string("ab"));
    EXPECT_EQ(CommandBytes(c), (std::vector<uint8_t>{1, 0, 0, 0, 0, 3, 0, 0, 0, 'a', 'b', 0}));
    EXPECT_EQ(c.GetBuffer().GetCapacity(), 12u);  // one exact growth per string
}

TEST(CommandBuffer, RecordsReadBackInOrder) {
    CommandBuffer c;
    c.Write(uint8_t(7));
    c.Write(uint16_t(0x1234));
    c.Write_string("hello");
    c.Write(uint32_t(0xDEADBEEF));
    c.Write(1.5f);

    uint8_t u8;
    uint16_t u16;
    uint32_t u32, length;
    float f;
    const char* text;
    ASSERT_TRUE(c.Read(u8));
    ASSERT_TRUE(c.Read(u16));
    ASSERT_TRUE(c.Read_string(text, length));
    ASSERT_TRUE(c.Read(u32));
    ASSERT_TRUE(c.Read(f));
    EXPECT_EQ(u8, 7);
    EXPECT_EQ(u16, 0x1234);
    EXPECT_STREQ(text, "hello");
    EXPECT_EQ(length, 6u);
    EXPECT_EQ(u32, 0xDEADBEEFu);
    EXPECT_EQ(f, 1.5f);
    EXPECT_EQ(c.GetReadPosition(), c.GetSize());

    // A consumer that is done empties the queue and keeps its storage.
    const uint32_t capacity = c.GetBuffer().GetCapacity();
    c.Clear();
    EXPECT_EQ(c.GetSize(), 0u);
    EXPECT_EQ(c.GetReadPosition(), 0u);
    EXPECT_EQ(c.GetBuffer().GetCapacity(), capacity);
}

TEST(CommandBuffer, ReadsOutsideTheDataYieldZeros) {
    CommandBuffer c;
    c.Write(uint16_t(0xFFFF));
    uint32_t v = 99;
    EXPECT_FALSE(c.Read(v));  // straddles the end
    EXPECT_EQ(v, 0u);
    // The position moves by the full size asked for although two bytes were there, which lets a
    // caller detect the overrun once at the end.
    EXPECT_EQ(c.GetReadPosition(), 4u);
    EXPECT_GT(c.GetReadPosition(), c.GetSize());  // the overrun shows
    uint8_t b = 99;
    EXPECT_FALSE(c.Read(b));
    EXPECT_EQ(b, 0);

    CommandBuffer empty;
    EXPECT_FALSE(empty.Read(v));
    EXPECT_EQ(v, 0u);

    // The position saturates instead of wrapping back into the data.
    c.SetReadPosition(0xFFFFFFFEu);
    // 0xFFFFFFFE + 4 would wrap to 2, which is exactly the size of the data here and would look
    // like a finished read.
    EXPECT_FALSE(c.Read(v));
    EXPECT_EQ(c.GetReadPosition(), 0xFFFFFFFFu);
}

TEST(CommandBuffer, DamagedStringsAreRefused) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"length past the end", {9, 0, 0, 0, 'a', 0}},
        {"no terminator", {2, 0, 0, 0, 'a', 'b'}},
        {"zero length", {0, 0, 0, 0}},
        {"huge length", {0xFF, 0xFF, 0xFF, 0xFF, 'a', 0}},
        {"short length word", {2, 0}},
    };
    for (const Case& k : cases) {
        CommandBuffer c;
        c.GetBuffer().AddData(uint32_t(k.bytes.size()), k.bytes.data());
        const char* text = nullptr;
        uint32_t length = 77;
        EXPECT_FALSE(c.Read_string(text, length)) << k.name;
        EXPECT_STREQ(text, "") << k.name;
        EXPECT_EQ(length, 0u) << k.name;
        EXPECT_GE(c.GetReadPosition(), c.GetSize()) << k.name;  // a consumer loop ends
    }
}

TEST(CommandBuffer, WriteStringFromItsOwnBytes) {
    CommandBuffer c;
    c.Write_string("abc");
    const char* inside = reinterpret_cast<const char*>(c.GetBuffer().GetData() + 4);
    // The append can move the storage that inside points into, so the source text has to survive
    // the growth.
    ASSERT_TRUE(c.Write_string(inside));
    const char* text;
    uint32_t length;
    // The first record takes 4 + 4 bytes, so the copy starts at 8.
    c.SetReadPosition(8);
    ASSERT_TRUE(c.Read_string(text, length));
    EXPECT_STREQ(text, "abc");
}
