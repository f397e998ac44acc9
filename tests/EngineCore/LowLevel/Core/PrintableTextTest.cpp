/*
 * Runs one table of texts through both ways of escaping, the call that returns a new string and
 * the one that appends to an existing one, and holds them to the same result, then tries a null
 * pointer and the engine's own string type.
 */
#include <gtest/gtest.h>

#include <string>

#include "EngineCore/LowLevel/Core/PrintableText.h"
#include "EngineCore/LowLevel/Core/String.h"

using Tarvex::EngineCore::PrintableText;

// Names from outside as every line shows them: controls, "\" and bytes that
// are not well-formed UTF-8 escaped, everything else as it is.
TEST(PrintableText, EscapesWhatATerminalWouldActOnAndEveryInvalidByte) {
    // Some literals are split in two because a \x escape takes in every hex digit after it: in
    // "\x9b" "31m" the 3 and the 1 would otherwise join the number.
    const struct Case {
        std::string what;
        std::string text;
        std::string shown;
    } cases[] = {
        {"plain", "Data/file.txt", "Data/file.txt"},
        {"escape", "red\x1b[31m", "red\\x1b[31m"},
        {"tab, newline, return", "a\tb\nc\rd", "a\\x09b\\x0ac\\x0dd"},
        {"delete", "del\x7f", "del\\x7f"},
        {"zero byte", std::string("a\0b", 3), "a\\x00b"},
        {"backslash", "a\\b", "a\\\\b"},
        {"two-byte letter", "caf\xc3\xa9", "caf\xc3\xa9"},
        {"three-byte letter", "\xe6\x97\xa5", "\xe6\x97\xa5"},
        {"four-byte letter", "\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
        {"C1 control as UTF-8", "csi\xc2\x9b" "31m", "csi\\u009b31m"},
        {"next line", "\xc2\x85", "\\u0085"},
        {"right-to-left override", "txt.\xe2\x80\xae" "exe", "txt.\\u202eexe"},
        {"isolates", "\xe2\x81\xa6x\xe2\x81\xa9", "\\u2066x\\u2069"},
        {"lone continuation byte", "a\x9b" "b", "a\\x9bb"},
        {"overlong C0 9B", "a\xc0\x9b", "a\\xc0\\x9b"},
        {"overlong three bytes", "\xe0\x80\xaf", "\\xe0\\x80\\xaf"},
        {"surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80"},
        {"past U+10FFFF", "\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
        {"lead byte F5", "\xf5\x80", "\\xf5\\x80"},
        {"sequence cut at the end", "ok\xe2\x80", "ok\\xe2\\x80"},
        {"sequence cut by ASCII", "\xe2\x80x", "\\xe2\\x80x"},
        {"lead byte then a new lead", "\xc3\xc3\xa9", "\\xc3\xc3\xa9"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PrintableText::Escape(c.text), c.shown) << c.what;
        // The leading x shows that earlier content is kept; the size is passed because the
        // zero-byte row would end early as a C string.
        std::string appended = "x";
        PrintableText::Append(appended, c.text.data(), c.text.size());
        EXPECT_EQ(appended, "x" + c.shown) << c.what;
    }
    EXPECT_EQ(PrintableText::Escape(static_cast<const char*>(nullptr)), "");
    EXPECT_STREQ(PrintableText::Escape(Tarvex::EngineCore::String("a\x1b" "b")).GetBuffer(), "a\\x1bb");
}
