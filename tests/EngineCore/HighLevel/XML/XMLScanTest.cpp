// The scanning helpers and the entity table.
#include <gtest/gtest.h>

#include <cstring>

#include "EngineCore/HighLevel/XML/XMLEntityTable.h"
#include "EngineCore/HighLevel/XML/XMLScan.h"
#include "EngineCore/LowLevel/Core/String.h"

namespace Tarvex {
namespace EngineCore {
namespace {

TEST(XMLScan, PositionsFound) {
    const char* t = "a\\<b<c";
    EXPECT_EQ(t + 2, _tcsechr(t, '<', 0));
    EXPECT_EQ(t + 4, _tcsechr(t, '<', '\\'));
    const char* end = "ab\\";
    EXPECT_EQ(end + 3, _tcsechr(end, '<', '\\'));  // an escape at the end stops at the terminator
    EXPECT_EQ(nullptr, _tcsechr(nullptr, '<', 0));
    EXPECT_EQ(t + 6, _tcsechr(t, 'z', 0));
    const char* s = " \t\r\n\v\fx";
    EXPECT_EQ(s + 6, _tcsskip(s));
    EXPECT_EQ(nullptr, _tcsskip(nullptr));
    const char* b = "ab\\ c d";
    EXPECT_EQ(b + 3, _tcsepbrk(b, " ", '\\'));  // only the escape itself is never a match
    EXPECT_EQ(b + 2, _tcsepbrk(b, "\\", 0));
    EXPECT_EQ(b + 7, _tcsepbrk(b, "\\", '\\'));
    EXPECT_EQ(nullptr, _tcsepbrk(nullptr, " ", 0));
}

TEST(XMLScan, CaseBlindSearchAndCompare) {
    const char* t = "xx<!DocType r>";
    EXPECT_EQ(t + 2, _tcsenistr(t, "<!doctype", 9, 0));
    EXPECT_EQ(t + 2, _tcseistr(t, "<!DOCTYPE", 0));
    const char* escaped = "a\\-->b-->";
    const char* after = nullptr;
    EXPECT_EQ(escaped + 2, _tcsenistrEnd(escaped, "-->", 3, '\\', &after));
    EXPECT_EQ(escaped + 5, after);
    const char* stepped = "-\\->";
    EXPECT_EQ(stepped, _tcsenistrEnd(stepped, "-->", 3, '\\', &after));
    EXPECT_EQ(stepped + 4, after);
    EXPECT_EQ(t + 14, _tcsenistr(t, "zz", 2, 0));
    EXPECT_EQ(0, _tcsenicmp("<?XML", "<?xml", 5, 0));
    EXPECT_EQ(1, _tcsenicmp("<b", "<a", 2, 0));
    EXPECT_EQ(-1, _tcsenicmp("<a", "<b", 2, 0));
    EXPECT_EQ(-1, _tcsenicmp("<", "<?", 2, 0));
    EXPECT_EQ(0, _tcsenicmp("\\<?", "<?", 2, '\\'));
    EXPECT_EQ(3u, _tcselen('\\', "a\\bc", "a\\bc" + 4));
    char out[4] = {};
    _tcsecpy(out, '\\', "a\\bc", "a\\bc" + 4);
    EXPECT_STREQ("abc", out);
}

TEST(XMLScan, SetStringTrimRules) {
    struct Case {
        const char* run;
        bool trim;
        const char* stored;
    } cases[] = {
        {"\n\t x \n", false, " x "}, {"\n\t x \n", true, "x"},   {"   ", false, ""},
        {" \t ", false, " \t "},      {"\t \tx\t \t", true, "\tx\t"}, {"", false, ""},
        {"a b", false, "a b"},
    };
    for (const Case& c : cases) {
        String target("old");
        _SetString(c.run, c.run + std::strlen(c.run), &target, c.trim, 0);
        EXPECT_STREQ(c.stored, target.GetBuffer()) << '"' << c.run << '"';
    }
    String target("old");
    _SetString("abc", "abc", &target, false, 0);
    EXPECT_EQ(0u, target.GetLength());
}

TEST(XMLEntityTable, LookupsAndConversions) {
    XMLEntityTable table(aEntityTable);
    EXPECT_EQ(5u, table.GetSize());
    EXPECT_EQ(nullptr, table.GetEntityAt(5));
    EXPECT_STREQ("&quot;", table.GetEntity('"')->reference);
    EXPECT_EQ(nullptr, table.GetEntity('x'));
    EXPECT_EQ('<', table.GetReference("&lt;x")->character);
    EXPECT_EQ(nullptr, table.GetReference("&lt"));
    EXPECT_EQ(nullptr, table.GetReference("x&lt;"));
    EXPECT_EQ(3u, table.GetEntityCount("a<b>&"));
    EXPECT_EQ(0u, table.GetEntityCount(nullptr));

    String s("a<b & \"c\"");
    table.Entity2Ref(s, &s);
    EXPECT_STREQ("a&lt;b &amp; &quot;c&quot;", s.GetBuffer());
    table.Ref2Entity(s, &s);
    EXPECT_STREQ("a<b & \"c\"", s.GetBuffer());
    String refs("&ampx &amp;x &#65;&#x42; &#xZ; &");
    String out;
    table.Ref2Entity(refs, &out);
    EXPECT_STREQ("&ampx &x AB &#xZ; &", out.GetBuffer());

    XMLEntityTable empty(aEntityTable, 0);
    EXPECT_EQ(0u, empty.GetEntityCount("<&>"));
    String raw("<&lt;>");
    empty.Entity2Ref(raw, &out);
    EXPECT_STREQ("<&lt;>", out.GetBuffer());
    empty.Ref2Entity(raw, &out);
    EXPECT_STREQ("<&lt;>", out.GetBuffer());
}

TEST(XMLEntityTable, NumericReferences) {
    struct Case {
        const char* text;
        uint32_t codePoint;  // 0: not a reference XML allows
    } cases[] = {
        {"&#9;", 9},        {"&#65;", 65},     {"&#x41;", 0x41},   {"&#x10FFFF;", 0x10FFFF},
        {"&#0;", 0},        {"&#x110000;", 0}, {"&#xD800;", 0},    {"&#99999999999;", 0},
        {"&#X41;", 0},      {"&#;", 0},        {"&#65", 0},        {"&#1;", 0},
    };
    for (const Case& c : cases) {
        uint32_t length = 0;
        EXPECT_EQ(c.codePoint,
                  XMLEntityTable::ParseNumericReference(c.text, c.text + std::strlen(c.text), &length))
            << c.text;
        if (c.codePoint) {
            EXPECT_EQ(std::strlen(c.text), length);
        }
    }
    char utf8[4];
    EXPECT_EQ(2u, XMLEntityTable::EncodeUTF8(0xE9, utf8));
    EXPECT_EQ(3u, XMLEntityTable::EncodeUTF8(0x263A, utf8));
    EXPECT_EQ(4u, XMLEntityTable::EncodeUTF8(0x1F600, utf8));
}

}  // namespace
}  // namespace EngineCore
}  // namespace Tarvex
