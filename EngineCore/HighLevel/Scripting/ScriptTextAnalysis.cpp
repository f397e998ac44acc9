/*
 * Finds and edits parts of a Lua function by searching its text for fixed markers, without
 * building a syntax tree. The metatable and name operations go through FindHeader, which turns the
 * markers into positions, and then cut or splice the text there. The parameter and variable scans
 * read identifiers one after another through At, which stops them at the text's end.
 * FindIfBodyIsEmpty strips the text before it searches; the others take comments and strings for
 * ordinary text, so a caller that wants those ignored has to strip beforehand.
 */
#include "EngineCore/HighLevel/Scripting/ScriptTextAnalysis.h"

#include "EngineCore/LowLevel/Core/Buffer.h"

namespace Tarvex {
namespace EngineCore {

namespace {

constexpr uint32_t kFunctionLength = 9;  // "function "

// Byte i of the text; the end and beyond read as 0.
inline uint8_t At(const String& text, uint32_t i) {
    // Zero belongs to none of the character classes used here, so loops that skip or collect
    // characters stop at the end without a length test of their own.
    return i < text.GetCharCount() ? uint8_t(text.GetBuffer()[i]) : 0;
}

bool IsBlank(uint8_t c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }
bool IsParameterSeparator(uint8_t c) { return IsBlank(c) || c == '(' || c == ','; }

// Reads the identifier at `pos`; returns the position after it.
uint32_t ReadIdentifier(const String& text, uint32_t pos, String& out) {
    // Without an identifier at `pos`, `out` is empty and the position comes back unchanged;
    // callers test for that. A leading digit is accepted here.
    const uint32_t start = pos;
    while (ScriptTextAnalysis::IsIdentifierChar(At(text, pos))) ++pos;
    out = text.Mid(start, pos - start);
    return pos;
}

uint32_t SkipSpaces(const String& text, uint32_t pos) {
    while (At(text, pos) == ' ') ++pos;
    return pos;
}

void AddUnique(ScriptTextAnalysis::StringList& list, const String& name) {
    for (const String& s : list)
        if (s == name) return;
    list.Add(name);
}

// "local" and "for" count as keywords only between these characters.
bool KeywordAt(const String& text, uint32_t at, uint32_t length) {
    // Keeps out matches inside longer words: the "for" in "before" is refused because of the "e"
    // in front of it.
    const uint8_t before = at ? At(text, at - 1) : 0;
    if (at && !(IsBlank(before) || before == ')')) return false;
    const uint8_t after = At(text, at + length);
    // A zero byte inside the text also reads as 0, so the position decides whether the keyword
    // really closes the text.
    return after == 0 ? at + length >= text.GetCharCount() : IsBlank(after);
}

}  // namespace

bool ScriptTextAnalysis::IsValidLuaIdentifier(const String& name) {
    static const char* const kReserved[] = {
        "and",  "break",  "do",   "else", "elseif", "end",   "false", "for",
        "function", "goto", "if", "in",   "local",  "nil",   "not",   "or",
        "repeat", "return", "then", "true", "until", "while",
    };
    const uint32_t n = name.GetCharCount();
    const char* s = name.GetBuffer();
    if (n == 0 || (s[0] >= '0' && s[0] <= '9')) return false;
    for (uint32_t i = 0; i < n; ++i)
        if (!IsIdentifierChar(uint8_t(s[i]))) return false;
    for (const char* word : kReserved)
        if (name == word) return false;
    return true;
}

// One pass with a state per kind of text. An input character adds at most one output character,
// and line feeds are output in every state, so line N of the result is still line N of the source.
String ScriptTextAnalysis::BuildStrippedText(const String& text) {
    enum State { kNormal, kLineComment, kBlockComment, kSingleQuoted, kDoubleQuoted };
    const uint32_t n = text.GetCharCount();
    String result;
    if (n == 0) return result;
    Buffer out;  // the result is never longer than the text: written in place
    if (!out.Reserve(n)) return result;
    const char* s = text.GetBuffer();
    char* const first = reinterpret_cast<char*>(out.GetData());
    char* w = first;
    auto emit = [&w](char c) { *w++ = c; };

    State state = kNormal;
    uint8_t last = 0;  // the last character output and remembered
    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t c = uint8_t(s[i]);
        const uint8_t next = uint8_t(s[i + 1]);  // the terminator past the end
        switch (state) {
            case kLineComment:
                if (c == '\n') {
                    emit('\n');
                    state = kNormal;
                }
                break;
            case kBlockComment:
                if (c == '\n') {
                    emit('\n');
                } else if (c == ']' && next == ']') {
                    // Steps over the second bracket, which would otherwise be output as code.
                    ++i;
                    state = kNormal;
                }
                break;
            case kSingleQuoted:
            case kDoubleQuoted:
                emit(char(c));
                last = c;
                if (c == (state == kSingleQuoted ? '\'' : '"') && s[i - 1] != '\\') state = kNormal;
                break;
            case kNormal:
                if (c == '\'' || c == '"') {
                    emit(char(c));
                    last = c;
                    state = c == '\'' ? kSingleQuoted : kDoubleQuoted;
                } else if (c == '-' && next == '-') {
                    // The second dash is dropped by the comment state.
                    state = (At(text, i + 2) == '[' && At(text, i + 3) == '[') ? kBlockComment
                                                                                : kLineComment;
                } else if (c == ' ' || c == '\r' || c == '\t') {
                    // Within a run only the last blank has the next word right behind it: in "a
                    // b" the first space is dropped because a space follows, and the second is
                    // kept between "a" and "b".
                    if (IsIdentifierChar(last) && IsIdentifierChar(next)) {
                        emit(' ');
                        last = ' ';
                    }
                } else {
                    emit(char(c));
                    last = c;
                }
                break;
        }
    }
    if (w > first) result.AddData(uint32_t(w - first), first);
    return result;
}

bool ScriptTextAnalysis::FindIfBodyIsEmpty(const String& text, bool& empty) {
    empty = false;
    if (text.IsEmpty()) return false;
    const String stripped = BuildStrippedText(text);
    const int32_t close = stripped.FindFirst(")");
    const int32_t end = stripped.FindLast("end");
    // For "function T.f()\nend" close is 13 and end is 15, so only the line feed at 14 is
    // examined. A body of comments alone counts as empty, since they are gone by now.
    if (close < 0 || end < 0 || end <= close) return false;
    empty = true;
    for (int32_t i = close + 1; i < end; ++i) {
        if (!IsBlank(uint8_t(stripped.GetBuffer()[i]))) {
            empty = false;
            break;
        }
    }
    return true;
}

// For "function T.f ( a )" a is 0, b is 10, p is 13 and nameEnd is 12, at the space; without that
// space p and nameEnd are both 12. Each search starts at an earlier find, so b lies after a, and
// p, if found, after b.
bool ScriptTextAnalysis::FindHeader(const String& text, int32_t& a, int32_t& b, int32_t& p,
                                    int32_t& nameEnd) {
    a = text.FindFirst("function ");
    if (a < 0) return false;
    b = text.FindFirst(".", uint32_t(a));
    if (b < 0) return false;
    p = text.FindFirst("(", uint32_t(b));
    const int32_t space = text.FindFirst(" ", uint32_t(b));
    nameEnd = (space >= 0 && space < p) ? space : p;
    return true;
}

bool ScriptTextAnalysis::FindFunctionMetatable(const String& text, String& metatable) {
    metatable.Empty();
    int32_t a, b, p, end;
    if (!FindHeader(text, a, b, p, end)) return false;
    // The marker holds no "." itself, so b is at least nine past a and the length cannot drop
    // below zero. "function .f(" gives an empty name and thus false.
    metatable = text.Mid(uint32_t(a) + kFunctionLength, uint32_t(b - a) - kFunctionLength);
    return !metatable.IsEmpty();
}

bool ScriptTextAnalysis::FindFunctionName(const String& text, String& name) {
    name.Empty();
    int32_t a, b, p, end;
    if (!FindHeader(text, a, b, p, end) || p < 0) return false;
    name = text.Mid(uint32_t(b) + 1, uint32_t(end - b - 1));
    return !name.IsEmpty();
}

// Keeps the text through "function " and again from the "." on. A header without "(" is accepted,
// unlike in ReplaceFunctionName, because this edit needs no position beyond b.
bool ScriptTextAnalysis::ReplaceFunctionMetatable(String& text, const String& metatable) {
    int32_t a, b, p, end;
    if (text.IsEmpty() || !FindHeader(text, a, b, p, end)) return false;
    const uint32_t start = uint32_t(a) + kFunctionLength;
    String edited = text.Left(start);
    edited += metatable;
    edited += text.GetBuffer() + b;
    text = static_cast<String&&>(edited);
    return true;
}

bool ScriptTextAnalysis::ReplaceFunctionName(String& text, const String& name) {
    int32_t a, b, p, end;
    if (text.IsEmpty() || !FindHeader(text, a, b, p, end) || p < 0) return false;
    String edited = text.Left(uint32_t(b) + 1);
    edited += name;
    edited += text.GetBuffer() + end;
    text = static_cast<String&&>(edited);
    return true;
}

bool ScriptTextAnalysis::FindFunctionParameters(const String& text, StringList& parameters) {
    parameters.RemoveAll(false);
    const int32_t a = text.FindFirst("function ");
    if (a < 0) return false;
    const int32_t p = text.FindFirst("(", uint32_t(a));
    if (p < 0) return false;
    const uint32_t n = text.GetCharCount();
    String name;
    // In "( a, b )" the separator loop skips "( " and stops at "a"; the last step passes the
    // comma, and the same goes on until ")". That step also gets past characters that are neither
    // separator nor identifier, such as the dots of "...", which add no name. Without a ")" the
    // scan runs to the end of the text.
    for (uint32_t pos = uint32_t(p); pos < n;) {
        while (IsParameterSeparator(At(text, pos))) ++pos;
        pos = ReadIdentifier(text, pos, name);
        if (!name.IsEmpty()) parameters.Add(name);
        if (At(text, pos) == ')') break;
        ++pos;
    }
    return parameters.GetCount() != 0;
}

// Both passes fill one list through AddUnique, so a name declared by "local" and by "for" appears
// once, at its "local" place.
bool ScriptTextAnalysis::FindLocalVariables(const String& text, StringList& variables) {
    variables.RemoveAll(false);
    String name;
    // Names after "local": a comma-separated list.
    for (int32_t at = text.FindFirst("local"); at >= 0; at = text.FindFirst("local", uint32_t(at))) {
        if (!KeywordAt(text, uint32_t(at), 5)) {
            // Moves off the refused match, which the next search would otherwise find again
            // forever.
            ++at;
            continue;
        }
        uint32_t pos = uint32_t(at) + 5;
        for (;;) {
            // SkipSpaces passes spaces alone, so a tab or line feed in front of a name ends the
            // list.
            pos = ReadIdentifier(text, SkipSpaces(text, pos), name);
            if (name.IsEmpty()) break;
            AddUnique(variables, name);
            pos = SkipSpaces(text, pos);
            if (At(text, pos) != ',') break;
            ++pos;
        }
        at = int32_t(pos);
    }
    // The first loop variable of each "for".
    for (int32_t at = text.FindFirst("for"); at >= 0; at = text.FindFirst("for", uint32_t(at))) {
        if (!KeywordAt(text, uint32_t(at), 3)) {
            ++at;
            continue;
        }
        const uint32_t pos = ReadIdentifier(text, SkipSpaces(text, uint32_t(at) + 3), name);
        if (!name.IsEmpty()) AddUnique(variables, name);
        at = int32_t(pos);
    }
    return variables.GetCount() != 0;
}

}  // namespace EngineCore
}  // namespace Tarvex
