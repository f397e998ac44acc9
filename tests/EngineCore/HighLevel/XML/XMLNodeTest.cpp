// The document model: editing, lookups by name, copies and the ownership rules.
#include <gtest/gtest.h>

#include "EngineCore/HighLevel/XML/XMLDoc.h"
#include "EngineCore/HighLevel/XML/XMLNode.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "XMLTestUtil.h"

namespace Tarvex {
namespace EngineCore {
namespace {

using XMLTest::Describe;

// A tree parsed from text, for tests that start from a known shape.
struct Parsed {
    // The document owns the whole tree, so root and every node reached from it are valid only
    // while this object lives, unless a test detaches them.
    XMLDoc doc;
    XMLNode* root = nullptr;
    // The result of the parse is not checked here; a text without an element leaves root null, so
    // only texts that parse should be given.
    explicit Parsed(const char* text) {
        doc.Parse(text, nullptr);
        root = doc.RootElement();
    }
};

TEST(XMLNode, NewNodeIsAnEmptyElement) {
    XMLNode node;
    EXPECT_EQ(XMLNode::Element, node.GetKind());
    EXPECT_EQ(nullptr, node.Parent());
    // A node without a parent reports 0, the same as a first child, so the position alone does not
    // tell whether a node is attached.
    EXPECT_EQ(0u, node.GetPosition());
    EXPECT_TRUE(node.GetName().IsEmpty());
    EXPECT_FALSE(node.HasValue());
    XMLNode named("n");
    EXPECT_STREQ("n", named.GetName().GetBuffer());
}

TEST(XMLNode, NodeWithValueRefusesChildren) {
    XMLNode node("a");
    node.SetValue("v");
    XMLNode* child = XMLNode::CreateNode("c", nullptr);
    // A refused append still returns the node it was given, while the refused inserts below return
    // null. After AppendChild, only the child's parent or the child count shows whether it was
    // taken.
    EXPECT_EQ(child, node.AppendChild(child));
    EXPECT_EQ(0u, node.GetChildCount());
    EXPECT_EQ(nullptr, child->Parent());
    EXPECT_EQ(nullptr, node.InsertBeforeChild(nullptr, child));
    EXPECT_EQ(nullptr, node.InsertAfterChild(nullptr, child));
    EXPECT_EQ(nullptr, node.AppendChild("x", nullptr));
    // The copying form hands its refused copy to the caller.
    XMLNode* copy = node.InsertBeforeChild(nullptr, *child);
    ASSERT_NE(nullptr, copy);
    EXPECT_EQ(nullptr, copy->Parent());
    EXPECT_EQ(0u, node.GetChildCount());
    // Neither node was attached, so both still belong to the test and have to be deleted here.
    TVX_DELETE(copy);
    TVX_DELETE(child);
}

TEST(XMLNode, AppendSetsParentAndPosition) {
    XMLNode root("r");
    XMLNode* a = root.AppendChild("a", nullptr);
    XMLNode* b = root.AppendChild("b", "text");
    ASSERT_NE(nullptr, b);
    EXPECT_EQ(&root, b->Parent());
    EXPECT_EQ(1u, b->GetPosition());
    EXPECT_STREQ("text", b->GetValue().GetBuffer());
    EXPECT_EQ(a, root.FirstChild());
    EXPECT_EQ(b, root.LastChild());
    // The index equals the child count, one past the last child, and gives null.
    EXPECT_EQ(nullptr, root.GetChild(2u));
    EXPECT_EQ(nullptr, root.AppendChild(nullptr));
}

// A reference that is not a child of the node is no error. Inserting before it appends, while
// inserting after it puts the node first; a null reference appends in both forms.
TEST(XMLNode, InsertionPlaces) {
    struct Case {
        const char* name;
        int reference;  // index of the reference child, -1 for null, -2 for a stranger
        bool after;
        const char* expected;
    } cases[] = {
        {"BeforeFirst", 0, false, "E:r(E:n,E:a,E:b)"},
        {"BeforeLast", 1, false, "E:r(E:a,E:n,E:b)"},
        {"AfterFirst", 0, true, "E:r(E:a,E:n,E:b)"},
        {"AfterLastAppends", 1, true, "E:r(E:a,E:b,E:n)"},
        {"AfterStrangerGoesFirst", -2, true, "E:r(E:n,E:a,E:b)"},
        {"BeforeStrangerAppends", -2, false, "E:r(E:a,E:b,E:n)"},
        {"NullReferenceAppends", -1, false, "E:r(E:a,E:b,E:n)"},
        {"NullReferenceAfterAppends", -1, true, "E:r(E:a,E:b,E:n)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        XMLNode root("r");
        root.AppendChild("a", nullptr);
        root.AppendChild("b", nullptr);
        XMLNode stranger("s");
        // The two negative codes are sorted out before the cast, because turned into uint32_t they
        // would become huge indices.
        XMLNode* reference = c.reference == -1 ? nullptr
                             : c.reference == -2 ? &stranger
                                                 : root.GetChild(static_cast<uint32_t>(c.reference));
        // The node is allocated separately because the parent takes ownership once it is inserted.
        // The stranger above can live on the stack since it is only ever a reference.
        XMLNode* node = XMLNode::CreateNode("n", nullptr);
        EXPECT_EQ(node, c.after ? root.InsertAfterChild(reference, node) : root.InsertBeforeChild(reference, node));
        EXPECT_EQ(c.expected, Describe(&root));
        // Positions are checked for all children: inserting in front moves the later ones up, and
        // sibling lookups depend on these numbers.
        for (uint32_t i = 0; i < root.GetChildCount(); ++i) EXPECT_EQ(i, root.GetChild(i)->GetPosition());
        EXPECT_EQ(nullptr, root.InsertBeforeChild(root.FirstChild(), nullptr));
    }
}

TEST(XMLNode, ReplaceRemoveDetach) {
    Parsed p("<r><a/><b><x/></b><c/></r>");
    XMLNode* r = p.root;
    XMLNode* n = XMLNode::CreateNode("n", nullptr);
    // The new node takes over the place of the old one, here position 1. The old "b" is gone along
    // with its child "x", so no pointer to either may be used afterwards.
    EXPECT_EQ(n, r->ReplaceChild(r->GetChild("b"), n));
    EXPECT_EQ("E:r(E:a,E:n,E:c)", Describe(r));
    EXPECT_EQ(r, n->Parent());
    EXPECT_EQ(1u, n->GetPosition());
    // Replacing by null amounts to removing the child: "a" disappears and the result is null.
    EXPECT_EQ(nullptr, r->ReplaceChild(r->GetChild("a"), static_cast<XMLNode*>(nullptr)));
    EXPECT_EQ("E:r(E:n,E:c)", Describe(r));
    XMLNode stranger("s");
    EXPECT_FALSE(r->RemoveChild(&stranger));
    EXPECT_EQ(nullptr, r->DetachChild(&stranger));
    EXPECT_TRUE(r->RemoveChildAt(2));  // at the count: nothing happens
    EXPECT_EQ("E:r(E:n,E:c)", Describe(r));
    // Detaching passes the node to the caller, who must delete it. RemoveChild further down leaves
    // nothing to delete.
    XMLNode* c = r->DetachChild(r->GetChild("c"));
    ASSERT_NE(nullptr, c);
    EXPECT_EQ("E:r(E:n)", Describe(r));
    TVX_DELETE(c);
    EXPECT_TRUE(r->RemoveChild(n));
    EXPECT_EQ(0u, r->GetChildCount());
}

// Listing a node twice, or inside itself, would destroy it twice or never end a
// walk of the tree; such attachments change nothing.
TEST(XMLNode, AttachingTwiceOrToItselfIsRefused) {
    Parsed p("<r><a/><b/></r>");
    XMLNode* r = p.root;
    XMLNode* a = r->GetChild("a");
    XMLNode* b = r->GetChild("b");
    // The refusals report differently: AppendChild and ReplaceChild return the node they were
    // given as if it had worked, and the two inserts return null. The description at the end
    // confirms that none of them changed the list.
    EXPECT_EQ(a, r->AppendChild(a));
    EXPECT_EQ(nullptr, r->InsertBeforeChild(a, b));
    EXPECT_EQ(nullptr, r->InsertAfterChild(b, a));
    EXPECT_EQ(b, r->ReplaceChild(a, b));
    EXPECT_EQ(r, r->AppendChild(r));
    EXPECT_EQ("E:r(E:a,E:b)", Describe(r));
    // A detached node keeps its parent link but may be attached again.
    ASSERT_EQ(a, r->DetachChild(a));
    EXPECT_EQ(a, r->InsertAfterChild(b, a));
    EXPECT_EQ("E:r(E:b,E:a)", Describe(r));
}

TEST(XMLNode, LookupsByName) {
    XMLNode root("r");
    // A child without a name is found by GetChild with null as well as with "", so a null name is
    // a search for an unnamed node there and not a wildcard.
    XMLNode* unnamed = root.AppendChild(nullptr, nullptr);
    XMLNode* b1 = root.AppendChild("b", nullptr);
    root.AppendChild("c", nullptr);
    XMLNode* b2 = root.AppendChild("b", nullptr);
    EXPECT_EQ(unnamed, root.GetChild(static_cast<const char*>(nullptr)));
    EXPECT_EQ(unnamed, root.GetChild(""));
    EXPECT_EQ(b1, root.GetChild("b"));
    EXPECT_EQ(nullptr, root.GetChild("bb"));
    EXPECT_EQ(nullptr, root.GetChild("B"));
    EXPECT_EQ(unnamed, root.FirstChildElement(nullptr));
    EXPECT_EQ(b1, root.FirstChildElement("b"));
    EXPECT_EQ(b2, b1->NextSiblingElement("b"));
    EXPECT_EQ(nullptr, b2->NextSiblingElement("b"));
    // For sibling lookups a null name does mean any element, so the step from the first "b"
    // reaches "c", which has a different name.
    EXPECT_STREQ("c", b1->NextSiblingElement(nullptr)->GetName().GetBuffer());
    EXPECT_EQ(2u, root.GetChildCount("b"));
    XMLNode::NodeList list = root.GetChilds("b");
    ASSERT_EQ(2u, list.GetCount());
    EXPECT_EQ(b2, list[1]);
    EXPECT_EQ(0u, root.GetChilds("z").GetCount());
    EXPECT_EQ(4u, root.GetChilds().GetCount());
    // Given a node, Find returns its index among the direct children: the unnamed one is 0, then
    // "b", "c" and the second "b" at 3. Given a name, it searches the whole subtree instead.
    EXPECT_EQ(3, root.Find(b2));
    EXPECT_EQ(-1, root.Find(&root));
}

TEST(XMLNode, NextSiblingFollowsTheCurrentList) {
    XMLNode root("r");
    XMLNode* a = root.AppendChild("a", nullptr);
    XMLNode* b = root.AppendChild("b", nullptr);
    XMLNode* c = root.AppendChild("c", nullptr);
    // This moves "a" from position 0 to 1. The next sibling has to be found from the new position;
    // with the old one the lookup would return "a" itself.
    root.InsertBeforeChild(a, XMLNode::CreateNode("first", nullptr));
    EXPECT_EQ(b, a->NextSiblingElement(nullptr));
    root.RemoveChild(b);
    EXPECT_EQ(c, a->NextSiblingElement(nullptr));
    // A detached node keeps its parent link; iterating from it ends at once.
    XMLNode* detached = root.DetachChild(a);
    EXPECT_EQ(nullptr, detached->NextSiblingElement(nullptr));
    TVX_DELETE(detached);
    // Iterating a whole list visits every child once.
    uint32_t visited = 0;
    for (XMLNode* n = root.FirstChild(); n; n = n->NextSiblingElement(nullptr)) ++visited;
    EXPECT_EQ(root.GetChildCount(), visited);
}

TEST(XMLNode, Attributes) {
    XMLNode node("n");
    node.AppendAttr("a", "1");
    // Appending does not look for an existing name, so two attributes "a" now stand side by side.
    // SetAttribute and the lookups by name use the first one, which is why 2 replaces "1" and "x"
    // stays.
    node.AppendAttr("a", "x");
    node.AppendAttr("e", "");
    node.SetAttribute("a", 2);
    EXPECT_STREQ("2", node.GetAttr(0u)->value.GetBuffer());
    EXPECT_STREQ("x", node.GetAttr(1u)->value.GetBuffer());
    node.SetAttribute("f", 0.5f);
    EXPECT_STREQ("0.500000", node.Attribute("f"));
    node.SetAttribute("s", "text");
    // A null text empties the value but keeps the attribute, so the lookup gives "" and not null,
    // which is reserved for a missing name.
    node.SetAttribute("s", static_cast<const char*>(nullptr));
    EXPECT_STREQ("", node.Attribute("s"));
    EXPECT_STREQ("", node.Attribute("e"));
    EXPECT_EQ(nullptr, node.Attribute("missing"));
    // Both variables start at 9 so that the zeros checked below must have been written by the
    // failed lookups.
    float f = 9;
    int i = 9;
    EXPECT_EQ(nullptr, node.Attribute("missing", &f));
    EXPECT_EQ(nullptr, node.Attribute("missing", &i));
    EXPECT_EQ(0.0f, f);
    EXPECT_EQ(0, i);
    EXPECT_NE(nullptr, node.Attribute("f", &f));
    EXPECT_EQ(0.5f, f);
    EXPECT_NE(nullptr, node.Attribute("a", &i));
    EXPECT_EQ(2, i);
    // A null name asks for the value of the node itself, which reads as "" as long as none is set.
    EXPECT_STREQ("", node.Attribute(nullptr));
    node.SetValue("own");
    EXPECT_STREQ("own", node.Attribute(nullptr));
    EXPECT_EQ(2u, node.GetAttrs("a").GetCount());
    XMLAttr* e = node.GetAttr("e");
    EXPECT_EQ(e, node.DetachAttr(e));
    // Once detached, the attribute is no longer in the list, so a second detach gives null and a
    // removal gives false. It belongs to the test now and is deleted below.
    EXPECT_EQ(nullptr, node.DetachAttr(e));
    EXPECT_FALSE(node.RemoveAttr(e));
    TVX_DELETE(e);
    EXPECT_TRUE(node.RemoveAttr(node.GetAttr("f")));
    // An index past the end still returns true and changes nothing, so the result does not show
    // that something was removed.
    EXPECT_TRUE(node.RemoveAttrAt(99));
    // Index 0 is the "a" holding "2". With it gone, the second "a" becomes the first match, and
    // the lookup gives "x".
    EXPECT_TRUE(node.RemoveAttrAt(0));
    EXPECT_STREQ("x", node.Attribute("a"));
    EXPECT_EQ(nullptr, node.AppendAttr(static_cast<XMLAttr*>(nullptr)));
}

TEST(XMLNode, ChildValuesAndAttributes) {
    Parsed p("<r><c k='v' e=''>text</c><d/></r>");
    EXPECT_STREQ("text", p.root->GetChildValue("c"));
    // An existing child without a value gives "", a missing child gives null. Attributes of
    // children follow the same split below.
    EXPECT_STREQ("", p.root->GetChildValue("d"));
    EXPECT_EQ(nullptr, p.root->GetChildValue("z"));
    EXPECT_STREQ("v", p.root->GetChildAttrValue("c", "k"));
    EXPECT_STREQ("", p.root->GetChildAttrValue("c", "e"));
    EXPECT_EQ(nullptr, p.root->GetChildAttrValue("c", "z"));
    EXPECT_EQ(nullptr, p.root->GetChildAttr("z", "k"));
}

TEST(XMLNode, FindIsDepthFirstAndCountsEveryDepth) {
    Parsed p("<r><a><x><m/></x></a><m/></r>");
    const XMLNode* found = p.root->Find("m");
    ASSERT_NE(nullptr, found);
    // The "m" inside "x" is found before the one directly under the root, because each branch is
    // searched to its end before the next sibling. The node the search starts from is not
    // considered, so looking for "r" finds nothing.
    EXPECT_STREQ("x", found->Parent()->GetName().GetBuffer());
    EXPECT_EQ(nullptr, p.root->Find("r"));
    Parsed q("<r><a/><b><c/><d/><e/></b></r>");
    EXPECT_EQ(5u, q.root->GetSubChildCount());
}

TEST(XMLNode, CopiesAreDeepAndLinkedToThemselves) {
    Parsed p("<r a='1'><b x='y'>t<!--c--></b><c><d/></c>tail</r>");
    XMLNode copy;
    ASSERT_TRUE(copy.CopyBranch(p.root));
    EXPECT_EQ(Describe(p.root), Describe(&copy));
    EXPECT_TRUE(XMLTest::LinksAreSound(&copy));
    EXPECT_EQ(nullptr, copy.Parent());
    EXPECT_NE(p.root->GetChild(0u), copy.GetChild(0u));
    EXPECT_NE(p.root->GetAttr(0u), copy.GetAttr(0u));
    // A copy of a node alone: no children, its own parent kept.
    XMLNode holder("h");
    XMLNode* single = holder.AppendChild("s", nullptr);
    // The attached node takes on the name "c" but leaves out the child "d", and it stays under its
    // own parent instead of taking over that of the source.
    single->CopyNode(p.root->GetChild("c"));
    EXPECT_EQ("E:c", Describe(single));
    EXPECT_EQ(&holder, single->Parent());
}

// A value made only of spaces and tabs is dropped by the copy, while one with any text keeps its
// outer spaces exactly.
TEST(XMLNode, CopyKeepsOnlyValuesWithText) {
    XMLNode blank("b");
    blank.SetValue("  \t");
    XMLNode spaced("s");
    spaced.SetValue(" a ");
    XMLNode copy;
    copy.CopyNode(&blank);
    EXPECT_FALSE(copy.HasValue());
    copy.CopyNode(&spaced);
    EXPECT_STREQ(" a ", copy.GetValue().GetBuffer());
}

TEST(XMLNode, CopyFromInsideItsOwnTree) {
    Parsed p("<r><a><b k='v'/></a></r>");
    XMLNode* a = p.root->GetChild("a");
    // The source lies inside the tree that the copy replaces, so its content has to be taken over
    // before the old children are destroyed. The root "r" ends up as "b" with k=v.
    ASSERT_TRUE(p.root->CopyBranch(a->GetChild("b")));
    EXPECT_EQ("E:b[k=v]", Describe(p.root));
    Parsed q("<r><a><b/></a></r>");
    ASSERT_TRUE(q.root->CopyNode(q.root->GetChild("a")));
    EXPECT_EQ("E:a", Describe(q.root));
}

TEST(XMLNode, CopyingFormsAttachCopies) {
    Parsed p("<r><a/></r>");
    // The branch lives on the stack and must never be attached itself, or the tree would delete it
    // too. Each form therefore has to make its own copy, and the branch must still have its single
    // child at the end.
    XMLNode branch("x");
    branch.AppendChild("y", nullptr);
    XMLNode* c1 = p.root->InsertEndChild(branch);
    XMLNode* c2 = p.root->InsertBeforeChild(p.root->FirstChild(), branch);
    XMLNode* c3 = p.root->AppendChildBranch(&branch);
    ASSERT_TRUE(c1 && c2 && c3);
    EXPECT_NE(&branch, c1);
    EXPECT_EQ("E:r(E:x(E:y),E:a,E:x(E:y),E:x(E:y))", Describe(p.root));
    p.root->ReplaceChild(p.root->GetChild("a"), branch);
    EXPECT_EQ("E:r(E:x(E:y),E:x(E:y),E:x(E:y),E:x(E:y))", Describe(p.root));
    EXPECT_EQ(1u, branch.GetChildCount());
    EXPECT_TRUE(XMLTest::LinksAreSound(p.root));
}

TEST(XMLNode, DeepTreesAreCopiedAndDestroyedWithoutRecursion) {
    const uint32_t depth = 200000;
    XMLNode* root = XMLNode::CreateNode("d", nullptr);
    XMLNode* node = root;
    // Trees built by hand may go deeper than kMaxDepth, which only the parser enforces. At this
    // depth one call frame per level could exhaust the stack, so copying, searching, writing and
    // destroying must work without recursion.
    for (uint32_t i = 0; i < depth; ++i) node = node->AppendChild("d", nullptr);
    node->SetValue("leaf");
    EXPECT_EQ(depth, root->GetSubChildCount());
    EXPECT_EQ(root->GetChild(0u), root->Find("d"));
    XMLNode copy;
    ASSERT_TRUE(copy.CopyBranch(root));
    EXPECT_EQ(depth, copy.GetSubChildCount());
    DisplayOptions flat;
    // With line breaks on, every element would also be indented by its depth, which at this depth
    // adds up to billions of tabs.
    flat.newLines = false;
    const String text = copy.GetXML(&flat);
    EXPECT_EQ(size_t(depth + 1) * 7 + 4, size_t(text.GetCharCount()));  // <d>...</d> and "leaf"
    EXPECT_EQ(String("leaf"), copy.GetText(&flat));
    TVX_DELETE(root);
}

TEST(XMLNode, CloseKeepsNameValueKindAndParent) {
    Parsed p("<r><a k='v'><b/></a></r>");
    XMLNode* a = p.root->GetChild("a");
    // Comment is chosen because it differs from the default kind; an element would not show
    // whether Close kept the kind or reset it.
    a->SetKind(XMLNode::Comment);
    a->Close();
    EXPECT_EQ(0u, a->GetChildCount());
    EXPECT_EQ(0u, a->GetAttrCount());
    EXPECT_STREQ("a", a->GetName().GetBuffer());
    EXPECT_EQ(XMLNode::Comment, a->GetKind());
    EXPECT_EQ(p.root, a->Parent());
}

TEST(XMLNode, AllocationFailuresLeaveTheTreeUsable) {
    XMLNode root("r");
    // With 0 the very next allocation fails; -1 turns the failures off again.
    Memory::SetFailAfter(0);
    EXPECT_EQ(nullptr, XMLNode::CreateNode("n", nullptr));
    EXPECT_EQ(nullptr, root.AppendChild("n", nullptr));
    Memory::SetFailAfter(-1);
    EXPECT_EQ(0u, root.GetChildCount());
    // Each round lets the copy fail at a later allocation, until it goes through. A failed copy
    // may be incomplete, but its parent and position links must still be sound, so that it can be
    // used and destroyed.
    for (int64_t n = 0; n < 40; ++n) {
        Parsed p("<r a='1'><b>t</b><c><d/></c></r>");
        XMLNode copy;
        Memory::SetFailAfter(n);
        const bool ok = copy.CopyBranch(p.root);
        // Failures are switched off before anything is compared, since describing the trees and
        // reporting a mismatch need memory too.
        Memory::SetFailAfter(-1);
        if (ok) {
            EXPECT_EQ(Describe(p.root), Describe(&copy));
        }
        EXPECT_TRUE(XMLTest::LinksAreSound(&copy));
    }
}

}  // namespace
}  // namespace EngineCore
}  // namespace Tarvex
