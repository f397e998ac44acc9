/*
 * Runs the stdio wrappers against a real ten-byte file in a temporary folder, and the two text
 * helpers on small local buffers. The three tests share no state.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "EngineCore/LowLevel/Core/StdStream.h"

using namespace Tarvex::EngineCore;

TEST(StdStream, SizeAndPositionedRead) {
    char dir[] = "/tmp/tvx-stdstream-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string path = std::string(dir) + "/ten.bin";
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fputs("0123456789", f);
    std::fclose(f);

    f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    // Position 4 is set first so the two checks below show that FSIZE reports all ten bytes and
    // puts the position back.
    std::fseek(f, 4, SEEK_SET);
    EXPECT_EQ(FSIZE(f), 10u);
    EXPECT_EQ(std::ftell(f), 4);
    char out[8] = {};
    // From offset 8 only "8" and "9" are left, so four one-byte items give 2.
    EXPECT_EQ(FREAD(out, 1, 4, f, 8), 2u);
    EXPECT_EQ(std::string(out, 2), "89");
    // The result counts items, not bytes: two items of two bytes from offset 3 give 2 and fill
    // "3456".
    EXPECT_EQ(FREAD(out, 2, 2, f, 3), 2u);
    EXPECT_EQ(std::string(out, 4), "3456");
    std::fclose(f);
    EXPECT_EQ(FSIZE(nullptr), 0u);

    // On Linux a folder opens like a file; it has no size and nothing to read.
    FILE* d = std::fopen(dir, "r");
    if (d) {
        EXPECT_EQ(FSIZE(d), 0u);
        EXPECT_EQ(FREAD(out, 1, 4, d, 0), 0u);
        std::fclose(d);
    }
    std::system((std::string("rm -rf ") + dir).c_str());
}

TEST(StdStream, Itoa) {
    // Only base 10 writes a minus sign: -5 in base 2 gives the magnitude, "101". Bases 1 and 17
    // give an empty string.
    struct Case {
        int32_t value;
        int32_t base;
        const char* expected;
    } cases[] = {
        {255, 16, "ff"},   {-42, 10, "-42"},    {-5, 2, "101"},
        {0, 10, "0"},      {7, 17, ""},         {7, 1, ""},
        {INT_MAX, 10, "2147483647"},            {INT_MIN, 10, "-2147483648"},
        {INT_MIN, 16, "80000000"},              {-1, 16, "1"},
        {INT_MIN, 2, "10000000000000000000000000000000"},
    };
    for (const Case& c : cases) {
        char buffer[34];
        // The filler makes a missing terminator show in the comparison. INT_MIN in base 2 needs 32
        // digits and the terminator, which fit in 34 bytes.
        std::memset(buffer, 'X', sizeof buffer);
        EXPECT_STREQ(itoa(c.value, buffer, c.base), c.expected) << c.value << " base " << c.base;
    }
}

TEST(StdStream, StrReverse) {
    char text[] = "abc";
    strreverse(text, text + 2);
    EXPECT_STREQ(text, "cba");
    strreverse(text, text);
    EXPECT_STREQ(text, "cba");
    strreverse(text + 2, text);  // first after last: nothing
    EXPECT_STREQ(text, "cba");
    char even[] = "abcd";
    strreverse(even, even + 3);
    EXPECT_STREQ(even, "dcba");
}
