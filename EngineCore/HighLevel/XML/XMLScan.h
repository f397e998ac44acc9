// Character scanning helpers of the XML parser: free functions over zero-terminated
// texts, and _SetString, through which every name, text run and value is stored.
//
// Promises: a function that returns a position points at the character found or,
// when there is none, at the terminator; a null text gives null. No function reads
// past the terminator, also when an escape character stands last. White space is
// the C locale's isspace set (space, \t, \n, \v, \f, \r), independent of the locale.
#pragma once

#include <cstddef>

namespace Tarvex {
namespace EngineCore {

class String;

inline bool XMLIsSpace(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// The first character that is not white space.
const char* _tcsskip(const char* text);
// The first `character`; a non-zero `escape` hides the character that follows it.
const char* _tcsechr(const char* text, int character, int escape);
// The first character that belongs to `set`; an escape character that does not
// follow another one is never a match.
const char* _tcsepbrk(const char* text, const char* set, int escape);
// The first place where the text equals the first `length` characters of
// `pattern`, case ignored. With an escape, no match starts at an escape character
// that does not follow another one, and such characters are stepped over inside
// a match.
const char* _tcsenistr(const char* text, const char* pattern, int length, int escape);
// As _tcsenistr, and also gives the position right after the match (the terminator
// when nothing matched).
const char* _tcsenistrEnd(const char* text, const char* pattern, int length, int escape,
                          const char** matchEnd);
// 0 when the text begins with the first `length` characters of `pattern` (case
// ignored); otherwise 1 when the pattern's byte at the first difference is below
// the text's, else -1. `text` must not be null.
int _tcsenicmp(const char* text, const char* pattern, int length, int escape);
// _tcsenistr over the whole zero-terminated pattern.
const char* _tcseistr(const char* text, const char* pattern, int escape);
// Length of [start, end) once its escape characters are taken out.
size_t _tcselen(int escape, const char* start, const char* end);
// Copies [start, end) to `target` without its escape characters; no terminator is
// written. `target` must hold _tcselen bytes.
void _tcsecpy(char* target, int escape, const char* start, const char* end);

// Stores the run [start, end) into `target`: tabs and line breaks go at both ends,
// spaces at the ends only with `trim`, and a run of nothing but spaces leaves the
// target empty. `escape` is not used.
void _SetString(const char* start, const char* end, String* target, bool trim, int escape);
// The bounds _SetString keeps of [start, end); false when it would store nothing.
bool XMLTrimRun(const char*& start, const char*& end, bool trim);

}  // namespace EngineCore
}  // namespace Tarvex
