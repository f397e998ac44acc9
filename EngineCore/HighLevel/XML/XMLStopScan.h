// XMLStopScan: the parser's byte scans. Each finds, in a zero-terminated text,
// the first byte of a stop class: the bytes that end a tag name, an attribute
// name, a bare value, a text run or a quoted value. With SSE2 it tests 16 bytes
// at a time, which is what a parse of many short names and values spends most
// of its scanning on (a byte loop mispredicts its exit once per run).
//
// Promises: the answer is the first byte of the class or the terminator (which
// ends every class), the same as a byte-by-byte walk for every byte value,
// 0x80-0xFF included. Reads go by aligned 16-byte blocks from the one holding
// the text's first byte to the one holding the answer: an aligned block never
// crosses a page, so nothing past the terminator's block is touched. Those
// blocks may cover a few bytes before the text and after the terminator; only
// the text's own bytes decide the answer. The address and thread checkers
// would see those reads as out of bounds, so the wide scan is left out of their
// instrumentation. Thread-safe: reads only the text and a constant table.
#pragma once

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Tarvex {
namespace EngineCore {
namespace XMLStop {

// The classes, one bit each.
enum : uint8_t {
    kTagName = 1,    // " />\t\r\n": the end of a start tag's name
    kAttrName = 2,   // " =": the end of an attribute's name
    kBare = 4,       // " >": the end of an unquoted value or a closing tag's name
    kText = 8,       // "<" and the escape "\\": the end of a text run
    kDouble = 16,    // '"' and the escape
    kSingle = 32,    // "'" and the escape
    kOpen = 64,      // "<" alone: the start of the next markup
};

struct Table {
    uint8_t of[256];
    constexpr Table() : of() {
        of[0] = 0xFF;
        of[uint8_t(' ')] = kTagName | kAttrName | kBare;
        of[uint8_t('\t')] = of[uint8_t('\r')] = of[uint8_t('\n')] = kTagName;
        of[uint8_t('/')] = kTagName;
        of[uint8_t('>')] = kTagName | kBare;
        of[uint8_t('=')] = kAttrName;
        of[uint8_t('<')] = kText | kOpen;
        of[uint8_t('"')] = kDouble;
        of[uint8_t('\'')] = kSingle;
        of[uint8_t('\\')] = kText | kDouble | kSingle;
    }
};
inline constexpr Table kTable{};

inline bool IsStop(char c, uint8_t stop) { return (kTable.of[static_cast<uint8_t>(c)] & stop) != 0; }

// The first byte of class `kStop`, one byte at a time: the reference of Find.
template <uint8_t kStop>
inline const char* FindBytewise(const char* text) {
    while (!IsStop(*text, kStop)) ++text;
    return text;
}

#if defined(__SSE2__)
// One bit per byte of the block that may be a stop. Exact for every class but
// kTagName, whose candidates are every byte up to ' ' (the table decides).
template <uint8_t kStop>
inline uint32_t CandidateBits(__m128i bytes) {
    auto eq = [bytes](char c) { return _mm_cmpeq_epi8(bytes, _mm_set1_epi8(c)); };
    __m128i hit;
    if constexpr (kStop == kTagName) {
        // Unsigned "byte <= ' '": bytes of 0x80 and over are not candidates.
        const __m128i space = _mm_set1_epi8(' ');
        hit = _mm_or_si128(_mm_cmpeq_epi8(_mm_min_epu8(bytes, space), bytes), _mm_or_si128(eq('/'), eq('>')));
    } else {
        static_assert(kStop == kAttrName || kStop == kBare || kStop == kText || kStop == kDouble ||
                          kStop == kSingle || kStop == kOpen,
                      "one class at a time");
        constexpr char first = kStop == kAttrName ? ' ' : kStop == kBare ? ' ' : kStop == kDouble ? '"'
                               : kStop == kSingle ? '\'' : '<';
        constexpr char second = kStop == kAttrName ? '=' : kStop == kBare ? '>' : kStop == kOpen ? '<' : '\\';
        hit = _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_setzero_si128()), _mm_or_si128(eq(first), eq(second)));
    }
    return static_cast<uint32_t>(_mm_movemask_epi8(hit));
}

template <uint8_t kStop>
__attribute__((no_sanitize("address", "thread"))) inline const char* Find(const char* text) {
    const uintptr_t offset = reinterpret_cast<uintptr_t>(text) & 15;
    const char* block = reinterpret_cast<const char*>(reinterpret_cast<uintptr_t>(text) - offset);
    uint32_t bits = CandidateBits<kStop>(_mm_load_si128(reinterpret_cast<const __m128i*>(block))) >> offset << offset;
    for (;;) {
        while (bits) {
            const char* p = block + __builtin_ctz(bits);
            if (kStop != kTagName || IsStop(*p, kStop)) return p;
            bits &= bits - 1;
        }
        block += 16;
        bits = CandidateBits<kStop>(_mm_load_si128(reinterpret_cast<const __m128i*>(block)));
    }
}
#else
template <uint8_t kStop>
inline const char* Find(const char* text) {
    return FindBytewise<kStop>(text);
}
#endif

// The first byte of `kStop` (kText, kDouble or kSingle) not hidden by a
// backslash before it (the byte after a backslash is stepped over), or the
// terminator; a backslash standing last gives the terminator after it.
template <uint8_t kStop>
inline const char* FindUnescaped(const char* text) {
    for (;;) {
        text = Find<kStop>(text);
        if (*text != '\\') return text;
        if (!text[1]) return text + 1;
        text += 2;
    }
}

}  // namespace XMLStop
}  // namespace EngineCore
}  // namespace Tarvex
