// Parsed trees live in their document's arena: what the rest of the engine may do
// with them (detach, move texts out, edit, reparse, write large texts) must work
// as with heap nodes and give every byte back.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "EngineCore/HighLevel/XML/XMLDoc.h"
#include "EngineCore/HighLevel/XML/XMLObject.h"
#include "EngineCore/HighLevel/XML/XMLOutput.h"
#include "Support/MemoryCounters.h"
#include "XMLTestUtil.h"

namespace Tarvex {
namespace EngineCore {
namespace {

using Testing::MemoryCounters;
using XMLTest::Describe;

TEST(XMLArena, DetachedNodesAndTextsOutliveTheirDocument) {
    MemoryCounters before;
    XMLNode* kept = nullptr;
    XMLAttr* attr = nullptr;
    String moved;
    {
        XMLDoc doc;
        ASSERT_NE(nullptr, doc.Parse("<r><a x=\"1\" y='&lt;2'><b>u</b></a><c z=\"moved out\"/></r>", nullptr));
        XMLNode* root = doc.RootElement();
        XMLNode* a = root->GetChild("a");
        kept = root->DetachChild(a);
        EXPECT_EQ(a, kept);  // the same node, not a copy
        attr = kept->DetachAttr(kept->GetAttr("y"));
        moved = std::move(root->GetChild("c")->GetAttr("z")->value);
        root->GetChild("c")->SetName("renamed");  // a heap text in place of an arena one
        EXPECT_EQ("E:r(E:renamed[z=])", Describe(root));
    }
    EXPECT_STREQ("moved out", moved.GetBuffer());
    moved.Empty();
    ASSERT_NE(nullptr, attr);
    EXPECT_STREQ("<2", attr->GetValue().GetBuffer());
    EXPECT_EQ("E:a[x=1](E:b'u')", Describe(kept));
    kept->AppendChild("new", "v");
    EXPECT_EQ("E:a[x=1](E:b'u',E:new'v')", Describe(kept));
    TVX_DELETE(attr);
    TVX_DELETE(kept);
    before.ExpectUnchanged();
}

TEST(XMLArena, EmptyingAndReparsingGivesEveryBlockBack) {
    MemoryCounters before;
    {
        XMLObject xml;
        std::string text = "<list>";
        for (int i = 0; i < 2000; ++i) text += "<item id=\"" + std::to_string(i) + "\">v &amp; w</item>";
        text += "</list>";
        for (int round = 0; round < 3; ++round) {
            ASSERT_TRUE(xml.CreateFromString(text.c_str()));
            EXPECT_EQ(2000u, xml.GetDocument()->RootElement()->GetChildCount());
            // Edits mix heap blocks into the tree.
            XMLNode* first = xml.GetDocument()->RootElement()->FirstChild();
            first->SetAttribute("id", "changed");
            first->SetValue("text");
            xml.GetDocument()->RootElement()->RemoveChildAt(5);
        }
        xml.Empty();
        EXPECT_TRUE(xml.IsEmpty());
    }
    before.ExpectUnchanged();
}

// Trees built through the API join the document's arena too; one edited for a
// long time falls back to the heap rather than filling the arena with dead blocks.
TEST(XMLArena, BuiltTreesShareTheArenaAndEditsStayBounded) {
    MemoryCounters before;
    {
        XMLDoc doc;
        XMLNode* root = doc.AppendChild("root", nullptr);
        ASSERT_NE(nullptr, root);
        XMLNode* kept = root->AppendChild("kept", "v");
        kept->SetAttribute("k", "w");
        const int64_t settled = Memory::GetAllocSize();
        for (int i = 0; i < 50000; ++i) {
            XMLNode* child = root->AppendChild("item", "text");
            ASSERT_NE(nullptr, child);
            child->SetAttribute("id", "x");
            root->RemoveChild(child);
        }
        EXPECT_LT(Memory::GetAllocSize() - settled, int64_t(1) << 20);
        EXPECT_EQ("E:root(E:kept[k=w]'v')", Describe(root));
        XMLNode* detached = root->DetachChild(kept);
        EXPECT_EQ(kept, detached);
        doc.Empty();
        EXPECT_STREQ("w", detached->Attribute("k"));
        TVX_DELETE(detached);
    }
    before.ExpectUnchanged();
}

// A document whose tree no block left frees its arena in one go; each row moves
// or adds pieces between two documents and ends them in both orders: the one
// left must write the same text as before and every byte come back.
TEST(XMLArena, TreesMovedBetweenDocumentsSurviveEitherTeardown) {
    std::string big(6000, 'x');  // a text too long for the arena's chunks
    std::string many = "<r a1='1' a2='2' a3='3' a4='4' a5='5' a6='6'>";
    for (int i = 0; i < 40; ++i) many += "<i n='" + std::to_string(i) + "'/>";
    many += "<big>" + big + "</big><?pi k='v'?><!-- c --><x><![CDATA[d]]></x></r>";
    struct Case {
        const char* name;
        void (*edit)(XMLDoc& a, XMLDoc& b);  // both parsed from `many`
    };
    static const Case kCases[] = {
        {"untouched", [](XMLDoc&, XMLDoc&) {}},
        {"element moved from a to b",
         [](XMLDoc& a, XMLDoc& b) {
             XMLNode* moved = a.RootElement()->DetachChild(a.RootElement()->GetChild("x"));
             b.RootElement()->AppendChild(moved);
             EXPECT_EQ(2u, b.RootElement()->GetChildCount("x"));
         }},
        {"large text moved from a to b",
         [](XMLDoc& a, XMLDoc& b) {
             XMLNode* moved = a.RootElement()->DetachChild(a.RootElement()->GetChild("big"));
             b.RootElement()->InsertBeforeChild(b.RootElement()->FirstChild(), moved);
             EXPECT_EQ(moved, b.RootElement()->FirstChild());
         }},
        {"attribute moved from a to b",
         [](XMLDoc& a, XMLDoc& b) {
             XMLNode* from = a.RootElement();
             b.RootElement()->GetChild("x")->AppendAttr(from->DetachAttr(from->GetAttr("a6")));
             EXPECT_STREQ("6", b.RootElement()->GetChildAttrValue("x", "a6"));
         }},
        {"heap nodes and texts added to a",
         [](XMLDoc& a, XMLDoc&) {
             XMLNode* added = XMLNode::CreateNode("heap", "v");
             added->SetAttribute("k", 1);
             a.RootElement()->AppendChild(added);
             a.RootElement()->GetChild("i")->SetName("renamed");
             a.RootElement()->SetAttribute("a1", "changed");
             a.RootElement()->AppendChild("built", "w")->SetAttribute("z", "y");
             a.RootElement()->AppendChildBranch(a.RootElement()->GetChild("x"));
         }},
        {"trees swapped, one of them edited",
         [](XMLDoc& a, XMLDoc& b) {
             b.RootElement()->AppendChild(XMLNode::CreateNode("heap", "v"));
             b.RootElement()->GetChild("i")->SetName("renamed");
             a.SwapTree(b);
             EXPECT_NE(nullptr, a.RootElement()->GetChild("heap"));
             EXPECT_EQ(nullptr, b.RootElement()->GetChild("heap"));
             EXPECT_EQ(&a, a.RootElement()->Parent());
             EXPECT_EQ(&b, b.RootElement()->Parent());
             const uint32_t top = b.GetChildCount();
             EXPECT_NE(nullptr, b.Parse("<more/>", nullptr));  // into the arena it took over
             EXPECT_EQ(top + 1, b.GetChildCount());
         }},
        {"a node of a read with b's arena",
         [](XMLDoc& a, XMLDoc& b) {
             EXPECT_NE(nullptr, a.RootElement()->GetChild("x")->Load("<y k='from b'>t</y>", &b, nullptr));
             EXPECT_STREQ("from b", a.RootElement()->GetChildAttrValue("y", "k"));
         }},
    };
    for (const Case& c : kCases) {
        for (bool aFirst : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (aFirst ? ", a ends first" : ", b ends first"));
            MemoryCounters before;
            {
                XMLDoc* a = TVX_NEW(XMLDoc, kMemTagDefault);
                XMLDoc* b = TVX_NEW(XMLDoc, kMemTagDefault);
                ASSERT_NE(nullptr, a->Parse(many.c_str(), nullptr));
                ASSERT_NE(nullptr, b->Parse(many.c_str(), nullptr));
                c.edit(*a, *b);
                XMLDoc* first = aFirst ? a : b;
                XMLDoc* left = aFirst ? b : a;
                const std::string text = left->GetXML(nullptr).GetBuffer();
                TVX_DELETE(first);
                EXPECT_EQ(text, left->GetXML(nullptr).GetBuffer());
                TVX_DELETE(left);
            }
            before.ExpectUnchanged();
        }
    }
}

// A document emptied and parsed again: after a round whose blocks stayed inside
// the tree, and after one whose text and node were kept past the emptying.
TEST(XMLArena, ADocumentClearedAndReusedStartsClean) {
    MemoryCounters before;
    {
        const char* text = "<r><a k='kept text'>v</a><b/></r>";
        XMLDoc doc;
        String kept;
        XMLNode* detached = nullptr;
        for (int round = 0; round < 4; ++round) {
            ASSERT_NE(nullptr, doc.Parse(text, nullptr));
            EXPECT_STREQ("kept text", doc.RootElement()->GetChildAttrValue("a", "k"));
            if (round == 1) kept = std::move(doc.RootElement()->GetChild("a")->GetAttr("k")->value);
            if (round == 2) detached = doc.RootElement()->DetachChild(doc.RootElement()->GetChild("b"));
            doc.Empty();
            EXPECT_EQ(0u, doc.GetChildCount());
        }
        EXPECT_STREQ("kept text", kept.GetBuffer());
        ASSERT_NE(nullptr, detached);
        EXPECT_STREQ("b", detached->GetName().GetBuffer());
        TVX_DELETE(detached);
    }
    before.ExpectUnchanged();
}

TEST(XMLArena, LargeOutputsAreHandedOverWhole) {
    MemoryCounters before;
    {
        XMLDoc doc;
        XMLNode* root = doc.AppendChild("root", nullptr);
        for (int i = 0; i < 3000; ++i) root->AppendChild("field", "a<b")->SetAttribute("k", i);
        const String text = doc.GetXML(nullptr);
        std::string expected;
        for (int i = 0; i < 3000; ++i)
            expected += "\r\n\t<field k=\"" + std::to_string(i) + "\" >a&lt;b</field>";
        expected = "\r\n\r\n<root>" + expected + "\r\n</root>";  // the document's line, then the root's
        EXPECT_EQ(expected.size(), text.GetCharCount());
        EXPECT_TRUE(expected == text.GetBuffer()) << std::string(text.GetBuffer()).substr(0, 80);

        // The output is empty after the hand-over; a failed one gives nothing.
        XMLOutput out;
        std::string big(10000, 'x');
        out.Append(big.c_str(), uint32_t(big.size()));
        String moved;
        ASSERT_TRUE(out.MoveTo(moved));
        EXPECT_EQ(big, moved.GetBuffer());
        EXPECT_EQ(0u, out.GetSize());
        out.Append(big.c_str(), uint32_t(big.size()));
        out.MarkFailed();
        EXPECT_FALSE(out.MoveTo(moved));
        EXPECT_TRUE(moved.IsEmpty());
    }
    before.ExpectUnchanged();
}

}  // namespace
}  // namespace EngineCore
}  // namespace Tarvex
