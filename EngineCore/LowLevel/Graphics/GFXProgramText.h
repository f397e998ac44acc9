// GFXProgramText: a bounded line writer over a caller's fixed buffer, used to
// build ARB program texts without allocating.
//
// Every append is checked against the buffer: once a line does not fit, the
// writer is marked overflowed, keeps what it had (always zero-terminated) and
// refuses every later append. Lines end with a line feed; End() appends "END"
// without one, as the ARB program format expects.
#pragma once

#include <cstdint>

namespace Tarvex {
namespace EngineCore {

class GFXProgramText {
public:
    // `capacity` counts the terminator; it must be at least 1.
    GFXProgramText(char* buffer, uint32_t capacity);

    // Appends `line` and a line feed.
    void Line(const char* line);
    // Appends a printf-formatted line and a line feed (formatted through a
    // small scratch buffer: lines longer than 127 characters overflow).
    void LineF(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Appends "END" without a line feed.
    void End();

    bool Overflowed() const { return overflowed; }
    uint32_t GetLength() const { return length; }
    const char* GetText() const { return text; }

private:
    void Append(const char* part, uint32_t partLength);

    char* text;
    uint32_t capacity;
    uint32_t length = 0;
    bool overflowed = false;
};

}  // namespace EngineCore
}  // namespace Tarvex
