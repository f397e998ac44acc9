/*
 * Checks HTML and URL encoding and decoding of engine strings against tables of inputs and
 * expected texts, then against each other by round trips. The conversions change the string in
 * place, so each case builds a fresh one from raw bytes and compares it afterwards. The fixture
 * compares the count of live allocations around every test, and one test makes allocation fail on
 * purpose.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/StringEncoders.h"

using namespace Tarvex::EngineCore;

namespace {

// Takes the length from the string rather than stopping at the first NUL, so a stray one inside
// the result would show.
std::string Text(const String& s) { return std::string(s.GetBuffer(), s.GetCharCount()); }

String Make(const std::string& bytes) {
    String s;
    s.AddData(uint32_t(bytes.size()), bytes.data());
    return s;
}

struct Conversion {
    std::string before, after;
};

// Every test gives back every block it took.
class StringEncodersTest : public ::testing::Test {
protected:
    void SetUp() override { iCount = Memory::GetAllocCount(); }
    // Runs after the test's own strings are destroyed, so a difference in the count is a block not
    // given back. Forced failure is switched off first, so that it cannot leak into the next test.
    void TearDown() override {
        Memory::SetFailAfter(-1);
        EXPECT_EQ(Memory::GetAllocCount(), iCount);
    }
    int64_t iCount = 0;
};

}  // namespace

TEST_F(StringEncodersTest, HTMLEncode) {
    // "&" is encoded only before "#", where it would read as a numeric reference. Of several
    // spaces every second one becomes &#160;, so four give " &#160; &#160;". The bytes 0x97 and
    // 0xA0 pass unchanged.
    const Conversion cases[] = {
        {"AT&T", "AT&T"},
        {"&#65;", "&#38;#65;"},
        {"x<y", "x&#60;y"},
        {"a  b", "a &#160;b"},
        {"   ", " &#160; "},
        {"    ", " &#160; &#160;"},
        {"\xE9", "&#233;"},
        {"\x80", "&#8364;"},
        {"\x96", "&#8211;"},
        {"\x97\xA0", "\x97\xA0"},
        {"\"q\" > 1", "&#34;q&#34; &#62; 1"},
        {"\xA1\xFF", "&#161;&#255;"},
        {"&", "&"},
        {"plain text 123", "plain text 123"},
        {"", ""},
    };
    for (const Conversion& c : cases) {
        String s = Make(c.before);
        s.HTMLEncode();
        EXPECT_EQ(Text(s), c.after) << c.before;
    }
}

TEST_F(StringEncodersTest, HTMLDecode) {
    // Decoding is a single pass: "&amp;lt;" gives "&lt;", not "<". A numeric reference counts only
    // if its code is in the table and written plainly, so "&#65;", "&#x41;" and "&#034;" stay.
    // &nbsp; becomes a plain space, while &#160; is left alone.
    const Conversion cases[] = {
        {"&lt;", "<"},
        {"a&gt;b", "a>b"},
        {"&eacute;", "\xE9"},
        {"&#233;", "\xE9"},
        {"&mdash;", "\x96"},
        {"&#8211;", "\x96"},
        {"&euro;&#8364;", "\x80\x80"},
        {"&nbsp;", " "},
        {"&#160;", "&#160;"},
        {"&amp;lt;", "&lt;"},
        {"&#38;", "&"},
        {"&quot;&Icirc;&middot;", "\"\xCE\xB7"},
        {"&foo;", "&foo;"},
        {"&#65;", "&#65;"},
        {"&#x41;", "&#x41;"},
        {"&#034;", "&#034;"},
        {"&lt1234567", "&lt1234567"},
        {"&lt", "&lt"},
        {"&&lt;", "&<"},
        {"&ltx;", "&ltx;"},  // a name must be followed by its own ";"
        {"&LT;", "&LT;"},    // names are case-sensitive
        {"x&", "x&"},
    };
    for (const Conversion& c : cases) {
        String s = Make(c.before);
        s.HTMLDecode();
        EXPECT_EQ(Text(s), c.after) << c.before;
        // The length includes the terminator and shrinks with the text: "&lt;" becomes one
        // character, length 2. The string never filled, below, has length 0.
        EXPECT_EQ(s.GetLength(), c.after.size() + 1);
    }
    String empty;
    EXPECT_EQ(empty.HTMLDecode().GetLength(), 0u);
}

TEST_F(StringEncodersTest, HTMLRoundTripAndTable) {
    // Every byte except "&" and NUL once, without two spaces in a row.
    std::string all;
    for (int b = 1; b < 256; ++b)
        if (b != '&') all += char(b);
    String s = Make(all);
    s.HTMLEncode();
    s.HTMLDecode();
    EXPECT_EQ(Text(s), all);

    // The table: 77 bytes, each with a reference that decodes back to it.
    int inTable = 0;
    for (int b = 0; b < 256; ++b) {
        const uint32_t code = StringEncoders::HTMLCode(uint8_t(b));
        // Zero means that the byte has no reference.
        if (!code) continue;
        ++inTable;
        const std::string reference = "&#" + std::to_string(code) + ";";
        char byte = 0;
        // The match returns the characters used, from "&" to ";": for 0xE9 that is "&#233;", 6
        // characters, with the byte written to the last argument.
        EXPECT_EQ(StringEncoders::MatchHTMLReference(reference.c_str(), uint32_t(reference.size()), &byte),
                  reference.size());
        EXPECT_EQ(uint8_t(byte), b);
    }
    EXPECT_EQ(inTable, 77);
    for (int b : {0x20, 0xA0, 0xA4, 0xA6, 0xAD, 0xD0, 0xD7, 0xDD, 0xDE, 0xF0, 0xFD, 0xFE, 0x81, 0x9F})
        EXPECT_EQ(StringEncoders::HTMLCode(uint8_t(b)), 0u) << b;
}

TEST_F(StringEncodersTest, URLEncodeAndDecode) {
    // Escapes use upper-case hex. "#", "=", ":" and bytes above 127 such as 0xE9 pass as they are.
    const Conversion encodes[] = {
        {"a b/c?", "a%20b%2Fc%3F"},
        {"100%", "100%25"},
        {"#=:\xE9", "#=:\xE9"},
        {" %&+/?[\\]^`{|}~", "%20%25%26%2B%2F%3F%5B%5C%5D%5E%60%7B%7C%7D%7E"},
    };
    for (const Conversion& c : encodes) {
        String s = Make(c.before);
        s.URLEncode();
        EXPECT_EQ(Text(s), c.after) << c.before;
        s.URLDecode();
        EXPECT_EQ(Text(s), c.before) << c.before;
    }
    // Only the escapes that encoding writes are decoded: "%2f" in lower case and "%41" for a
    // letter stay, and so does a cut-off "%2". "%2520" gives "%20", as the result is not decoded
    // again.
    const Conversion decodes[] = {
        {"a%20b", "a b"}, {"%2f", "%2f"}, {"%41", "%41"}, {"a+b", "a+b"},
        {"ab%2", "ab%2"}, {"%2", "%2"},   {"%2520", "%20"}, {"%20%20", "  "},
        {"x%7E", "x~"},
    };
    for (const Conversion& c : decodes) {
        String s = Make(c.before);
        s.URLDecode();
        EXPECT_EQ(Text(s), c.after) << c.before;
    }
}

// A long text decoded a few bytes at a time (a worker that checks for a stop
// between steps) reads as the whole text decoded at once, whichever byte an
// escape straddles the end of a step at.
TEST_F(StringEncodersTest, URLDecodeStepByStepMatchesTheWhole) {
    const std::string texts[] = {"a%20b%2Fc%3F", "%2520%20%20", "ab%2", "%7E%", "x%7E%20y", "%%20%2"};
    for (const std::string& text : texts) {
        String whole = Make(text);
        whole.URLDecode();
        for (uint32_t step = 1; step <= 4; ++step) {
            std::string bytes = text;
            // Both positions carry over from step to step, as the text is decoded within its own
            // buffer. With "a%20b" and steps of 2, the first limit falls inside the escape, and
            // the result must still be "a b".
            uint32_t read = 0, write = 0;
            const uint32_t chars = uint32_t(bytes.size());
            while (read < chars)
                StringEncoders::URLDecodeStep(&bytes[0], chars, read, write, std::min(chars, read + step));
            // Only the first `write` bytes are the result; what follows is left over from the
            // longer input.
            EXPECT_EQ(bytes.substr(0, write), Text(whole)) << text << " in steps of " << step;
        }
    }
}

TEST_F(StringEncodersTest, FailedAllocationLeavesTheText) {
    String html("a<b"), url("a b");
    // Set after both strings are built, so it hits the conversions alone. Both results are longer
    // than their input ("a<b" grows from 3 to 7 characters) and need a new block.
    Memory::SetFailAfter(0);
    html.HTMLEncode();
    url.URLEncode();
    Memory::SetFailAfter(-1);
    EXPECT_EQ(Text(html), "a<b");
    EXPECT_EQ(Text(url), "a b");
}
