// The parser against its edge cases, as one table: each text is parsed into a
// fresh document and the whole tree, the result and the recorded error are checked.
#include <gtest/gtest.h>

#include <string>

#include "EngineCore/HighLevel/XML/XMLDoc.h"
#include "XMLTestUtil.h"

namespace Tarvex {
namespace EngineCore {
namespace {

using XMLTest::Describe;

// Each value stands for one change to doc.parseInfo made in the test body before the parse;
// kDefaults changes nothing. A row can carry only one of them, so a case that needs two settings
// at once does not fit this table.
enum Setting { kDefaults, kTrim, kTolerate, kNoEntities };

// One row is one parse. The tree is compared only when ok is true, so failing rows leave it as "".
// The error fields are compared for every row, whether the parse succeeds or not.
struct ParseCase {
    const char* name;
    const char* text;
    Setting setting;
    bool ok;
    const char* tree;       // the document after the parse
    // A failing row may also carry 0: "<a b='1'" ends inside its start tag, so the parse returns
    // null with nothing recorded. With 0 the row's errorText is ignored and the default text is
    // expected instead.
    uint32_t errorNumber;   // 0: nothing recorded
    const char* errorText;
    // For "<a></b></a>" the recorded place is 7: three bytes of "<a>" and four of "</b>" have been
    // read, so it lies just behind the closing tag that did not match.
    int errorAt;            // offset of errorAt in the text (-1: not checked)
};

// An array needs at least one element, so a row is present here, and the count of 0 given to the
// table below keeps it from being used.
XmlEntity kNoRows[1] = {{'&', "&amp;", 5}};
// The table reads its rows from the array it was given, so kNoRows must live as long as the table
// and must stand before it.
XMLEntityTable kEmptyTable(kNoRows, 0);

// A tree is written as kind letter, colon and name, then attributes in brackets, the value in
// quotes and the children in parentheses. Children are separated by commas and top-level nodes by
// spaces: "P:p E:a(E:b)" is an instruction followed by an element with one child. The first field
// ends up in the test's name, so it must be unique and hold only characters that GoogleTest
// accepts there.
const ParseCase kCases[] = {
    {"EmptyElement", "<a/>", kDefaults, true, "E:a", 0, "", -1},
    {"Attributes", "<a b='1' c='2'/>", kDefaults, true, "E:a[b=1,c=2]", 0, "", -1},
    {"AttributeWithoutEquals", "<a b>x</a>", kDefaults, false, "", 4, "attribute has error ", 3},
    {"AttributeNameEndsAtSpace", "<a b c='1'>x</a>", kDefaults, true, "E:a[b=,c=1]'x'", 0, "", -1},
    {"TextKeepsInnerSpaces", "<a>\n\t x \n</a>", kDefaults, true, "E:a' x '", 0, "", -1},
    {"TextTrimmed", "<a>\n\t x \n</a>", kTrim, true, "E:a'x'", 0, "", -1},
    {"SpacesAreNoValue", "<a>   </a>", kDefaults, true, "E:a", 0, "", -1},
    {"TextAfterChild", "<a><b/>tail</a>", kDefaults, true, "E:a'tail'(E:b)", 0, "", -1},
    {"ValueRefusesChildren", "<a>head<b/>tail</a>", kDefaults, true, "E:a'head'", 0, "", -1},
    {"Mismatch", "<a></b></a>", kDefaults, false, "", 3, "not wel-formed.", 7},
    {"MismatchTolerated", "<a></b></a>", kTolerate, true, "E:a", 0, "", -1},
    {"SpaceBeforeClosingBracket", "<a>x</a >", kDefaults, true, "E:a'x'", 0, "", -1},
    {"TextNeverClosed", "<a>x", kDefaults, false, "", 2, " not closed ", 3},
    {"TextAfterChildNeverClosed", "<a><b/>x", kDefaults, false, "", 2, "it must be closed ", 7},
    {"SlashNotClosing", "<a/ >", kDefaults, false, "", 2, "Element must be closed.", 3},
    {"ClosingTagCut", "<a></", kDefaults, false, "", 0, "", -1},
    {"ClosingNameCut", "<a></a", kDefaults, false, "", 2, "not closed ", 5},
    {"ChildNeverClosed", "<a><b>", kDefaults, false, "", 2, " not closed ", 6},
    {"CommentChild", "<a><!-- c --></a>", kDefaults, true, "E:a(C:#COMMENT' c ')", 0, "", -1},
    {"PIInsideGoesToDocument", "<a><?p?><b/></a>", kDefaults, true, "P:p E:a(E:b)", 0, "", -1},
    {"PIBeforeClosingTag", "<a><?p?></a>", kDefaults, false, "", 2, "Element must be closed.", 10},
    {"JunkAround", "junk<r/>more", kDefaults, true, "E:r", 0, "", -1},
    {"SecondElementIgnored", "<r/><s/>", kDefaults, true, "E:r", 0, "", -1},
    {"XmlDeclaration", "<?xml version='1.0'?><r/>", kDefaults, true, "P:xml[version=1.0] E:r", 0, "", -1},
    {"DoctypeAnyCase", "<!doctype html><r/>", kDefaults, true, "T:#DOCTYPE' html' E:r", 0, "", -1},
    {"CDataAnyCase", "<r><![cdata[<x>]]></r>", kDefaults, true, "E:r(D:#CDATA'<x>')", 0, "", -1},
    {"TrailingComment", "<r/>\n<!-- end -->", kDefaults, true, "E:r C:#COMMENT' end '", 0, "", -1},
    {"BackslashKeepsLessThan", "<a>x\\<y</a>", kDefaults, true, "E:a'x\\<y'", 0, "", -1},
    {"BackslashKeepsQuote", "<a b=\"x\\\"y\"/>", kDefaults, true, "E:a[b=x\\\"y]", 0, "", -1},
    {"UnquotedValue", "<a b=1 c=x>t</a>", kDefaults, true, "E:a[b=1,c=x]'t'", 0, "", -1},
    {"ReferencesKeptWithEmptyTable", "<a>&lt;</a>", kNoEntities, true, "E:a'&lt;'", 0, "", -1},
    {"ReferencesDecoded", "<a b='&quot;&apos;'>&lt;&amp;x&ampx&gt;</a>", kDefaults, true,
     "E:a[b=\"']'<&x&ampx>'", 0, "", -1},
    {"NumericReferences", "<a>&#60;&#x3c;&#233;&#x1F600;</a>", kDefaults, true,
     "E:a'<<\xC3\xA9\xF0\x9F\x98\x80'", 0, "", -1},
    {"ForbiddenNumericReferencesStay", "<a>&#0;&#x110000;&#xD800;&#;&#x;&#12</a>", kDefaults, true,
     "E:a'&#0;&#x110000;&#xD800;&#;&#x;&#12'", 0, "", -1},
    {"LineBreakInClosingName", "<a>x</a\n>", kDefaults, true, "E:a'x'", 0, "", -1},
    // Where the text ends too early, nothing is recorded and the parse fails.
    {"EndsInStartTag", "<a b='1'", kDefaults, false, "", 0, "", -1},
    {"EndsInQuotedValue", "<a b='1>x</a>", kDefaults, false, "", 0, "", -1},
    {"EndsAfterEquals", "<a b=", kDefaults, false, "", 0, "", -1},
    {"NoMarkup", "just text", kDefaults, false, "", 0, "", -1},
    {"OnlyClosingTag", "</a>", kDefaults, false, "", 0, "", -1},
    {"UnterminatedTopComment", "<!-- x <r/>", kDefaults, false, "", 0, "", -1},
    {"UnterminatedTopDoctype", "<!DOCTYPE r", kDefaults, false, "", 0, "", -1},
    {"UnterminatedCommentInside", "<r><!-- x </r>", kDefaults, false, "", 0, "", -1},
    // An unclosed processing instruction is read as a start tag "?p".
    {"UnterminatedPI", "<?p <r/>", kDefaults, false, "", 4, "attribute has error ", 4},
    {"UnterminatedTrailingComment", "<r/><!-- x", kDefaults, true, "E:r", 0, "", -1},
    // A processing instruction's data without "=" stays inside the instruction.
    {"PIDataWithoutEquals", "<?p a?><r/>", kDefaults, true, "P:p[a=] E:r", 0, "", -1},
    {"PIWithTabs", "<?p\ta='1'\t?><r/>", kDefaults, true, "P:p[a=1] E:r", 0, "", -1},
    // An internal subset may hold ">" inside literals and declarations.
    {"DoctypeInternalSubset", "<!DOCTYPE r [<!ENTITY a \"b>\"><!-- > -->]><r/>", kDefaults, true,
     "T:#DOCTYPE' r [<!ENTITY a \"b>\"><!-- > -->]' E:r", 0, "", -1},
    {"DoctypeUnbalancedFallsBack", "<!DOCTYPE r [ ><r/>", kDefaults, true, "T:#DOCTYPE' r [ ' E:r", 0, "",
     -1},
};

class XMLParseCases : public ::testing::TestWithParam<ParseCase> {};

TEST_P(XMLParseCases, TreeResultAndError) {
    const ParseCase& c = GetParam();
    XMLDoc doc;
    // With null settings the parse takes doc.parseInfo both for its options and for the error it
    // records. That is why the options are set on the document first, and why the checks further
    // down read the error from there.
    ParseInfo* info = nullptr;
    if (c.setting == kTrim) doc.parseInfo.trimSpaces = true;
    if (c.setting == kTolerate) doc.parseInfo.tolerateMismatch = true;
    if (c.setting == kNoEntities) doc.parseInfo.entityTable = &kEmptyTable;
    const char* end = doc.Parse(c.text, info);
    EXPECT_EQ(c.ok, end != nullptr);
    if (c.ok) {
        EXPECT_EQ(c.tree, Describe(&doc));
    }
    // A null result alone does not imply a recorded error, so the flag is compared with the row
    // and not with the outcome of the parse.
    EXPECT_EQ(c.errorNumber != 0, doc.parseInfo.hasError);
    EXPECT_EQ(c.errorNumber, doc.parseInfo.errorNumber);
    EXPECT_STREQ(c.errorNumber ? c.errorText : "no error occurs", doc.parseInfo.errorText.GetBuffer());
    if (c.errorAt >= 0) {
        // The recorded place is a pointer into the text that was passed in, not into a copy, so
        // subtracting the start of the text gives the offset.
        EXPECT_EQ(c.errorAt, doc.parseInfo.errorAt - c.text);
    }
    // The returned end must lie within the text; pointing at the terminating zero is still
    // allowed, as happens when the text was read completely.
    if (end) {
        EXPECT_GE(end, c.text);
        EXPECT_LE(end, c.text + std::char_traits<char>::length(c.text));
    }
}

INSTANTIATE_TEST_SUITE_P(Table, XMLParseCases, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ParseCase>& i) { return std::string(i.param.name); });

// Every opening tag takes exactly three bytes, and the error position expected below is computed
// from that. A depth of 2 gives "<e><e>x</e></e>".
std::string Nested(uint32_t depth) {
    std::string text;
    for (uint32_t i = 0; i < depth; ++i) text += "<e>";
    text += "x";
    for (uint32_t i = 0; i < depth; ++i) text += "</e>";
    return text;
}

TEST(XMLDocParse, NestingUpToTheLimitParses) {
    XMLDoc doc;
    const std::string text = Nested(XMLNode::kMaxDepth);
    ASSERT_NE(nullptr, doc.Parse(text.c_str(), nullptr));
    const XMLNode* node = doc.RootElement();
    // The root itself counts as level 1, so a chain of kMaxDepth elements has its innermost one
    // exactly at the limit.
    uint32_t depth = 1;
    while (node->GetChildCount()) {
        // The suffix matters: a plain 0 could also be taken as a null name, and the call would be
        // ambiguous between the lookup by index and the one by name.
        node = node->GetChild(0u);
        ++depth;
    }
    EXPECT_EQ(XMLNode::kMaxDepth, depth);
    EXPECT_STREQ("x", node->GetValue().GetBuffer());
}

TEST(XMLDocParse, DeepNestingFailsWithItsOwnError) {
    // The first depth is one past the limit. The second is far beyond it and must stop at the same
    // place with the same error, which shows that the parser does not go deeper before it gives
    // up.
    for (uint32_t depth : {XMLNode::kMaxDepth + 1, 100000u}) {
        XMLDoc doc;
        const std::string text = Nested(depth);
        EXPECT_EQ(nullptr, doc.Parse(text.c_str(), nullptr));
        EXPECT_EQ(0u, doc.GetChildCount());
        EXPECT_EQ(kXMLErrorTooDeep, doc.parseInfo.errorNumber);
        EXPECT_STREQ("elements nested too deeply ", doc.parseInfo.errorText.GetBuffer());
        // The first kMaxDepth opening tags are accepted at three bytes each, so the error points
        // at the "<" of the first element that is too deep.
        EXPECT_EQ(text.c_str() + 3 * XMLNode::kMaxDepth, doc.parseInfo.errorAt);
    }
}

// Elements, attributes and markup nodes all count towards the node budget;
// the count starts again with every parse of a document.
TEST(XMLDocParse, NodeBudgetEndsTheParse) {
    // The document itself is not counted. "<r a='1' b='2'/>" makes 3 with one element and two
    // attributes; "<?p k='v'?><r/>" makes 3 with the instruction, its attribute and the element.
    struct Case {
        const char* text;
        uint32_t nodes;  // what the text makes
    } cases[] = {
        {"<r><a/><b/></r>", 3},
        {"<r a='1' b='2'/>", 3},
        {"<r><!-- c --><![CDATA[d]]></r>", 3},
        {"<?p k='v'?><r/>", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        XMLDoc doc;
        // The budget is inclusive: a text that makes exactly maxNodes nodes still parses. The
        // second parse adds another tree to the same document, so the count cannot be taken from
        // what the document already holds.
        doc.parseInfo.maxNodes = c.nodes;
        EXPECT_NE(nullptr, doc.Parse(c.text, nullptr));
        EXPECT_NE(nullptr, doc.Parse(c.text, nullptr));  // counted again from 0
        EXPECT_FALSE(doc.parseInfo.hasError);
        XMLDoc tight;
        tight.parseInfo.maxNodes = c.nodes - 1;
        EXPECT_EQ(nullptr, tight.Parse(c.text, nullptr));
        EXPECT_EQ(kXMLErrorTooManyNodes, tight.parseInfo.errorNumber);
        EXPECT_STREQ("too many nodes ", tight.parseInfo.errorText.GetBuffer());
        // The root element is checked instead of the child count, because top-level markup read
        // before the failure, such as the instruction in the last case, may stay in the document.
        EXPECT_EQ(nullptr, tight.RootElement());
    }
}

TEST(XMLDocParse, FirstErrorStaysUntilCleared) {
    XMLDoc doc;
    EXPECT_EQ(nullptr, doc.Parse("<a b>x</a>", nullptr));
    // This text alone would record error 3, as the Mismatch row shows, but the 4 from the parse
    // before it must stay.
    EXPECT_EQ(nullptr, doc.Parse("<a></b></a>", nullptr));
    EXPECT_EQ(4u, doc.parseInfo.errorNumber);
    // A later success does not reset the error either. Code that reuses a document has to go by
    // the returned pointer, or call ClearError before it looks at hasError.
    EXPECT_NE(nullptr, doc.Parse("<ok/>", nullptr));
    EXPECT_TRUE(doc.parseInfo.hasError);
    doc.ClearError();
    EXPECT_FALSE(doc.parseInfo.hasError);
    EXPECT_EQ(0u, doc.parseInfo.errorNumber);
    EXPECT_STREQ("no error occurs", doc.parseInfo.errorText.GetBuffer());
}

TEST(XMLDocParse, GivenSettingsReceiveTheError) {
    XMLDoc doc;
    ParseInfo info;
    // Settings passed by the caller replace those of the document for this call, so the document's
    // own error state stays untouched.
    EXPECT_EQ(nullptr, doc.Parse("<a>x", &info));
    EXPECT_TRUE(info.hasError);
    EXPECT_FALSE(doc.parseInfo.hasError);
}

TEST(XMLDocParse, FailedParseKeepsOnlyTopLevelMarkupAlreadyRead) {
    XMLDoc doc;
    // The instruction and the comment are complete when they are read and stay in the document.
    // The unfinished "a" is dropped together with its child "b".
    EXPECT_EQ(nullptr, doc.Parse("<?p?><!-- c --><a><b>", nullptr));
    EXPECT_EQ("P:p C:#COMMENT' c '", Describe(&doc));
}

TEST(XMLDocParse, ParseAppendsAndReportsProgress) {
    // A lambda without captures cannot use an ordinary local variable, hence the static. It keeps
    // its value when the test is repeated in one process, so it is set to 0 explicitly.
    static uint32_t calls;
    calls = 0;
    XMLDoc doc;
    doc.SetProgressCallback([] { ++calls; });
    const char* text = "<a><b/><c/></a>";
    // 15 is the length of the text below: 3 for "<a>", 4 each for "<b/>" and "<c/>", and 4 for
    // "</a>". Progress is counted in bytes, so it must end on the same number.
    doc.SetProgressTotal(15);
    const char* end = doc.Parse(text, nullptr);
    EXPECT_EQ(text + 15, end);
    EXPECT_EQ(15u, doc.GetProgressCurrent());
    EXPECT_GE(calls, 5u);  // total, one per element and closing-tag probe, and the end
    EXPECT_NE(nullptr, doc.Parse("<z/>", nullptr));
    EXPECT_EQ("E:a(E:b,E:c) E:z", Describe(&doc));
    EXPECT_TRUE(XMLTest::LinksAreSound(&doc));
}

TEST(XMLDocParse, StopRequestEndsTheParse) {
    XMLDoc doc;
    // The request is made before the parse begins and must still hold during it, so starting a
    // parse does not clear it.
    doc.StopProgress();
    EXPECT_EQ(nullptr, doc.Parse("<a><b/></a>", nullptr));
    EXPECT_EQ(0u, doc.GetChildCount());
}

TEST(XMLDocParse, RootElementSkipsOtherKinds) {
    XMLDoc doc;
    ASSERT_NE(nullptr, doc.Parse("<?xml version='1.0'?><!-- c --><root/>", nullptr));
    ASSERT_NE(nullptr, doc.RootElement());
    EXPECT_STREQ("root", doc.RootElement()->GetName().GetBuffer());
    XMLDoc empty;
    EXPECT_EQ(nullptr, empty.RootElement());
}

}  // namespace
}  // namespace EngineCore
}  // namespace Tarvex
