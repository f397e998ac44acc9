// The "string" package's engine rows, row by row, in a running game: the
// sub-string rule, byte comparison, escapes, replacement, number reading and
// splitting into an AI table; digests against their references.
#include <gtest/gtest.h>

#include <zlib.h>

#include <random>
#include <string>

#include "EngineCore/LowLevel/Core/Md5.h"
#include "tests/EngineCore/HighLevel/ScriptAPI/ScriptAPITestHost.h"

namespace Tarvex {
namespace EngineCore {
namespace ScriptAPITesting {
namespace {

// Checks the string rows mostly through tables of Lua cases, each naming a function, its arguments
// and the expected results, which ExpectCases runs in the game. Checks that need loops or
// generated data run as Lua chunks through Run instead. The fixture adds one table variable,
// tWords, which the explode cases fill and read back through the table package, so those cases
// depend on their order. The digest test builds its cases in C++ from random bytes and takes the
// expected values from zlib and Md5.
class StringPackageTest : public ScriptAPITestHost {
protected:
    void SetUp() override {
        ScriptAPITestHost::SetUp();
        AddVariable("tWords", AIVariable::kTypeTable);
    }
};

// The raw string leaves backslashes to Lua, so "\200" is Lua's decimal escape for byte 200. Text
// ends at the first zero byte: "ab\0cd" has length 2 and reverses to "ba". compare gives the
// difference of the first unequal bytes, taken as unsigned: 200 - 97 = 103 for "\200" and "a", and
// 99 - 0 = 99 for "abc" and "ab".
TEST_F(StringPackageTest, TextRows) {
    // A sub-string's start is cut toward zero, counted from the end when negative, and held at 0:
    // for "hello", -3 means index 2, -1.9 means index 4, and -9 means 0. A start that is not a
    // number reads as 0. Decoding makes a single pass, so "&amp;lt;" becomes "&lt;" and goes no
    // further. An empty search text is contained in any of these texts, yet replaces nothing.
    ExpectCases(R"({
        {"string.isEmpty", {""}, {true}},
        {"string.isEmpty", {}, {true}},
        {"string.isEmpty", {"\0a"}, {true}},
        {"string.isEmpty", {"a"}, {false}},
        {"string.isEmpty", {12}, {false}},
        {"string.getLength", {"hello"}, {5}},
        {"string.getLength", {"ab\0cd"}, {2}},
        {"string.getLength", {}, {0}},
        {"string.getLength", {{}}, {0}},
        {"string.getSubString", {"hello", 1, 3}, {"ell"}},
        {"string.getSubString", {"hello", -3, 2}, {"ll"}},
        {"string.getSubString", {"hello", -9, 2}, {"he"}},
        {"string.getSubString", {"hello", 3, 10}, {"lo"}},
        {"string.getSubString", {"hello", 7, 2}, {""}},
        {"string.getSubString", {"hello", 0, 0}, {""}},
        {"string.getSubString", {"hello", 1.9, 2.9}, {"el"}},
        {"string.getSubString", {"hello", -1.9, 5}, {"o"}},
        {"string.getSubString", {"hello", 0/0, 1/0}, {"hello"}},
        {"string.getSubString", {"hello", -1/0, 2}, {"he"}},
        {"string.getSubString", {"hello", 1/0, 2}, {""}},
        {"string.getSubString", {"hello", 0, -1}, {""}},
        {"string.getSubString", {"", 0, 3}, {""}},
        {"string.compare", {"abc", "abd"}, {-1}},
        {"string.compare", {"abc", "ab"}, {99}},
        {"string.compare", {"ab", "abc"}, {-99}},
        {"string.compare", {"abc", "abc"}, {0}},
        {"string.compare", {"\200", "a"}, {103}},
        {"string.compare", {}, {0}},
        {"string.reverse", {"abc"}, {"cba"}},
        {"string.reverse", {"ab\0cd"}, {"ba"}},
        {"string.reverse", {}, {""}},
        {"string.encodeURL", {"a/b c"}, {"a%2Fb%20c"}},
        {"string.decodeURL", {"a%2fb"}, {"a%2fb"}},
        {"string.decodeURL", {"a%2Fb%20c%"}, {"a/b c%"}},
        {"string.encodeHTML", {"a<b   c"}, {"a&#60;b &#160; c"}},
        {"string.decodeHTML", {"&#60;"}, {"<"}},
        {"string.decodeHTML", {"&LT;"}, {"&LT;"}},
        {"string.decodeHTML", {"&amp;lt;"}, {"&lt;"}},
        {"string.encodeHTML", {}, {""}},
        {"string.replace", {"aaa", "aa", "b"}, {"ba"}},
        {"string.replace", {"aab", "ab", "x"}, {"aab"}},
        {"string.replace", {"a.b.c", ".", "--"}, {"a--b--c"}},
        {"string.replace", {"abc", "", "x"}, {"abc"}},
        {"string.replace", {"abc", "abcd", "x"}, {"abc"}},
        {"string.replace", {"abab", "ab"}, {""}},
        {"string.contains", {"", ""}, {true}},
        {"string.contains", {NIL, "x"}, {false}},
        {"string.contains", {"abc"}, {true}},
        {"string.contains", {"abc", "bc"}, {true}},
        {"string.contains", {"abc", "bd"}, {false}},
        {"string.contains", {"abc", "abcd"}, {false}},
        {"string.contains", {123, 2}, {true}},
    })");
}

TEST_F(StringPackageTest, NumbersAndDigests) {
    // Hexadecimal needs a lower-case "0x" and stops at 4294967295, the largest 32-bit value.
    // Decimal text goes through single precision: 16777217 is 2^24 + 1, which a float cannot hold,
    // so 16777216 comes back. The digests, too, read only up to a zero byte, so the text with
    // "\0abc" added has the same CRC.
    ExpectCases(R"({
        {"string.toNumber", {"0x1F"}, {31}},
        {"string.toNumber", {"0X1F"}, {NIL}},
        {"string.toNumber", {"1.5e2"}, {150}},
        {"string.toNumber", {" 1"}, {NIL}},
        {"string.toNumber", {"0xFFFFFFFFFF"}, {4294967295}},
        {"string.toNumber", {"0xFFFFFFFFFFFFFFFFFFFF"}, {4294967295}},
        {"string.toNumber", {"0x"}, {0}},
        {"string.toNumber", {"0xzz"}, {0}},
        {"string.toNumber", {"16777217"}, {16777216}},
        {"string.toNumber", {"-2.5"}, {-2.5}},
        {"string.toNumber", {"1,5"}, {NIL}},
        {"string.toNumber", {""}, {NIL}},
        {"string.toNumber", {}, {NIL}},
        {"string.toNumber", {12}, {12}},
        {"string.crc32", {""}, {0}},
        {"string.crc32", {}, {0}},
        {"string.crc32", {"123456789"}, {3421780262}},
        {"string.crc32", {"123456789\0abc"}, {3421780262}},
        {"string.md5", {}, {"d41d8cd98f00b204e9800998ecf8427e"}},
        {"string.md5", {"abc"}, {"900150983cd24fb0d6963f7d28e17f72"}},
    })");
}

TEST_F(StringPackageTest, ExplodeAppendsThePieces) {
    // The cases share one table and must stay in this order. "a,,b," adds a and b, as empty pieces
    // are dropped; "abc" holds no separator, so it adds nothing and answers false; "a, b" brings
    // the size to 4. ",," answers true yet adds nothing, and "x;y\0;z" ends at the zero byte,
    // adding x and y for a size of 6. The failing calls after that leave it at 6.
    ExpectCases(R"({
        {"string.explode", {"a,,b,", this.tWords(), ","}, {true}},
        {"table.getSize", {this.tWords()}, {2}},
        {"table.getAt", {this.tWords(), 0}, {"a"}},
        {"table.getAt", {this.tWords(), 1}, {"b"}},
        {"string.explode", {"abc", this.tWords(), ","}, {false}},
        {"table.getSize", {this.tWords()}, {2}},
        {"string.explode", {"a, b", this.tWords(), ", "}, {true}},
        {"table.getAt", {this.tWords(), 2}, {"a"}},
        {"table.getAt", {this.tWords(), 3}, {"b"}},
        {"string.explode", {",,", this.tWords(), ","}, {true}},
        {"string.explode", {"x;y\0;z", this.tWords(), ";"}, {true}},
        {"table.getSize", {this.tWords()}, {6}},
        {"table.getLast", {this.tWords()}, {"y"}},
        {"string.explode", {"", this.tWords(), ","}, {false}},
        {"string.explode", {"a,b", this.tWords(), ""}, {false}},
        {"string.explode", {"a,b", host.user(), ","}, {false}},
        {"string.explode", {"a,b", NIL, ","}, {false}},
        {"table.getSize", {this.tWords()}, {6}},
    })");
}

TEST_F(StringPackageTest, LuaRowsAsTheyWereBefore) {
    // The raw string needs its own delimiter, because the expected error text contains a
    // parenthesis followed by a quote, which would end a plain one.
    ExpectCases(R"lua({
        {"string.gsub", {"hello world", "o", function() end}, {"hell wrld", 2}},
        {"string.gsub", {"abc", "b", {}}, {ERR("bad argument #3 to 'gsub' (string or function expected)")}},
        {"string.len", {"abc"}, {3}},
        {"string.find", {"hello", "l"}, {3, 3}},
        {"string.format", {"%.1f", 1.5}, {"1.5"}},
        {"string.lower", {"AbC"}, {"abc"}},
    })lua");
    // gfind returns an iterator, so it is checked by a loop in a chunk and not as a row of fixed
    // results.
    EXPECT_TRUE(Run("local s = '' for w in string.gfind('a b', '%a') do s = s .. w .. ';' end assert(s == 'a;b;')"))
        << lastError;
    EXPECT_FALSE(Run("return ('x'):len()"));
    EXPECT_TRUE(Run("assert(string.match == nil)")) << lastError;
}

TEST_F(StringPackageTest, LongTextsAreHandledWhole) {
    // 25 letters repeated 200 times give 5000 bytes. Lua counts from 1, so byte i of the result
    // must equal byte 5001 - i of the source: the first matches the last.
    EXPECT_TRUE(Run("local s = string.rep('abcdefghijklmnopqrstuvwxy', 200) "
                    "local r = string.reverse(s) assert(string.len(r) == 5000) "
                    "for i = 1, 5000 do assert(string.byte(r, i) == string.byte(s, 5001 - i)) end"))
        << lastError;
}

// 1,000 random byte strings against zlib and the engine's digest.
TEST_F(StringPackageTest, DigestsMatchTheirReferences) {
    // The seed is fixed and the generator's sequence is set by the C++ standard, so a failing text
    // comes up again on the next run.
    std::mt19937 random(1234);
    std::string lua = "return {";
    std::vector<std::string> texts;
    for (int i = 0; i < 1000; ++i) {
        const size_t length = 1 + random() % 300;
        std::string text;
        for (size_t k = 0; k < length; ++k) text += char(1 + random() % 255);  // no zero: the whole text counts
        texts.push_back(text);
        lua += "\"";
        // Each byte is written as a decimal escape, so quotes and line breaks need no special
        // care. A short escape such as \7 is followed by another backslash or the closing quote,
        // never by a digit that Lua would read as part of it.
        for (unsigned char c : text) lua += "\\" + std::to_string(int(c));
        lua += "\",";
    }
    lua += "}";
    // The texts are kept in a global so that the cases below can name them by index instead of
    // repeating the bytes. The function wrapper turns the return statement into an expression that
    // can be assigned.
    ASSERT_TRUE(Run("__texts = (function() " + lua + " end)()")) << lastError;
    std::string cases = "{";
    for (size_t i = 0; i < texts.size(); ++i) {
        const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(texts[i].data()), uInt(texts[i].size()));
        char md5[Md5::kHexLength + 1];
        Md5::Compute(texts[i].data(), uint32_t(texts[i].size()), md5);
        // Lua's list starts at 1, so the text at index i here is __texts[i + 1].
        cases += "{\"string.crc32\", {__texts[" + std::to_string(i + 1) + "]}, {" + std::to_string(crc) + "}},";
        cases += "{\"string.md5\", {__texts[" + std::to_string(i + 1) + "]}, {\"" + md5 + "\"}},";
    }
    cases += "}";
    ExpectCases(cases);
}

}  // namespace
}  // namespace ScriptAPITesting
}  // namespace EngineCore
}  // namespace Tarvex
