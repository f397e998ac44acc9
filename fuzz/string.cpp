// Feeds arbitrary text, patterns and positions to String, as scripts can.
// Input: two 32-bit values (positions/counts), then a pattern up to the first zero
// byte, then the text (zero bytes included).
#include <cstring>
#include <string>

#include "EngineCore/LowLevel/Core/String.h"
#include "FuzzTarget.h"

using Tarvex::EngineCore::String;

namespace {

String Bytes(const std::string& bytes) {
    String s;
    s.AddData(uint32_t(bytes.size()), bytes.data());
    return s;
}

std::string Text(const String& s) { return std::string(s.GetBuffer(), s.GetCharCount()); }

}  // namespace

TVX_FUZZ_TARGET(string) {
    if (size < 8) return 0;
    uint32_t a, b;
    std::memcpy(&a, data, 4);
    std::memcpy(&b, data + 4, 4);
    const char* rest = reinterpret_cast<const char*>(data + 8);
    const size_t restSize = size - 8;
    const size_t patternSize = strnlen(rest, restSize);
    const std::string pattern(rest, patternSize);
    const std::string bytes = patternSize < restSize
                                  ? std::string(rest + patternSize + 1, restSize - patternSize - 1)
                                  : std::string();
    const String s = Bytes(bytes);

    s.FindFirst(pattern.c_str(), a, b, a & 1, b & 1);
    s.FindLast(pattern.c_str(), a, b, b & 1, a & 1);
    s.FindFirstOf(pattern.c_str(), a, b, a & 2);
    s.FindLastOf(pattern.c_str(), a, b, b & 2);
    s.Match(pattern.c_str(), a & 0xFF, b & 1);
    s.Mid(a, b);
    s.TrimAfterLastSlash(a & 1, b & 1);
    uint32_t u;
    float f;
    bool flag;
    s.IsInt(&u);
    s.IsUint(&u);
    s.IsFloat(&f);
    s.IsFloat(nullptr);
    s.IsBoolean(&flag);

    String edited(s);
    edited.InsertData(String(pattern.c_str()), a);
    edited.RemoveData(b, a);
    edited.TrimLeft(pattern.c_str()).TrimRight(pattern.c_str());
    edited.Reverse().Replace(char(a), char(b));

    // Decoding whatever arrives must stay inside the text.
    String decoded(s);
    decoded.HTMLDecode();
    decoded.URLDecode();

    // URL escapes round-trip every text.
    String url(s);
    url.URLEncode().URLDecode();
    if (Text(url) != Text(s)) __builtin_trap();
    // HTML references round-trip texts without "&" and without two spaces in a row.
    if (bytes.find('&') == std::string::npos && bytes.find("  ") == std::string::npos) {
        String html(s);
        html.HTMLEncode().HTMLDecode();
        if (Text(html) != Text(s)) __builtin_trap();
    }
    return 0;
}
