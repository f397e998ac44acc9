/*
 * Builds a text line by line in the caller's buffer, with the first append that does not fit
 * setting a flag that blocks the later ones. Callers can thus write the whole text and check
 * Overflowed once at the end.
 */
#include "EngineCore/LowLevel/Graphics/GFXProgramText.h"

#include <cassert>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace Tarvex {
namespace EngineCore {

GFXProgramText::GFXProgramText(char* buffer, uint32_t size) : text(buffer), capacity(size) {
    assert(buffer && size > 0);
    text[0] = '\0';
}

void GFXProgramText::Append(const char* part, uint32_t partLength) {
    if (overflowed) return;
    // Equality is refused to keep room for the terminator: with 8 bytes and 5 used, 2 characters
    // fit but 3 do not.
    if (partLength >= capacity - length) {
        overflowed = true;
        return;
    }
    std::memcpy(text + length, part, partLength);
    length += partLength;
    text[length] = '\0';
}

void GFXProgramText::Line(const char* line) {
    const uint32_t n = uint32_t(std::strlen(line));
    // Counts the line feed too, so a line is never stored without it.
    if (overflowed || n + 1 >= capacity - length) {
        overflowed = true;
        return;
    }
    Append(line, n);
    Append("\n", 1);
}

void GFXProgramText::LineF(const char* format, ...) {
    char scratch[128];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(scratch, sizeof(scratch), format, args);
    va_end(args);
    // vsnprintf returns the full length wanted, so 128 or more means the scratch text was cut.
    if (n < 0 || n >= int(sizeof(scratch))) {
        overflowed = true;
        return;
    }
    Line(scratch);
}

void GFXProgramText::End() { Append("END", 3); }

}  // namespace EngineCore
}  // namespace Tarvex
