// The writer: its exact layout, entity references, and values that must survive a
// write and a parse unchanged.
#include <gtest/gtest.h>

#include <string>

#include "EngineCore/HighLevel/XML/XMLDoc.h"
#include "EngineCore/HighLevel/XML/XMLNode.h"
#include "XMLTestUtil.h"

namespace Tarvex {
namespace EngineCore {
namespace {

using XMLTest::Describe;

std::string Xml(const XMLNode& node, DisplayOptions* options = &optDefault) {
    return node.GetXML(options).GetBuffer();
}

TEST(XMLNodeWrite, LayoutOfTheReferenceDocument) {
    XMLDoc doc;
    XMLNode* a = doc.AppendChild("a", nullptr);
    a->SetAttribute("x", "1");
    a->AppendChild("b", "t");
    a->AppendChild("c", nullptr)->SetAttribute("y", "2");
    EXPECT_EQ("\r\n\r\n<a x=\"1\" >\r\n\t<b>t</b>\r\n\t<c y=\"2\" />\r\n</a>", Xml(doc));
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
    EXPECT_EQ("<?xml version='1.0' ?><!DOCTYPE r><r><!-- c --><![CDATA[<x>]]><e k=\"\" /></r>", Xml(doc, &flat));
    DisplayOptions deep;
    deep.depth = 2;
    EXPECT_EQ("\r\n\t\t<e k=\"\" />", Xml(*doc.RootElement()->GetChild("e"), &deep));
    EXPECT_EQ(2u, deep.depth);
    XMLAttr blank;
    EXPECT_EQ(0u, blank.GetXML(&optDefault).GetLength());
}

TEST(XMLNodeWrite, ValueWithChildrenComesAfterThem) {
    XMLDoc doc;
    ASSERT_NE(nullptr, doc.Parse("<a><b/>tail</a>", nullptr));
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
    XMLEntityTable empty(none, 0);
    flat.entityTable = &empty;
    EXPECT_EQ("<n q=\"a\"b'c<d>&\" >x<y & \"z\"</n>", Xml(node, &flat));
    flat.entityTable = &entityDefault;
    flat.convertEntities = false;
    EXPECT_EQ("<n q=\"a\"b'c<d>&\" >x<y & \"z\"</n>", Xml(node, &flat));
}

TEST(XMLNodeWrite, ValuesSurviveWriteAndParse) {
    const char* values[] = {
        "plain", "<tag attr=\"v\">", "a & b &amp; c", "'single' \"double\"", "\ttab", "line\n", "\r\n both \r\n",
        " ", "   ", " \t ", "back\\", "back\\\\", "\\", "\\\\\\", "mid\\dle", "\\<", "caf\xC3\xA9", "&#60;",
        "trailing space ", " leading space", "]]>", "\\\n",
    };
    for (const char* value : values) {
        SCOPED_TRACE(::testing::PrintToString(std::string(value)));
        XMLDoc doc;
        XMLNode* root = doc.AppendChild("r", nullptr);
        root->SetAttribute("a", value);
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
    EXPECT_STREQ("123", r->GetChildText("b", &optDefault).GetBuffer());
    EXPECT_STREQ("x & y123", doc.GetText(&optDefault).GetBuffer());
    EXPECT_EQ(0u, r->GetChildText("z", &optDefault).GetLength());
}

}  // namespace
}  // namespace EngineCore
}  // namespace Tarvex
