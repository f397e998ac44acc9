#include "EngineCore/LowLevel/Core/PrintableText.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace Tarvex {
namespace EngineCore {

namespace {

// The length of the well-formed UTF-8 sequence at `p` (`left` bytes readable)
// with its code point, or 0 when the first byte starts none.
uint32_t DecodeUtf8(const uint8_t* p, size_t left, uint32_t* code) {
    const uint8_t b = p[0];
    uint32_t length = 0;
    uint8_t low = 0x80, high = 0xBF;  // the second byte's range
    if (b >= 0xC2 && b <= 0xDF) {
        length = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
        length = 3;
        if (b == 0xE0) low = 0xA0;   // overlong below it
        if (b == 0xED) high = 0x9F;  // surrogates above it
    } else if (b >= 0xF0 && b <= 0xF4) {
        length = 4;
        if (b == 0xF0) low = 0x90;   // overlong below it
        if (b == 0xF4) high = 0x8F;  // past U+10FFFF above it
    } else {
        return 0;
    }
    if (left < length || p[1] < low || p[1] > high) return 0;
    uint32_t value = b & (0xFF >> (length + 1));
    for (uint32_t i = 1; i < length; ++i) {
        if (i > 1 && (p[i] & 0xC0) != 0x80) return 0;
        value = value << 6 | (p[i] & 0x3F);
    }
    *code = value;
    return length;
}

// Code points a terminal acts on or that reorder its line.
bool IsActiveCodePoint(uint32_t code) {
    return (code >= 0x80 && code <= 0x9F) || (code >= 0x202A && code <= 0x202E) || (code >= 0x2066 && code <= 0x2069);
}

}  // namespace

void PrintableText::Append(std::string& out, const char* text, size_t size) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(text);
    char escape[8];
    for (size_t i = 0; i < size;) {
        const uint8_t c = p[i];
        if (c == '\\') {
            out += "\\\\";
            ++i;
        } else if (c < 0x20 || c == 0x7F) {
            std::snprintf(escape, sizeof escape, "\\x%02x", c);
            out += escape;
            ++i;
        } else if (c < 0x80) {
            out += char(c);
            ++i;
        } else {
            uint32_t code = 0;
            const uint32_t length = DecodeUtf8(p + i, size - i, &code);
            if (length == 0) {
                std::snprintf(escape, sizeof escape, "\\x%02x", c);
                out += escape;
                ++i;
                continue;
            }
            if (IsActiveCodePoint(code)) {
                std::snprintf(escape, sizeof escape, "\\u%04x", code);
                out += escape;
            } else {
                out.append(text + i, length);
            }
            i += length;
        }
    }
}

std::string PrintableText::Escape(const char* text, size_t size) {
    std::string out;
    out.reserve(size);
    Append(out, text, size);
    return out;
}

std::string PrintableText::Escape(const char* text) { return text ? Escape(text, std::strlen(text)) : std::string(); }

String PrintableText::Escape(const String& text) {
    return String(Escape(text.GetBuffer(), text.GetCharCount()).c_str());
}

}  // namespace EngineCore
}  // namespace Tarvex
