/*
 * Searches, compares and copies zero-terminated text for the parser, with an optional escape
 * character, and trims runs before they are stored. The searches share IsActiveEscape, except
 * _tcsechr, which steps over escaped pairs itself. _tcselen and _tcsecpy work as a pair, the first
 * sizing what the second writes. _SetString takes its bounds from XMLTrimRun, so both agree on
 * what counts as an empty run.
 */
#include "EngineCore/HighLevel/XML/XMLScan.h"

#include <cctype>
#include <cstring>

#include "EngineCore/LowLevel/Core/String.h"

namespace Tarvex {
namespace EngineCore {

namespace {

// tolower is undefined for negative values other than EOF, hence the cast for bytes from 0x80 up.
inline int Lower(char c) { return std::tolower(static_cast<unsigned char>(c)); }

// An escape character that does not follow another one (`first` bounds the look back).
inline bool IsActiveEscape(const char* p, const char* first, char escape) {
    // Only one character is looked back at, so in a run of escapes just the first is active.
    return *p == escape && (p == first || p[-1] != escape);
}

inline bool IsScanLineSpace(char c) { return c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

const char* _tcsskip(const char* text) {
    if (!text) return nullptr;
    while (XMLIsSpace(*text)) ++text;
    return text;
}

const char* _tcsechr(const char* text, int character, int escape) {
    if (!text) return nullptr;
    const char c = static_cast<char>(character);
    if (!escape) {
        while (*text && *text != c) ++text;
        return text;
    }
    const char e = static_cast<char>(escape);
    while (*text) {
        if (*text == e) {
            // An escape standing last hides nothing; stepping two characters here would jump over
            // the terminator.
            if (!text[1]) return text + 1;
            text += 2;
            continue;
        }
        if (*text == c) return text;
        ++text;
    }
    return text;
}

const char* _tcsepbrk(const char* text, const char* set, int escape) {
    if (!text) return nullptr;
    if (!set || !*set) {
        while (*text) ++text;
        return text;
    }
    const char e = static_cast<char>(escape);
    for (const char* p = text; *p; ++p) {
        // Only the escape itself is passed over; the character after it is still tested against
        // the set.
        if (escape && IsActiveEscape(p, text, e)) continue;
        if (std::strchr(set, *p)) return p;
    }
    return text + std::strlen(text);
}

const char* _tcsenistrEnd(const char* text, const char* pattern, int length, int escape,
                          const char** matchEnd) {
    if (!text) {
        if (matchEnd) *matchEnd = nullptr;
        return nullptr;
    }
    const char e = static_cast<char>(escape);
    const char* p = text;
    for (; *p; ++p) {
        // The look back is bounded by the start of the text, not by p, so an escape at p still
        // sees the one before it.
        if (escape && IsActiveEscape(p, text, e)) continue;
        const char* q = p;
        int i = 0;
        while (i < length && *q) {
            // Skipped escapes use up no pattern character: in a\bc the pattern abc matches at 0
            // and matchEnd is 4, one more than the pattern's length.
            if (escape && q != p && IsActiveEscape(q, text, e)) {
                ++q;
                continue;
            }
            if (Lower(*q) != Lower(pattern[i])) break;
            ++q;
            ++i;
        }
        if (i == length) {
            if (matchEnd) *matchEnd = q;
            return p;
        }
    }
    if (matchEnd) *matchEnd = p;
    return p;
}

const char* _tcsenistr(const char* text, const char* pattern, int length, int escape) {
    return _tcsenistrEnd(text, pattern, length, escape, nullptr);
}

const char* _tcseistr(const char* text, const char* pattern, int escape) {
    // A null pattern becomes length 0, which matches at once and is never read.
    return _tcsenistr(text, pattern, pattern ? static_cast<int>(std::strlen(pattern)) : 0, escape);
}

int _tcsenicmp(const char* text, const char* pattern, int length, int escape) {
    const char e = static_cast<char>(escape);
    const char* q = text;
    for (int i = 0; i < length; ++i) {
        if (escape && IsActiveEscape(q, text, e)) ++q;
        if (Lower(*q) != Lower(pattern[i])) {
            // Equality ignores case, but the order comes from the unfolded signed bytes: text abd
            // against pattern abc gives 1, text ab against abc gives -1.
            return static_cast<signed char>(pattern[i]) < static_cast<signed char>(*q) ? 1 : -1;
        }
        if (!*q) return 0;  // text and pattern end together
        ++q;
    }
    return 0;
}

size_t _tcselen(int escape, const char* start, const char* end) {
    if (!start || !end || end <= start) return 0;
    if (!escape) return static_cast<size_t>(end - start);
    const char e = static_cast<char>(escape);
    size_t n = 0;
    for (const char* p = start; p < end; ++p) {
        // An escape that ends the run is counted as a character, so a\"b gives 3 and a lone
        // backslash gives 1. _tcsecpy must keep the same rule or it would overrun its target.
        if (*p == e && p + 1 < end) ++p;  // the escape goes, the character after it stays
        ++n;
    }
    return n;
}

void _tcsecpy(char* target, int escape, const char* start, const char* end) {
    if (!target || !start || !end || end <= start) return;
    const char e = static_cast<char>(escape);
    for (const char* p = start; p < end; ++p) {
        if (escape && *p == e && p + 1 < end) ++p;
        *target++ = *p;
    }
}

bool XMLTrimRun(const char*& start, const char*& end, bool trim) {
    if (!start || !end || end <= start) return false;
    const char* s = start;
    const char* e = end;
    while (e > s && IsScanLineSpace(e[-1])) --e;
    while (s < e && IsScanLineSpace(*s)) ++s;
    // Spaces are measured even without trim, since a run of spaces alone is dropped either way.
    // The caller's bounds change only on success.
    const char* p = s;
    while (p < e && *p == ' ') ++p;
    if (p == e) return false;  // nothing left, or spaces alone
    if (trim) {
        s = p;
        while (e > s && e[-1] == ' ') --e;
    }
    start = s;
    end = e;
    return true;
}

void _SetString(const char* start, const char* end, String* target, bool trim, int /*escape*/) {
    if (!target) return;
    target->Empty();
    if (!XMLTrimRun(start, end, trim)) return;
    // The size is cast to 32 bits below, so a longer run would wrap to a wrong length.
    if (static_cast<size_t>(end - start) >= 0xFFFFFFFFu) return;  // beyond a String's reach
    target->AddData(static_cast<uint32_t>(end - start), start);
}

}  // namespace EngineCore
}  // namespace Tarvex
