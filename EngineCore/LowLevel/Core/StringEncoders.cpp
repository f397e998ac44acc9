/*
 * Converts text to and from HTML references and URL escapes, replacing the String's own contents.
 * Two constant tables drive it: the static matchers and lookups search them for one byte or one
 * reference, and the String methods walk the text and call those at each position. Encoding can
 * lengthen the text, so it measures first, fills a new block and then hands that to Adopt.
 * Decoding never lengthens it, so it rewrites the existing buffer with a write position that stays
 * at or behind the read position. When an encoder finds nothing to replace, meets a result too
 * long for a 32-bit length or gets no block, the text stays as it was.
 */
#include "EngineCore/LowLevel/Core/StringEncoders.h"

#include <cstring>

#include "EngineCore/LowLevel/Core/String.h"

namespace Tarvex {
namespace EngineCore {

namespace {

// Encoding reads only the byte and its code; the name, held without "&" and ";", serves decoding
// alone. Byte and code can differ: 0x80 is written as 8364.
struct HTMLEntry {
    uint8_t byte;
    uint16_t code;  // the number of its numeric reference
    const char* name;
};

// clang-format off
constexpr HTMLEntry kHTMLTable[] = {
    {0x22, 34, "quot"}, {0x26, 38, "amp"}, {0x3C, 60, "lt"}, {0x3E, 62, "gt"},
    {0x80, 8364, "euro"}, {0x96, 8211, "mdash"},
    {0xA1, 161, "iexcl"}, {0xA2, 162, "cent"}, {0xA3, 163, "pound"}, {0xA5, 165, "yen"},
    {0xA7, 167, "sect"}, {0xA9, 169, "copy"}, {0xAB, 171, "laquo"}, {0xAE, 174, "reg"},
    {0xB1, 177, "plusmn"}, {0xB5, 181, "micro"}, {0xB6, 182, "para"}, {0xB7, 183, "middot"},
    {0xBB, 187, "raquo"}, {0xBF, 191, "iquest"},
    {0xC0, 192, "Agrave"}, {0xC1, 193, "Aacute"}, {0xC2, 194, "Acirc"}, {0xC3, 195, "Atilde"},
    {0xC4, 196, "Auml"}, {0xC5, 197, "Aring"}, {0xC6, 198, "AElig"}, {0xC7, 199, "Ccedil"},
    {0xC8, 200, "Egrave"}, {0xC9, 201, "Eacute"}, {0xCA, 202, "Ecirc"}, {0xCB, 203, "Euml"},
    {0xCC, 204, "Igrave"}, {0xCD, 205, "Iacute"}, {0xCE, 206, "Icirc"}, {0xCF, 207, "Iuml"},
    {0xD1, 209, "Ntilde"}, {0xD2, 210, "Ograve"}, {0xD3, 211, "Oacute"}, {0xD4, 212, "Ocirc"},
    {0xD5, 213, "Otilde"}, {0xD6, 214, "Ouml"}, {0xD8, 216, "Oslash"}, {0xD9, 217, "Ugrave"},
    {0xDA, 218, "Uacute"}, {0xDB, 219, "Ucirc"}, {0xDC, 220, "Uuml"}, {0xDF, 223, "szlig"},
    {0xE0, 224, "agrave"}, {0xE1, 225, "aacute"}, {0xE2, 226, "acirc"}, {0xE3, 227, "atilde"},
    {0xE4, 228, "auml"}, {0xE5, 229, "aring"}, {0xE6, 230, "aelig"}, {0xE7, 231, "ccedil"},
    {0xE8, 232, "egrave"}, {0xE9, 233, "eacute"}, {0xEA, 234, "ecirc"}, {0xEB, 235, "euml"},
    {0xEC, 236, "igrave"}, {0xED, 237, "iacute"}, {0xEE, 238, "icirc"}, {0xEF, 239, "iuml"},
    {0xF1, 241, "ntilde"}, {0xF2, 242, "ograve"}, {0xF3, 243, "oacute"}, {0xF4, 244, "ocirc"},
    {0xF5, 245, "otilde"}, {0xF6, 246, "ouml"}, {0xF7, 247, "divide"}, {0xF8, 248, "oslash"},
    {0xF9, 249, "ugrave"}, {0xFA, 250, "uacute"}, {0xFB, 251, "ucirc"}, {0xFC, 252, "uuml"},
    {0xFF, 255, "yuml"},
};
// clang-format on
static_assert(sizeof kHTMLTable / sizeof kHTMLTable[0] == 77, "the HTML table has 77 bytes");

// Byte value -> index + 1 in kHTMLTable (0: not in the table), built at compile time.
struct HTMLIndex {
    // The offset of one keeps the first entry apart from absent bytes: 0x22 is entry 0 and gets
    // slot 1. The 77 entries fit a uint8_t with room to spare.
    uint8_t slot[256] = {};
    constexpr HTMLIndex() {
        for (uint32_t i = 0; i < sizeof kHTMLTable / sizeof kHTMLTable[0]; ++i)
            slot[kHTMLTable[i].byte] = uint8_t(i + 1);
    }
};
constexpr HTMLIndex kHTMLIndex;

// Each escape must be exactly three characters: URLEncode counts and copies three, and
// MatchURLEscape compares only the two after "%". "%" has its own entry, so a literal "%20"
// encodes to "%2520" and decodes back to "%20".
const char* const kURLEscapes[][2] = {
    {" ", "%20"}, {"%", "%25"}, {"&", "%26"}, {"+", "%2B"}, {"/", "%2F"},
    {"?", "%3F"}, {"[", "%5B"}, {"\\", "%5C"}, {"]", "%5D"}, {"^", "%5E"},
    {"`", "%60"}, {"{", "%7B"}, {"|", "%7C"}, {"}", "%7D"}, {"~", "%7E"},
};

inline bool IsAsciiAlnum(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Returns 1 for zero. HTMLEncode sizes a reference as this plus 3, which must agree with what
// WriteNumericReference writes.
uint32_t DecimalDigits(uint32_t value) {
    uint32_t digits = 1;
    while (value >= 10) {
        value /= 10;
        ++digits;
    }
    return digits;
}

// Writes "&#N;" and returns its length.
uint32_t WriteNumericReference(char* out, uint32_t code) {
    const uint32_t digits = DecimalDigits(code);
    out[0] = '&';
    out[1] = '#';
    // Digits come out lowest first, so they are placed from the right: 233 fills out[4], out[3]
    // and out[2], then ";" goes to out[5] and the length is 6. No terminator is written.
    for (uint32_t i = digits; i > 0; --i, code /= 10) out[1 + i] = char('0' + code % 10);
    out[2 + digits] = ';';
    return digits + 3;
}

}  // namespace

uint32_t StringEncoders::HTMLCode(uint8_t byte) {
    const uint8_t slot = kHTMLIndex.slot[byte];
    return slot ? kHTMLTable[slot - 1].code : 0;
}

uint32_t StringEncoders::MatchHTMLReference(const char* text, uint32_t available, char* byte) {
    if (available < 4 || text[0] != '&') return 0;  // "&lt;" is the shortest
    if (text[1] == '#') {
        // Only the numbers the table writes, spelt as it writes them (no leading zero).
        uint32_t code = 0, k = 2;
        // The limit on k admits five digits at most, so the number cannot overflow; a sixth digit
        // then fails the test for ";".
        while (k < available && k < 7 && text[k] >= '0' && text[k] <= '9')
            code = code * 10 + uint32_t(text[k++] - '0');
        if (k == 2 || text[2] == '0' || k >= available || text[k] != ';') return 0;
        for (const HTMLEntry& e : kHTMLTable) {
            if (e.code == code) {
                *byte = char(e.byte);
                return k + 1;
            }
        }
        return 0;
    }
    // Handled apart from the table because its result, a plain space, has no entry there.
    if (available >= 6 && std::memcmp(text + 1, "nbsp;", 5) == 0) {
        *byte = ' ';
        return 6;
    }
    // The comparison is case-sensitive, as "Agrave" and "agrave" are different bytes. Since ";"
    // must follow the name, the order of the entries does not affect the match.
    for (const HTMLEntry& e : kHTMLTable) {
        const uint32_t length = uint32_t(std::strlen(e.name));
        // The whole name and its ";" must be there: "&ltx;" is not "&lt;".
        if (length + 2 <= available && std::memcmp(text + 1, e.name, length) == 0 &&
            text[length + 1] == ';') {
            *byte = char(e.byte);
            return length + 2;
        }
    }
    return 0;
}

const char* StringEncoders::URLEscape(uint8_t byte) {
    for (const auto& e : kURLEscapes)
        if (uint8_t(e[0][0]) == byte) return e[1];
    return nullptr;
}

// The caller must make sure that three bytes are readable once the first is "%". Only uppercase
// digits match: "%2F" is decoded, "%2f" is not.
bool StringEncoders::MatchURLEscape(const char* text, char* byte) {
    if (text[0] != '%') return false;
    for (const auto& e : kURLEscapes) {
        if (text[1] == e[1][1] && text[2] == e[1][2]) {
            *byte = e[0][0];
            return true;
        }
    }
    return false;
}

void StringEncoders::URLDecodeStep(char* text, uint32_t chars, uint32_t& read, uint32_t& write, uint32_t until) {
    // A decoded byte is never part of a later escape ("%2520" -> "%20").
    uint32_t w = write, r = read;
    while (r < until) {
        char byte;
        // An escape needs bytes r to r + 2 inside the text, so a cut-off "%2" at the end is copied
        // as is. The test uses `chars`, not `until`: for "a%20b" with `until` 2, the step ends
        // with read 4 and write 2, and the next step must go on from both.
        if (r + 2 < chars && MatchURLEscape(text + r, &byte)) {
            text[w++] = byte;
            r += 3;
        } else {
            text[w++] = text[r++];
        }
    }
    read = r;
    write = w;
}

// ---- String's conversions ----
// Each builds its result in one pass (one allocation at most) with the same
// outcome as replacing the references one by one.

String& String::HTMLEncode() {
    if (IsEmpty()) return *this;
    const uint32_t chars = iLength - 1;
    // Pass 1 sizes the result, pass 2 writes it; `prev` is the last byte written.
    uint64_t size = 0;
    char* out = nullptr;
    // Both passes must take the same decisions, or the second would write a different number of
    // bytes than was allocated; `prev` and `w` therefore restart in each.
    for (int pass = 0; pass < 2; ++pass) {
        char prev = 0;
        uint64_t w = 0;
        for (uint32_t i = 0; i < chars; ++i) {
            const char c = pBuffer[i];
            const uint8_t b = uint8_t(c);
            uint32_t code = 0;
            // No letter or digit is in the HTML table, so the commonest bytes skip the lookup.
            if (IsAsciiAlnum(c)) {
                code = 0;
            } else if (c == ' ') {
                // A space is replaced only right after a space written as is. As a reference sets
                // `prev` to ";", runs alternate: three spaces become a space, "&#160;" and a
                // space.
                code = (i > 0 && prev == ' ') ? 160 : 0;
            } else if (c == '&') {
                // "&" is replaced only before "#": "a&b" stays, while "&#233;" becomes
                // "&#38;#233;", which decodes back to "&#233;".
                code = pBuffer[i + 1] == '#' ? 38 : 0;  // the terminator ends the text
            } else {
                code = StringEncoders::HTMLCode(b);
            }
            if (code) {
                if (out)
                    WriteNumericReference(out + w, code);
                w += DecimalDigits(code) + 3;
                prev = ';';
            } else {
                if (out) out[w] = c;
                ++w;
                prev = c;
            }
        }
        if (pass == 0) {
            // A reference takes at least five bytes for one, so an equal size means that none was
            // needed.
            if (w == chars) return *this;  // nothing to replace
            // `w` is 64-bit because a byte can grow to seven; the check must come before the size
            // is narrowed for AllocBuffer.
            if (w + 1 > 0xFFFFFFFFu) {
                Log::Error(Log::kNone, "String: HTML-encoded text longer than 4 GB refused");
                return *this;
            }
            size = w;
            out = AllocBuffer(uint32_t(size + 1));
            if (!out) return *this;
        }
    }
    out[size] = 0;
    Adopt(out, uint32_t(size + 1));
    return *this;
}

String& String::HTMLDecode() {
    if (IsEmpty()) return *this;
    // Decoding only shortens: done in place, keeping the block like RemoveData.
    const uint32_t chars = iLength - 1;
    uint32_t w = 0;
    for (uint32_t r = 0; r < chars;) {
        char byte;
        const uint32_t length = pBuffer[r] == '&'
            ? StringEncoders::MatchHTMLReference(pBuffer + r, chars - r, &byte)
            : 0;
        if (length) {
            // The read position moves past the whole reference, so "&#38;lt;" gives "&lt;" and not
            // "<".
            pBuffer[w++] = byte;  // never looked at again
            r += length;
        } else {
            pBuffer[w++] = pBuffer[r++];
        }
    }
    pBuffer[w] = 0;
    iLength = w + 1;
    return *this;
}

String& String::URLEncode() {
    if (IsEmpty()) return *this;
    const uint32_t chars = iLength - 1;
    uint64_t size = 0;
    for (uint32_t i = 0; i < chars; ++i)
        size += StringEncoders::URLEscape(uint8_t(pBuffer[i])) ? 3 : 1;
    // Escapes only add bytes, so an equal count means there is nothing to escape and no block is
    // allocated.
    if (size == chars) return *this;
    if (size + 1 > 0xFFFFFFFFu) {
        Log::Error(Log::kNone, "String: URL-encoded text longer than 4 GB refused");
        return *this;
    }
    char* out = AllocBuffer(uint32_t(size + 1));
    if (!out) return *this;
    uint32_t w = 0;
    for (uint32_t i = 0; i < chars; ++i) {
        if (const char* escape = StringEncoders::URLEscape(uint8_t(pBuffer[i]))) {
            std::memcpy(out + w, escape, 3);
            w += 3;
        } else {
            out[w++] = pBuffer[i];
        }
    }
    out[w] = 0;
    Adopt(out, w + 1);
    return *this;
}

String& String::URLDecode() {
    const uint32_t chars = GetCharCount();
    // Fewer than three characters cannot hold an escape; this also returns before an empty
    // String's buffer is written.
    if (chars < 3) return *this;
    uint32_t r = 0, w = 0;
    StringEncoders::URLDecodeStep(pBuffer, chars, r, w, chars);
    pBuffer[w] = 0;
    iLength = w + 1;
    return *this;
}

}  // namespace EngineCore
}  // namespace Tarvex
