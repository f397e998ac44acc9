// The scanning helpers and the entity table.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "EngineCore/HighLevel/XML/XMLEntityTable.h"
#include "EngineCore/HighLevel/XML/XMLScan.h"
#include "EngineCore/HighLevel/XML/XMLStopScan.h"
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

// The wide scans give the byte walk's answer for every class, from every
// place in a 16-byte block, with the stop anywhere in the next blocks: bytes
// of 0x80 and over and control bytes that are not stops are passed over.
TEST(XMLStopScan, WideScansFindWhatTheByteWalkFinds) {
    using Scan = const char* (*)(const char*);
    struct Class {
        const char* name;
        Scan wide;
        Scan bytewise;
    } classes[] = {
        {"tag name", &XMLStop::Find<XMLStop::kTagName>, &XMLStop::FindBytewise<XMLStop::kTagName>},
        {"attribute name", &XMLStop::Find<XMLStop::kAttrName>, &XMLStop::FindBytewise<XMLStop::kAttrName>},
        {"bare value", &XMLStop::Find<XMLStop::kBare>, &XMLStop::FindBytewise<XMLStop::kBare>},
        {"text", &XMLStop::Find<XMLStop::kText>, &XMLStop::FindBytewise<XMLStop::kText>},
        {"double quoted", &XMLStop::Find<XMLStop::kDouble>, &XMLStop::FindBytewise<XMLStop::kDouble>},
        {"single quoted", &XMLStop::Find<XMLStop::kSingle>, &XMLStop::FindBytewise<XMLStop::kSingle>},
        {"markup", &XMLStop::Find<XMLStop::kOpen>, &XMLStop::FindBytewise<XMLStop::kOpen>},
    };
    const unsigned char probes[] = {' ', '\t', '\r', '\n', '\v', '\f', 1, 0x1F, '/', '>', '=', '<', '"', '\'',
                                    '\\', '!', 0x7F, 0x80, 0xA0, 0xC3, 0xFF};
    alignas(16) char text[80];
    for (const Class& k : classes) {
        for (unsigned start = 0; start < 16; ++start) {
            for (unsigned at = start; at < start + 40; ++at) {
                for (unsigned char probe : probes) {
                    std::memset(text, 0xE9, sizeof text);  // a byte no class stops at
                    text[at] = char(probe);
                    text[start + 48] = 0;
                    ASSERT_EQ(k.bytewise(text + start) - text, k.wide(text + start) - text)
                        << k.name << ", start " << start << ", byte " << int(probe) << " at " << at;
                }
            }
            // Nothing but the terminator, right at the start and further on.
            std::memset(text, 'a', sizeof text);
            text[start] = 0;
            ASSERT_EQ(text + start, k.wide(text + start)) << k.name;
            text[start] = 'a';
            text[start + 33] = 0;
            ASSERT_EQ(text + start + 33, k.wide(text + start)) << k.name;
        }
    }
}

// A text whose terminator is the last byte before an unreadable page: the
// wide scans never touch the page after it, from any starting place.
TEST(XMLStopScan, ScansStopAtTheTerminatorsPage) {
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    void* map = mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(MAP_FAILED, map);
    char* first = static_cast<char*>(map);
    ASSERT_EQ(0, mprotect(first + page, page, PROT_NONE));
    std::memset(first, 'a', page);
    char* terminator = first + page - 1;
    *terminator = 0;
    for (size_t back = 1; back <= 40; ++back) {
        const char* text = terminator - back;
        EXPECT_EQ(terminator, XMLStop::Find<XMLStop::kTagName>(text));
        EXPECT_EQ(terminator, XMLStop::Find<XMLStop::kText>(text));
        EXPECT_EQ(terminator, XMLStop::FindUnescaped<XMLStop::kDouble>(text));
    }
    terminator[-1] = '\\';  // an escape standing last: the terminator after it
    EXPECT_EQ(terminator, XMLStop::FindUnescaped<XMLStop::kText>(terminator - 5));
    munmap(map, 2 * page);
}

TEST(XMLStopScan, EscapedStopsArePassedOver) {
    struct Case {
        const char* text;
        size_t found;  // offset of the answer
    } cases[] = {
        {"ab<c", 2},
        {"a\\<b<c", 4},            // the escaped "<" is stepped over
        {"a\\\\<b", 3},          // an escaped escape leaves the "<" a stop
        {"ab\\", 3},               // an escape standing last: the terminator after it
        {"0123456789abcde\\<x<", 18},  // the escape last in its block, its byte in the next
        {"", 0},
    };
    for (const Case& c : cases) {
        std::vector<char> copy(c.text, c.text + std::strlen(c.text) + 1);
        for (unsigned shift = 0; shift < 16; ++shift) {  // every place in a block
            alignas(16) char text[64] = {};
            std::memcpy(text + shift, copy.data(), copy.size());
            EXPECT_EQ(text + shift + c.found, XMLStop::FindUnescaped<XMLStop::kText>(text + shift))
                << c.text << " at " << shift;
        }
    }
}

// Decoding into a buffer of the text's own size: every result fits, named and
// numeric references, references that are not, and a row with an empty
// reference (which matches nothing rather than standing still).
TEST(XMLEntityTable, DecodesIntoTheTextsOwnRoom) {
    XMLEntityTable table(aEntityTable);
    struct Case {
        const char* text;
        const char* decoded;
    } cases[] = {
        {"a &lt;b&gt; &amp;&amp; &quot;c&apos;", "a <b> && \"c'"},
        {"&#65;&#x42;&#x263A;&#x1F600;", "AB\xE2\x98\xBA\xF0\x9F\x98\x80"},
        {"&#x80;&#128;", "\xC2\x80\xC2\x80"},
        {"&ampx &#xZ; & &", "&ampx &#xZ; & &"},
        {"&", "&"},
        {"&lt", "&lt"},
        {"plain", "plain"},
    };
    for (const Case& c : cases) {
        const uint32_t size = uint32_t(std::strlen(c.text));
        std::vector<char> out(size + 8, '#');
        char* end = table.WriteRef2Entity(out.data(), c.text, size);
        EXPECT_EQ(std::string(c.decoded), std::string(out.data(), end)) << c.text;
        for (size_t i = size; i < out.size(); ++i) EXPECT_EQ('#', out[i]) << c.text << ": written past the room";
        String viaOutput(c.text), decoded;
        table.Ref2Entity(viaOutput, &decoded);
        EXPECT_STREQ(c.decoded, decoded.GetBuffer());
    }
    XmlEntity rows[2] = {{'?', "", 0}, {'<', "&lt;", 4}};
    XMLEntityTable withEmpty(rows, 2);
    char out[8];
    char* end = withEmpty.WriteRef2Entity(out, "a&lt;&b", 7);
    EXPECT_EQ("a<&b", std::string(out, end));
}

}  // namespace
}  // namespace EngineCore
}  // namespace Tarvex
