/*
 * Checks the functions that examine and edit a script's text without running it: stripping blanks
 * and comments, deciding whether a function body is empty, finding or replacing the parts of the
 * function header, and listing parameters and local variables. Each test walks a table of texts
 * and checks both the return value and the result. Results are preset to wrong values where a call
 * must overwrite them even if it finds nothing.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EngineCore/HighLevel/Scripting/ScriptTextAnalysis.h"

using namespace Tarvex::EngineCore;

namespace {

using Names = std::vector<std::string>;

// Copies the names in list order, so that comparisons also check order and duplicates.
Names ToNames(const ScriptTextAnalysis::StringList& list) {
    Names names;
    for (const String& s : list) names.push_back(s.GetBuffer());
    return names;
}

}  // namespace

// A blank survives only where it keeps two words apart: "local  a" keeps one space, "x  =  y"
// none. Quoted text stays as it is, and an escaped quote does not end it, so the two spaces in
// 'a\'b  c' remain. A comment leaves one line break behind, even a block comment over several
// lines or one that is never closed.
TEST(ScriptTextAnalysis, Stripping) {
    const struct {
        const char* text;
        const char* stripped;
    } cases[] = {
        {"x  =  y -- note\nz", "x=y\nz"},
        {"local  a", "local a"},
        {"local \t\r a", "local a"},
        {"a = 'it -- is' .. \"x -- y\"", "a='it -- is'..\"x -- y\""},
        {"s = 'a\\'b  c'", "s='a\\'b  c'"},
        {"--[[ a\nb ]]c", "\nc"},
        {"--[[ unterminated\nx", "\n"},
        {"a -- c1\n -- c2\nb", "a\n\nb"},
        {"f ( )\n\tend", "f()\nend"},
        {"x-y", "x-y"},
        {"x -", "x-"},
        {"-", "-"},
        {"", ""},
        // A comment's line break is not remembered, so the blank after it still
        // sits between "a" and "b".
        {"a -- c\n b", "a\n b"},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(ScriptTextAnalysis::BuildStrippedText(String(c.text)).GetBuffer(), c.stripped)
            << c.text;
}

// A decision needs an "end" after the header's parentheses. In "end function M.f ( )" the only
// "end" comes before them, so the call returns false. Comments alone in a body count as empty.
TEST(ScriptTextAnalysis, EmptyBodies) {
    const struct {
        const char* text;
        bool decided;
        bool empty;
    } cases[] = {
        {"function M.onInit ( )\nend\n", true, true},
        {"function M.onInit ( )\nend", true, true},
        {"function M.onInit ( )\n\tx = 1\nend\n", true, false},
        {"function M.onInit ( )\n\t-- only a comment\n\t--[[ and\n more ]]\nend\n", true, true},
        {"function M.onInit ( )\n\tlog.message ( \"end\" )\nend\n", true, false},
        {"function M.onInit ( )", false, false},
        {"end function M.f ( )", false, false},
        {"no parenthesis\nend", false, false},
        {"", false, false},
    };
    for (const auto& c : cases) {
        // Starts as the opposite of the expected value, which proves that the call sets it, also
        // when it returns false.
        bool empty = !c.empty;
        EXPECT_EQ(ScriptTextAnalysis::FindIfBodyIsEmpty(String(c.text), empty), c.decided) << c.text;
        EXPECT_EQ(empty, c.empty) << c.text;
    }
}

// The metatable is the word before the dot and needs no parenthesis. The name needs both the dot
// and the "(", so "function f ( )" yields neither.
TEST(ScriptTextAnalysis, HeaderParts) {
    const struct {
        const char* text;
        const char* metatable;  // "" when none is found
        const char* name;
    } cases[] = {
        {"function M.onInit ( )", "M", "onInit"},
        {"function M.onInit(a)", "M", "onInit"},
        {"--\nfunction Hero.Idle_onEnter ( )\n", "Hero", "Idle_onEnter"},
        {"function M.f", "M", ""},  // no "(": no name
        {"function f ( )", "", ""},
        {"local x = 1", "", ""},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        // A failed search must empty the result, not leave the old text in it.
        String metatable("stale"), name("stale");
        // The call must return true exactly when a metatable is expected, that is, when the
        // expected text is not empty.
        EXPECT_EQ(ScriptTextAnalysis::FindFunctionMetatable(String(c.text), metatable),
                  *c.metatable != 0)
            << c.text;
        EXPECT_STREQ(metatable.GetBuffer(), c.metatable) << c.text;
        EXPECT_EQ(ScriptTextAnalysis::FindFunctionName(String(c.text), name), *c.name != 0) << c.text;
        EXPECT_STREQ(name.GetBuffer(), c.name) << c.text;
    }
}

TEST(ScriptTextAnalysis, HeaderReplacements) {
    const struct {
        const char* text;
        bool metatableDone;
        const char* withMetatableN;
        bool nameDone;
        const char* withNameOnLoop;
    } cases[] = {
        {"function M.onInit ( )", true, "function N.onInit ( )", true, "function M.onLoop ( )"},
        {"function Long.onInit(a)\nend", true, "function N.onInit(a)\nend", true,
         "function Long.onLoop(a)\nend"},
        {"function M.f", true, "function N.f", false, "function M.f"},
        {"function f ( )", false, "function f ( )", false, "function f ( )"},
        {"", false, "", false, ""},
    };
    for (const auto& c : cases) {
        String text(c.text);
        EXPECT_EQ(ScriptTextAnalysis::ReplaceFunctionMetatable(text, String("N")), c.metatableDone)
            << c.text;
        EXPECT_STREQ(text.GetBuffer(), c.withMetatableN) << c.text;
        // Starts again from the original text, so the name is replaced under the old metatable.
        // Where a replacement is refused, the text must stay unchanged.
        text = c.text;
        EXPECT_EQ(ScriptTextAnalysis::ReplaceFunctionName(text, String("onLoop")), c.nameDone)
            << c.text;
        EXPECT_STREQ(text.GetBuffer(), c.withNameOnLoop) << c.text;
    }
}

TEST(ScriptTextAnalysis, ParametersAndLocals) {
    // Long enough to show that a name of 80 characters is kept whole.
    const std::string longName(80, 'p');
    const std::string longHeader = "function M.f ( " + longName + ", b )";
    // Parameters keep duplicates and leave out "..."; locals are listed once, in order of first
    // appearance. "local" counts only as a whole word, so "xlocal y" and "local_y" give nothing,
    // while ")" right before it is no obstacle. The word after it is taken as it stands, which
    // makes "function" the result for "local function f".
    const struct {
        std::string text;
        Names parameters;
        Names locals;
    } cases[] = {
        {"function M.f ( a, b )", {"a", "b"}, {}},
        {"function M.f ( )", {}, {}},
        {"function M.f ( a, ... )", {"a"}, {}},
        {"function M.f(\n\ta,\n\ta )", {"a", "a"}, {}},
        {longHeader, {longName, "b"}, {}},
        {"local a, b = 1\nfor i = 1, 3 do local a end", {}, {"a", "b", "i"}},
        {"xlocal y\nlocal_y = 2", {}, {}},
        {"local function f ( ) end", {}, {"function"}},
        {"if x then local  c , d end", {}, {"c", "d"}},
        {"f(x)local e", {}, {"e"}},
        {"local", {}, {}},
        {"for k, v in pairs ( t ) do end\nfor k = 1, 2 do end", {}, {"k"}},
        {"", {}, {}},
    };
    for (const auto& c : cases) {
        ScriptTextAnalysis::StringList list;
        // The list starts with an old entry and then serves both searches, so each must clear it
        // first, even when it finds nothing.
        list.Add(String("stale"));
        EXPECT_EQ(ScriptTextAnalysis::FindFunctionParameters(String(c.text.c_str()), list),
                  !c.parameters.empty())
            << c.text;
        EXPECT_EQ(ToNames(list), c.parameters) << c.text;
        EXPECT_EQ(ScriptTextAnalysis::FindLocalVariables(String(c.text.c_str()), list),
                  !c.locals.empty())
            << c.text;
        EXPECT_EQ(ToNames(list), c.locals) << c.text;
    }
}
