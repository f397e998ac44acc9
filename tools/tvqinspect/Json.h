// JSON output helpers shared by tvqinspect's printers: everything goes to
// stdout, in the tool's one layout (two-space indents, one field a line at the
// top level).
#pragma once

#include <cstdint>
#include <cstdio>

#include "EngineCore/LowLevel/Core/String.h"

namespace TvqInspect {

// A JSON string; bytes outside printable ASCII as \u00XX.
inline void Quote(const char* text) {
    std::putchar('"');
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); p && *p; ++p) {
        if (*p == '"' || *p == '\\')
            std::printf("\\%c", *p);
        else if (*p < 0x20 || *p >= 0x7F)
            std::printf("\\u%04x", *p);
        else
            std::putchar(*p);
    }
    std::putchar('"');
}
inline void Quote(const Tarvex::EngineCore::String& text) { Quote(text.GetBuffer()); }

// A float as JSON: exact for a float ("%.9g"); non-finite values as strings.
inline void Number(float v) {
    if (v != v)
        std::printf("\"nan\"");
    else if (v > 3.4028235e38f || v < -3.4028235e38f)
        std::printf(v > 0 ? "\"inf\"" : "\"-inf\"");
    else
        std::printf("%.9g", double(v));
}
inline void Floats(const float* v, uint32_t n) {
    std::putchar('[');
    for (uint32_t i = 0; i < n; ++i) {
        if (i) std::printf(", ");
        Number(v[i]);
    }
    std::putchar(']');
}

}  // namespace TvqInspect
