// PrintableText: a name from outside (a pack's entry, a file found in a folder,
// a path given by a user or a peer) made into text that a terminal or a log
// line shows as it is. Every line that prints such a name escapes it here, so
// that it reads the same way everywhere.
//
// Bytes pass unchanged except:
//  - "\" becomes "\\";
//  - C0 controls and DEL become "\xNN" (ESC "\x1b", TAB "\x09", LF "\x0a");
//  - C1 controls (U+0080 to U+009F) and the bidirectional overrides and
//    isolates (U+202A to U+202E, U+2066 to U+2069), which make a terminal act
//    or reorder the line, become "\uNNNN";
//  - every byte that is not part of a well-formed UTF-8 sequence (a lone
//    continuation byte such as 0x9B, an overlong form such as C0 9B, a
//    surrogate, a code point past U+10FFFF, a sequence cut short) becomes
//    "\xNN", each byte on its own.
// The result is well-formed UTF-8 without controls, and two different names
// never give the same text. Stateless: any thread.
#pragma once

#include <cstddef>
#include <string>

#include "EngineCore/LowLevel/Core/String.h"

namespace Tarvex {
namespace EngineCore {

class PrintableText {
public:
    // Appends the `size` bytes at `text`, escaped, to `out`.
    static void Append(std::string& out, const char* text, size_t size);
    static std::string Escape(const char* text, size_t size);
    static std::string Escape(const std::string& text) { return Escape(text.data(), text.size()); }
    // A zero-terminated text; null gives "".
    static std::string Escape(const char* text);
    static String Escape(const String& text);

private:
    PrintableText() = delete;
};

}  // namespace EngineCore
}  // namespace Tarvex
