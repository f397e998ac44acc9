// The writer: its exact layout, entity references, and values that must survive a
// write and a parse unchanged.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "EngineCore/HighLevel/XML/XMLDoc.h"
#include "EngineCore/HighLevel/XML/XMLNode.h"
#include "EngineCore/HighLevel/XML/XMLOutput.h"
#include "XMLTestUtil.h"

namespace Tarvex {
namespace EngineCore {
namespace {

using XMLTest::Describe;

// GetXML returns a temporary String, so its characters are copied into the std::string before it
// is destroyed; handing out the buffer itself would leave a dangling pointer.
std::string Xml(const XMLNode& node, DisplayOptions* options = &optDefault) {
    return node.GetXML(options).GetBuffer();
}

TEST(XMLNodeWrite, LayoutOfTheReferenceDocument) {
    XMLDoc doc;
    XMLNode* a = doc.AppendChild("a", nullptr);
    a->SetAttribute("x", "1");
    a->AppendChild("b", "t");
    a->AppendChild("c", nullptr)->SetAttribute("y", "2");
    // The document writes one line break of its own and each node starts with another, which gives
    // two at the top. Every attribute is followed by a space, hence the gap before ">" and "/>". A
    // value stands on the line of its tags, while children get lines of their own.
    EXPECT_EQ("\r\n\r\n<a x=\"1\" >\r\n\t<b>t</b>\r\n\t<c y=\"2\" />\r\n</a>", Xml(doc));
    // optDefault is shared by these tests, so a depth left behind by one write would shift the
    // indentation of the next.
    EXPECT_EQ(0u, optDefault.depth);
}

TEST(XMLNodeWrite, NodeKindsAndOptions) {
    XMLDoc doc;
    ASSERT_NE(nullptr, doc.Parse("<?xml version='1.0'?><!DOCTYPE r><r><!-- c --><![CDATA[<x>]]><e k=''/></r>",
                                 nullptr));
    EXPECT_EQ("\r\n\r\n<?xml version=\"1.0\" ?>\r\n<!DOCTYPE r>\r\n<r>\r\n\t<!-- c -->\r\n\t<![CDATA[<x>]]>"
              "\r\n\t<e k=\"\" />\r\n</r>",
              Xml(doc));
    DisplayOptions flat;
    flat.newLines = false;
    flat.quoteChar = '\'';
    // The chosen quote is used for the version value, but an empty value is written with double
    // quotes regardless.
    EXPECT_EQ("<?xml version='1.0' ?><!DOCTYPE r><r><!-- c --><![CDATA[<x>]]><e k=\"\" /></r>", Xml(doc, &flat));
    DisplayOptions deep;
    deep.depth = 2;
    // The starting depth comes from the options and not from the place in the tree: 2 gives two
    // tabs, although "e" is one level below the root.
    EXPECT_EQ("\r\n\t\t<e k=\"\" />", Xml(*doc.RootElement()->GetChild("e"), &deep));
    EXPECT_EQ(2u, deep.depth);
    // An attribute with neither name nor value writes nothing, not even an equals sign or a space.
    XMLAttr blank;
    EXPECT_EQ(0u, blank.GetXML(&optDefault).GetLength());
}

TEST(XMLNodeWrite, ValueWithChildrenComesAfterThem) {
    XMLDoc doc;
    ASSERT_NE(nullptr, doc.Parse("<a><b/>tail</a>", nullptr));
    // The value follows the last child without a line break, so parsing it again cannot pick up
    // layout characters in front of "tail". The closing tag still gets its own line.
    EXPECT_EQ("\r\n\r\n<a>\r\n\t<b/>tail\r\n</a>", Xml(doc));
}

TEST(XMLNodeWrite, EntityReferences) {
    XMLNode node("n");
    node.SetAttribute("q", "a\"b'c<d>&");
    node.SetValue("x<y & \"z\"");
    DisplayOptions flat;
    flat.newLines = false;
    EXPECT_EQ("<n q=\"a&quot;b&apos;c&lt;d&gt;&amp;\" >x&lt;y &amp; &quot;z&quot;</n>", Xml(node, &flat));
    XmlEntity none[1] = {{'&', "&amp;", 5}};
    // A table with no rows and a default table with conversion switched off must give the same
    // unchanged bytes; both ways are tried in turn.
    XMLEntityTable empty(none, 0);
    flat.entityTable = &empty;
    EXPECT_EQ("<n q=\"a\"b'c<d>&\" >x<y & \"z\"</n>", Xml(node, &flat));
    flat.entityTable = &entityDefault;
    flat.convertEntities = false;
    EXPECT_EQ("<n q=\"a\"b'c<d>&\" >x<y & \"z\"</n>", Xml(node, &flat));
}

TEST(XMLNodeWrite, ValuesSurviveWriteAndParse) {
    // These are values the parser would alter if they were written as they are: it drops tabs and
    // line breaks around text, ignores text made only of spaces, and lets a backslash protect a
    // following quote or "<". The writer has to use character references in such places.
    const char* values[] = {
        "plain", "<tag attr=\"v\">", "a & b &amp; c", "'single' \"double\"", "\ttab", "line\n", "\r\n both \r\n",
        " ", "   ", " \t ", "back\\", "back\\\\", "\\", "\\\\\\", "mid\\dle", "\\<", "caf\xC3\xA9", "&#60;",
        "trailing space ", " leading space", "]]>", "\\\n",
    };
    for (const char* value : values) {
        // The value is printed with its control characters escaped; otherwise tabs and line breaks
        // could not be told apart in a failure message.
        SCOPED_TRACE(::testing::PrintToString(std::string(value)));
        XMLDoc doc;
        XMLNode* root = doc.AppendChild("r", nullptr);
        root->SetAttribute("a", value);
        // The second attribute shows that the first ended where it should. If a final backslash in
        // "a" kept the closing quote from counting, the value would run on into "b".
        root->SetAttribute("b", "after");
        root->AppendChild("t", value);
        const String text = doc.GetXML(&optDefault);
        XMLDoc back;
        ASSERT_NE(nullptr, back.Parse(text.GetBuffer(), nullptr)) << text.GetBuffer();
        const XMLNode* r = back.RootElement();
        ASSERT_NE(nullptr, r);
        EXPECT_STREQ(value, r->Attribute("a"));
        EXPECT_STREQ("after", r->Attribute("b"));
        EXPECT_STREQ(value, r->GetChildValue("t"));
    }
}

TEST(XMLNodeWrite, TextContent) {
    XMLDoc doc;
    ASSERT_NE(nullptr, doc.Parse("<r><a>x &amp; y</a><b><c>1</c><![CDATA[2]]><!--no--><d>3</d></b></r>", nullptr));
    const XMLNode* r = doc.RootElement();
    EXPECT_STREQ("x & y", r->GetChildText("a", &optDefault).GetBuffer());
    // The text is collected in document order: 1 from "c", 2 from the CDATA section and 3 from
    // "d", while the comment adds nothing.
    EXPECT_STREQ("123", r->GetChildText("b", &optDefault).GetBuffer());
    EXPECT_STREQ("x & y123", doc.GetText(&optDefault).GetBuffer());
    EXPECT_EQ(0u, r->GetChildText("z", &optDefault).GetLength());
}

// The five references, written out independently of the writer.
std::string Escaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&apos;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            default: out += c;
        }
    }
    return out;
}

TEST(XMLNodeWrite, ExactBytesOfTrickyDocuments) {
    DisplayOptions flat;
    flat.newLines = false;
    struct Case {
        const char* name;
        const char* source;
        const DisplayOptions* options;
        const char* expected;
    };
    // The source texts use numeric references to get bytes past the parser that it would drop or
    // treat specially. Two rules show in the results. In a run of backslashes at the end, only an
    // odd count needs a reference, and only for the last one: one gives "&#92;", two stay as they
    // are, three give two plain ones and "&#92;". In a value of two spaces, only the first becomes
    // "&#32;", which is enough to keep the value from counting as blank.
    const Case cases[] = {
        {"entities", "<r a='&lt;&amp;&gt;' b='\"q\"' c=\"x'y\"><t>1 &lt; 2 &amp;&amp; 3 &gt; 2</t></r>", &optDefault,
         "\r\n\r\n<r a=\"&lt;&amp;&gt;\" b=\"&quot;q&quot;\" c=\"x&apos;y\" >\r\n\t<t>1 &lt; 2 &amp;&amp; 3 &gt; 2</t>"
         "\r\n</r>"},
        {"only references", "<t>&amp;&lt;&gt;&quot;&apos;</t>", &flat, "<t>&amp;&lt;&gt;&quot;&apos;</t>"},
        {"empty", "<e/>", &optDefault, "\r\n\r\n<e/>"},
        {"empty attribute", "<e a='' b='x'/>", &flat, "<e a=\"\" b=\"x\" />"},
        {"nested", "<a><b><c><d>x</d></c><e/></b></a>", &optDefault,
         "\r\n\r\n<a>\r\n\t<b>\r\n\t\t<c>\r\n\t\t\t<d>x</d>\r\n\t\t</c>\r\n\t\t<e/>\r\n\t</b>\r\n</a>"},
        {"line spaces and blanks", "<r a='&#9;x&#10;' b='&#32;&#32;'><t>&#13;&#10;y&#9;</t></r>", &flat,
         "<r a=\"&#9;x&#10;\" b=\"&#32; \" ><t>&#13;&#10;y&#9;</t></r>"},
        {"backslashes", "<r a='a&#92;' b='a&#92;&#92;' c='&#92;&#92;&#92;'/>", &flat,
         "<r a=\"a&#92;\" b=\"a\\\\\" c=\"\\\\&#92;\" />"},
        {"other kinds", "<?pi x='&amp;'?><r><!--a<b--><![CDATA[<&>]]></r>", &flat,
         "<?pi x=\"&amp;\" ?><r><!--a<b--><![CDATA[<&>]]></r>"},
        {"names of every short length",
         "<a1 b12='1' c123='12' d1234='123' e12345678='1234567' f123456789012345='12345678'"
         " g1234567890123456='123456789012345' h12345678901234567='1234567890123456&amp;'/>",
         &flat,
         "<a1 b12=\"1\" c123=\"12\" d1234=\"123\" e12345678=\"1234567\" f123456789012345=\"12345678\""
         " g1234567890123456=\"123456789012345\" h12345678901234567=\"1234567890123456&amp;\" />"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        XMLDoc doc;
        ASSERT_NE(nullptr, doc.Parse(c.source, nullptr));
        // A copy is used because the writer takes options it may change, and the rows only hold
        // them as const. The depth is compared afterwards to show that it was restored.
        DisplayOptions options = *c.options;
        EXPECT_EQ(c.expected, Xml(doc, &options));
        EXPECT_EQ(c.options->depth, options.depth);
    }
}

TEST(XMLNodeWrite, ExactBytesOfBuiltTrees) {
    DisplayOptions flat;
    flat.newLines = false;
    // Every short length of name and text, with references at the ends and inside.
    for (uint32_t n = 1; n <= 20; ++n) {
        for (uint32_t m = 0; m <= 40; ++m) {
            const std::string name(n, 'n');
            std::string value;
            // Stepping by 7 through 15 characters reaches each of them once in every 15 steps, and
            // n shifts the start. For n = 1 the value begins with "b" and then "<" (index 8); for
            // n = 14 it begins with "&".
            for (uint32_t i = 0; i < m; ++i) value += "abcdefgh<ijklm&"[(i * 7 + n) % 15];
            XMLNode node(name.c_str());
            // Length 0 leaves the value unset, so the element must come out in its short form, for
            // example "<n/>".
            if (m) node.SetValue(value.c_str());
            const std::string expected =
                m ? "<" + name + ">" + Escaped(value) + "</" + name + ">" : "<" + name + "/>";
            ASSERT_EQ(expected, Xml(node, &flat)) << n << " " << m;
        }
    }
    // Long texts: runs longer than any buffer step, references throughout.
    for (uint32_t size : {4095u, 4096u, 4097u, 70000u}) {
        std::string value;
        // One chunk in 53 holds the five characters that need references, starting with the very
        // first; the plain chunks between them form long runs that can be copied as they are.
        for (uint32_t i = 0; value.size() < size; ++i) value += i % 53 ? "lorem " : "<&\"'> ";
        value.resize(size);
        // The cut above can fall anywhere, even behind a space. A fixed last letter keeps the
        // expected text free of special treatment at the end of a value.
        value.back() = 'z';
        XMLDoc doc;
        XMLNode* root = doc.AppendChild("r", nullptr);
        root->SetAttribute("v", value.c_str());
        root->AppendChild("t", value.c_str());
        EXPECT_EQ("\r\n\r\n<r v=\"" + Escaped(value) + "\" >\r\n\t<t>" + Escaped(value) + "</t>\r\n</r>",
                  Xml(doc))
            << size;
    }
    // Deep indentation, numbers, and a write starting at a given depth.
    XMLDoc doc;
    XMLNode* node = &doc;
    // The first "d" is written at depth 0, so the twentieth is indented by 19 tabs. It alone has
    // attributes and no child, so it is built separately from the loops for the opening and
    // closing tags.
    for (int i = 0; i < 20; ++i) node = node->AppendChild("d", nullptr);
    node->SetAttribute("i", -42);
    node->SetAttribute("f", 1.5f);
    std::string expected = "\r\n";
    for (int i = 0; i < 19; ++i) expected += "\r\n" + std::string(size_t(i), '\t') + "<d>";
    expected += "\r\n" + std::string(19, '\t') + "<d i=\"-42\" f=\"1.500000\" />";
    for (int i = 18; i >= 0; --i) expected += "\r\n" + std::string(size_t(i), '\t') + "</d>";
    EXPECT_EQ(expected, Xml(doc));
    DisplayOptions deep;
    deep.depth = 17;
    EXPECT_EQ("\r\n" + std::string(17, '\t') + "<d i=\"-42\" f=\"1.500000\" />", Xml(*node, &deep));
    // Attributes without a name or without anything; another quote; no conversion.
    XMLNode odd("o");
    odd.AppendAttr("", "v<");
    odd.AppendAttr("", "");
    odd.AppendAttr("k", "'");
    DisplayOptions single = flat;
    single.quoteChar = '\'';
    // An attribute without a name but with a value is still written, beginning with the equals
    // sign; the one with both parts empty is left out. The reference for the quote is used
    // whichever quote character surrounds the value.
    EXPECT_EQ("<o =\"v&lt;\" k=\"&apos;\" />", Xml(odd, &flat));
    EXPECT_EQ("<o ='v&lt;' k='&apos;' />", Xml(odd, &single));
    single.convertEntities = false;
    EXPECT_EQ("<o ='v<' k=''' />", Xml(odd, &single));
}

TEST(XMLNodeWrite, OwnEntityTables) {
    XMLNode node("n");
    node.SetValue("a<b&c%d\x01z");
    DisplayOptions flat;
    flat.newLines = false;
    // A table whose rows were edited after it was made.
    XmlEntity edited[5] = {{'&', "&amp;", 5}, {'"', "&quot;", 6}, {'\'', "&apos;", 6}, {'<', "&lt;", 4},
                           {'>', "&gt;", 4}};
    // The table is made before the rows change, and the new content must still be used, so nothing
    // taken from the rows at construction may be relied on later without checking it.
    XMLEntityTable editedTable(edited);
    edited[1].character = '%';
    // The length stored in the row stays at 6, yet the full reference of ten characters is
    // expected in the output.
    std::strcpy(edited[1].reference, "&percent1;");  // ten characters
    flat.entityTable = &editedTable;
    EXPECT_EQ("<n>a&lt;b&amp;c&percent1;d\x01z</n>", Xml(node, &flat));
    // More rows than the table maps ahead, the first row of a byte winning,
    // and a row far down the table.
    std::vector<XmlEntity> rows(130, XmlEntity{'\x01', "&one;", 5});
    rows[1] = XmlEntity{'\x01', "&other;", 7};
    // This is the last of the 130 rows. Rows 0 to 128 all name the byte 1, where row 0 wins with
    // "&one;". "<" and "&" have no row in this table and stay unchanged.
    rows[129] = XmlEntity{'z', "&zed;", 5};
    XMLEntityTable longTable(rows.data(), uint32_t(rows.size()));
    flat.entityTable = &longTable;
    EXPECT_EQ("<n>a<b&c%d&one;&zed;</n>", Xml(node, &flat));
    String converted;
    // The conversion called directly on the table has to agree with what the writer produces
    // through it.
    longTable.Entity2Ref(node.GetValue(), &converted);
    EXPECT_STREQ("a<b&c%d&one;&zed;", converted.GetBuffer());
}

TEST(XMLNodeWrite, LargeDocumentsAreWrittenWhole) {
    // Several megabytes: the output grows many times and hands out its room in steps.
    XMLDoc doc;
    XMLNode* root = doc.AppendChild("root", nullptr);
    std::string expected = "\r\n\r\n<root>";
    for (int i = 0; i < 120000; ++i) {
        // Every third value is a bare number and the others also carry references, so short plain
        // texts and converted ones alternate: "0", then "1 & <more>".
        const std::string value = std::to_string(i) + (i % 3 ? " & <more>" : "");
        XMLNode* field = root->AppendChild("field", value.c_str());
        field->SetAttribute("k", i % 2 ? "v\"q" : "plain");
        expected += "\r\n\t<field k=\"" + Escaped(i % 2 ? "v\"q" : "plain") + "\" >" + Escaped(value) + "</field>";
    }
    expected += "\r\n</root>";
    const String text = doc.GetXML(&optDefault);
    ASSERT_EQ(expected.size(), text.GetCharCount());
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing both texts, which are several
    // megabytes long.
    EXPECT_TRUE(expected == text.GetBuffer());
    // The same again after something else was appended by bytes.
    XMLOutput out;
    // Five megabytes (5,242,880 bytes) are already in the output, so the write has to continue
    // from a large size and leave those bytes in place.
    std::string head(5u << 20, 'h');
    out.Append(head.c_str(), uint32_t(head.size()));
    // Null options give the same layout as optDefault, so the text expected above can be used
    // again.
    ASSERT_TRUE(root->WriteXML(out, nullptr));
    // The root alone: without the document's line break.
    ASSERT_EQ(head.size() + expected.size() - 2, out.GetSize());
    // The expected text starts with the document's "\r\n", which the root alone does not write, so
    // the comparison skips two bytes there and the whole head in the output.
    EXPECT_TRUE(0 == std::memcmp(out.GetData() + head.size(), expected.data() + 2, expected.size() - 2));
}

TEST(XMLNodeWrite, AppendsToAnOutputInUse) {
    XMLOutput out;
    out.Append("head:", 5);
    XMLNode node("n");
    node.SetAttribute("a", "<");
    DisplayOptions flat;
    flat.newLines = false;
    ASSERT_TRUE(node.WriteXML(out, &flat));
    // An attribute written alone ends with the same space it has inside a tag, which is why the
    // expected text ends with one.
    node.GetAttr(0u)->WriteXML(out, &flat);
    EXPECT_EQ("head:<n a=\"&lt;\" />a=\"&lt;\" ", std::string(out.GetData(), out.GetSize()));
    // Once an output is marked as failed, further writes to it report false, so a caller can do
    // several writes and check the result at the end.
    out.MarkFailed();
    EXPECT_FALSE(node.WriteXML(out, &flat));
}

}  // namespace
}  // namespace EngineCore
}  // namespace Tarvex
