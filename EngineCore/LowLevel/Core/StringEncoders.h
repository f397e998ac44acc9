// StringEncoders: the fixed tables behind String's HTML and URL conversions
// (String::HTMLEncode/HTMLDecode/URLEncode/URLDecode, defined in StringEncoders.cpp).
//
// Characters are single Windows-1252 bytes. The HTML table holds 77 bytes, each with
// a numeric reference ("&#233;") and its HTML 4.01 name ("&eacute;"); "&nbsp;"
// decodes to a plain space. The URL table holds fifteen bytes escaped as "%" and two
// uppercase hexadecimal digits. Everything else passes both ways unchanged. The
// tables are constant: safe from any thread.
#pragma once

#include <cstdint>

namespace Tarvex {
namespace EngineCore {

class StringEncoders {
public:
    // The number of the byte's numeric reference ("&#N;"), or 0 when the byte is
    // not in the HTML table.
    static uint32_t HTMLCode(uint8_t byte);
    // Length of the whole reference (from "&" to ";") that starts `text`, which
    // holds `available` readable bytes, and the byte it stands for; 0 when `text`
    // does not start with a reference of the table.
    static uint32_t MatchHTMLReference(const char* text, uint32_t available, char* byte);
    // The escape for the byte ("%2F"), or null when the byte is written as is.
    static const char* URLEscape(uint8_t byte);
    // Whether the three bytes at `text` are one of the fifteen escapes, exactly as
    // URLEscape writes them; stores the escaped byte.
    static bool MatchURLEscape(const char* text, char* byte);
    // URL-decodes in place the escapes that start in text[read, until) of a
    // text of `chars` bytes, writing from `write` (never past `read`); both
    // move on. An escape may end past `until`, never past `chars`. Decoding a
    // long text step by step gives what one step over all of it gives.
    static void URLDecodeStep(char* text, uint32_t chars, uint32_t& read, uint32_t& write, uint32_t until);

private:
    StringEncoders() = delete;
};

}  // namespace EngineCore
}  // namespace Tarvex
