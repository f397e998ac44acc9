// A corpus of documents with comments, CDATA, processing instructions, DOCTYPE
// declarations, references and attributes: parsing, writing and parsing again
// gives the same tree, writing is stable, and what is written is well-formed for
// an independent checker (xmllint), where one is installed.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

#include "EngineCore/HighLevel/XML/XMLObject.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "XMLTestUtil.h"

namespace Tarvex {
namespace EngineCore {
namespace {

using XMLTest::Describe;

const char* const kCorpus[] = {
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE config SYSTEM \"config.dtd\">\n"
    "<!-- network configuration -->\n"
    "<config version=\"2\">\n"
    "  <server name=\"main\" host=\"127.0.0.1\" port=\"8080\"/>\n"
    "  <server name='backup' host='localhost' port='8081'>\n"
    "    <note>fallback &amp; spare</note>\n"
    "  </server>\n"
    "  <motd><![CDATA[Welcome <player> & \"friends\"]]></motd>\n"
    "</config>\n",

    "<Environment name=\"Profile\">\r\n"
    "\t<Variable name=\"score\" type=\"number\">1500</Variable>\r\n"
    "\t<Variable name=\"nick\" type=\"string\">&lt;Zed&gt; &quot;the&quot; O&apos;Neil</Variable>\r\n"
    "\t<Variable name=\"path\" type=\"string\">C:\\games\\data</Variable>\r\n"
    "\t<Variable name=\"empty\" type=\"string\"/>\r\n"
    "</Environment>",

    "<!DOCTYPE doc [\n"
    "  <!ELEMENT doc (#PCDATA | p)*>\n"
    "  <!ATTLIST p id ID #IMPLIED>\n"
    "  <!-- a > inside a comment of the subset -->\n"
    "]>\n"
    "<doc><p id=\"a1\">caf&#233; &#x263A; &#60;tag&#62;</p><?render mode=\"fast\"?><p/></doc>",

    "<L><S Ref=\"Long_Language_Description_1\">English</S>"
    "<L><C Cat=\"Menu\"><S Ref=\"Play\">Play</S><S Ref=\"Quit\"></S></C></L></L>",

    "<a>\n <b><c><d><e f=\"1\" g=\"2\" h=\"3\">deep</e></d></c></b>\n <!--x--><![CDATA[\n  keep ]] this\n]]>\n</a>",
};

std::string WriteToTemp(const std::string& text, int index) {
    const std::string path =
        std::string("/tmp/tvx_xml_rt_") + std::to_string(getpid()) + "_" + std::to_string(index) + ".xml";
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

TEST(XMLRoundTrip, ParseWriteParseKeepsTheTree) {
    int index = 0;
    for (const char* source : kCorpus) {
        SCOPED_TRACE(index++);
        XMLObject first;
        ASSERT_TRUE(first.CreateFromString(source));
        String written;
        ASSERT_TRUE(first.DumpToString(written));
        XMLObject second;
        ASSERT_TRUE(second.CreateFromString(written.GetBuffer())) << written.GetBuffer();
        EXPECT_EQ(Describe(first.GetDocument()), Describe(second.GetDocument()));
        String rewritten;
        ASSERT_TRUE(second.DumpToString(rewritten));
        EXPECT_STREQ(written.GetBuffer(), rewritten.GetBuffer());
    }
}

TEST(XMLRoundTrip, WrittenTextIsWellFormed) {
    if (std::system("xmllint --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "xmllint is not installed";
    int index = 0;
    for (const char* source : kCorpus) {
        SCOPED_TRACE(index);
        const std::string original = WriteToTemp(source, 100 + index);
        ASSERT_EQ(0, std::system(("xmllint --noout " + original).c_str())) << "the corpus itself is bad";
        std::remove(original.c_str());
        XMLObject xml;
        ASSERT_TRUE(xml.CreateFromString(source));
        String written;
        ASSERT_TRUE(xml.DumpToString(written));
        std::string text = written.GetBuffer();
        // Every node starts on a new line, the first one too; an XML declaration
        // must open the text, so those leading line breaks are cut for the check.
        if (text.find("\r\n\r\n<?xml ") == 0) text = text.substr(4);
        const std::string path = WriteToTemp(text, index++);
        EXPECT_EQ(0, std::system(("xmllint --noout " + path).c_str())) << text;
        std::remove(path.c_str());
    }
}

}  // namespace
}  // namespace EngineCore
}  // namespace Tarvex
