/*
 * Builds, edits, compares, searches and parses byte strings whose stored length counts the
 * terminating zero. Apart from RemoveData, which shortens in place, a change of length fills a
 * fresh block while the old one still stands, and only then does Adopt free the old one, so a
 * source may overlap the string being changed. SetText serves the assignments and trims and
 * AppendBytes the appends; both leave the string alone on failure, and the caller decides whether
 * to empty it. FindFirst and FindLast are one routine, Find, run in two directions, while the set
 * searches and trims test bytes through a ByteSet.
 */
#include "EngineCore/LowLevel/Core/String.h"

#include <cctype>
#include <cfloat>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "EngineCore/LowLevel/Core/MemoryArena.h"

namespace Tarvex {
namespace EngineCore {

namespace {

// Lengths are stored in 32 bits with the terminator included, so the longest text is 0xFFFFFFFE
// bytes plus its zero.
constexpr uint64_t kMaxLength = 0xFFFFFFFFu;

// The cast to unsigned char comes first because toupper is undefined for negative values other
// than EOF, and bytes from 0x80 up are negative where char is signed. The result follows the C
// locale in force.
inline unsigned char Upper(char c) {
    return static_cast<unsigned char>(std::toupper(static_cast<unsigned char>(c)));
}
inline bool SameByte(char a, char b, bool caseSensitive) {
    return a == b || (!caseSensitive && Upper(a) == Upper(b));
}
inline bool IsAlnum(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }
// Narrowing a comparison result straight to int8_t could lose it: 256 would become 0 and read as
// equal. Reducing it to -1, 0 or 1 first keeps the answer.
inline int8_t Sign(int value) { return value < 0 ? -1 : (value > 0 ? 1 : 0); }

// The bytes of a zero-terminated set as a bit table; without case, both the set
// and the tested bytes are folded by toupper.
class ByteSet {
public:
    ByteSet(const char* set, bool caseSensitive) : iCaseSensitive(caseSensitive) {
        // The zero that ends the set is never added, so an embedded zero byte in a text is never a
        // member.
        for (; *set; ++set) Add(caseSensitive ? static_cast<unsigned char>(*set) : Upper(*set));
    }
    bool Has(char c) const {
        const unsigned char b = iCaseSensitive ? static_cast<unsigned char>(c) : Upper(c);
        return (aBits[b >> 6] >> (b & 63)) & 1u;
    }

private:
    // The top two bits of the byte choose the word and the low six the bit: '/' is 47, so it sets
    // bit 47 of word 0, and 'A' is 65, bit 1 of word 1.
    void Add(unsigned char b) { aBits[b >> 6] |= uint64_t(1) << (b & 63); }
    uint64_t aBits[4] = {};
    bool iCaseSensitive;
};

// Takes 64 bits so that the caller's sum arrives whole; in 32 bits, 0xFFFFFFFF characters plus a
// terminator would wrap to 0 and pass.
bool LengthFits(uint64_t length) {
    if (length <= kMaxLength) return true;
    Log::Error(Log::kNone, "String: text longer than 4 GB refused");
    return false;
}

}  // namespace

char* String::AllocBuffer(uint32_t capacity) {
    // The 1 given here is also what Empty and Adopt give to FreePrefixed; change them together.
    char* block = static_cast<char*>(
        Memory::AllocPrefixed(capacity, 1, kMemTagStrings, __FILE__, __LINE__));
    if (!block) Log::ErrorF(Log::kNone, "String: not enough memory for %u bytes", capacity);
    return block;
}

// Needs a count whose count + 1 fits in 32 bits, which callers settle with LengthFits or by
// passing a length taken from an existing string.
bool String::SetText(const char* bytes, uint32_t count) {
    const uint32_t length = count + 1;
    // Equal lengths can share the block because a block holds at least iLength bytes. It may hold
    // more, after RemoveData or a number constructor, but that spare room is not recorded, so a
    // longer text always moves.
    if (length == iLength) {
        std::memmove(pBuffer, bytes, count);  // the source may lie in this buffer
        pBuffer[count] = 0;
        return true;
    }
    char* buffer = AllocBuffer(length);
    if (!buffer) return false;
    std::memcpy(buffer, bytes, count);  // copied before the old block goes
    buffer[count] = 0;
    Adopt(buffer, length);
    return true;
}

bool String::AppendBytes(const char* bytes, uint32_t count) {
    const uint32_t chars = GetCharCount();
    // The sum is checked before any 32-bit addition is made. With 10 characters and a count of 5
    // it is 16: the joined text and one terminator.
    if (!LengthFits(uint64_t(chars) + count + 1)) return false;
    char* buffer = AllocBuffer(chars + count + 1);
    if (!buffer) return false;
    // A string without a buffer has a null pBuffer, which must not reach memcpy even for zero
    // bytes.
    if (chars) std::memcpy(buffer, pBuffer, chars);
    std::memcpy(buffer + chars, bytes, count);  // `bytes` may be this string's own text
    buffer[chars + count] = 0;
    Adopt(buffer, chars + count + 1);
    return true;
}

// ---- Construction and assignment ----

String::String(const char* text) { *this = text; }

// Digits come out lowest first and are then copied backwards. For 26 in radix 16, the remainders
// 10 and 1 give 'a' and '1', stored as "1a". Any early return leaves the default members, which is
// the empty string.
String::String(uint32_t value, uint8_t radix) {
    if (radix < 2) {
        Log::WarningF(Log::kNone, "String: radix %u cannot write a number", unsigned(radix));
        return;
    }
    char digits[32];  // least significant first; radix 2 needs 32
    uint32_t count = 0;
    // The test sits at the end so that 0 still yields one digit.
    do {
        const uint32_t r = value % radix;
        digits[count++] = r < 10 ? char('0' + r) : (r < 16 ? char('a' + r - 10) : '0');
        value /= radix;
    } while (value);
    // The block gets at least 11 bytes, enough for ten decimal digits and the terminator, while
    // iLength records only what is used.
    pBuffer = AllocBuffer(count + 1 > 11 ? count + 1 : 11);
    if (!pBuffer) return;
    for (uint32_t i = 0; i < count; ++i) pBuffer[i] = digits[count - 1 - i];
    pBuffer[count] = 0;
    iLength = count + 1;
}

String::String(int32_t value) {
    char digits[11];
    // Negating in unsigned arithmetic also covers the lowest value: -2147483648 gives 2147483648,
    // where a signed negation would overflow. Its ten digits and the sign fill `digits` exactly,
    // and the terminator makes the 12 bytes allocated below.
    uint32_t magnitude = value < 0 ? 0u - uint32_t(value) : uint32_t(value);
    uint32_t count = 0;
    do {
        digits[count++] = char('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude);
    // The sign goes last because the copy below reverses the order.
    if (value < 0) digits[count++] = '-';
    pBuffer = AllocBuffer(12);
    if (!pBuffer) return;
    for (uint32_t i = 0; i < count; ++i) pBuffer[i] = digits[count - 1 - i];
    pBuffer[count] = 0;
    iLength = count + 1;
}

String::String(float value) {
    char text[64];  // "%f" of any float, FLT_MAX included, needs at most 48
    int written = std::snprintf(text, sizeof text, "%f", double(value));
    if (written <= 0) return;
    // snprintf reports the length it wanted, not what it stored, so the count is cut to the array
    // before it serves as a copy length.
    if (written >= int(sizeof text)) written = sizeof text - 1;
    const uint32_t length = uint32_t(written) + 1;
    pBuffer = AllocBuffer(length > 30 ? length : 30);
    if (!pBuffer) return;
    // The length includes the terminator, so one copy brings both: 1.5 becomes "1.500000", 8
    // characters and an iLength of 9.
    std::memcpy(pBuffer, text, length);
    iLength = length;
}

String& String::operator=(const char* text) {
    if (!text || !*text) {
        Empty();
        return *this;
    }
    const size_t count = std::strlen(text);
    // An assignment that fails drops the old text too, unlike an append, so a caller never
    // mistakes stale text for the new one.
    if (!LengthFits(uint64_t(count) + 1) || !SetText(text, uint32_t(count))) Empty();
    return *this;
}

String& String::SetDataAnyLength(uint32_t count, const char* data) {
    // The order of the tests matters. A count of 0xFFFFFFFF must stop at LengthFits, since in
    // SetText count + 1 would wrap to 0, equal the length of an empty string and write through its
    // null buffer.
    if (count == 0 || !data || !LengthFits(uint64_t(count) + 1) || !SetText(data, count)) Empty();
    return *this;
}

String& String::operator=(const String& other) {
    if (this == &other) return *this;
    if (other.iLength == 0) {
        Empty();
        return *this;
    }
    // The source is already a valid string, so its length needs no LengthFits check. A source
    // holding only a terminator is copied as such, with length 1.
    if (!SetText(other.pBuffer, other.iLength - 1)) Empty();
    return *this;
}

String& String::AssignInArena(MemoryArena* arena, const String& other) {
    if (this == &other) return *this;
    // No block is asked for when `other` is empty; the fallback assignment then empties this
    // string. Unlike that assignment, the arena path does not reuse a block of equal length.
    char* block = arena && other.iLength ? static_cast<char*>(arena->AllocPrefixed(other.iLength, 1)) : nullptr;
    if (!block) return *this = other;
    std::memcpy(block, other.pBuffer, other.iLength);
    Adopt(block, other.iLength);
    return *this;
}

String& String::AssignInArena(MemoryArena* arena, uint32_t count, const char* data) {
    if (count == 0 || !data || !LengthFits(uint64_t(count) + 1)) {
        Empty();
        return *this;
    }
    char* block = arena ? static_cast<char*>(arena->AllocPrefixed(count + 1, 1)) : nullptr;
    // Falls back to the heap path, which repeats the checks above and may keep the current block
    // when the length is unchanged.
    if (!block) return SetDataAnyLength(count, data);
    std::memcpy(block, data, count);  // copied before the old block goes
    block[count] = 0;
    Adopt(block, count + 1);
    return *this;
}

// The result is built in a local array and assigned afterwards, so arguments that point into this
// string stay readable throughout. The assignment measures the text again instead of using
// `written`, which can exceed the array when the output was cut.
String& String::Format(const char* format, ...) {
    char text[kFormatSize];  // per call: safe from any thread
    int written = -1;
    if (format) {
        va_list args;
        va_start(args, format);
        written = std::vsnprintf(text, sizeof text, format, args);
        va_end(args);
    }
    // A negative result is a formatting error and 0 an empty text; a null format keeps the initial
    // -1 and ends here as well.
    if (written <= 0) {
        Empty();
        return *this;
    }
    return *this = text;  // vsnprintf has cut it to kFormatSize - 1 bytes
}

// ---- Appending and editing ----

String& String::operator+=(const String& other) {
    if (other.iLength <= 1) return *this;
    if (iLength == 0) return *this = other;
    // The result is not looked at: on failure AppendBytes has logged the error and left the text
    // as it was. The other appends rely on the same.
    AppendBytes(other.pBuffer, other.iLength - 1);
    return *this;
}

String& String::operator+=(const char* text) {
    if (!text || !*text) return *this;
    const size_t count = std::strlen(text);
    // strlen returns a size_t, so the length is checked before the narrowing cast; AppendBytes
    // then checks the joined length.
    if (LengthFits(uint64_t(count) + 1)) AppendBytes(text, uint32_t(count));
    return *this;
}

String& String::operator+=(char c) {
    AppendBytes(&c, 1);
    return *this;
}

String& String::AddData(uint32_t count, const char* data) {
    if (count == 0 || !data || !*data) return *this;
    AppendBytes(data, count);
    return *this;
}

String& String::InsertData(const String& other, uint32_t position) {
    if (other.iLength <= 1) return *this;
    if (iLength == 0) return *this = other;
    const uint32_t chars = iLength - 1;
    const uint32_t inserted = other.iLength - 1;
    if (position > chars) position = chars;
    if (!LengthFits(uint64_t(iLength) + inserted)) return *this;
    // iLength already counts the terminator, so adding the inserted characters gives the whole new
    // size. Inserting "XY" at 2 in "abcd" needs 5 + 2 = 7 bytes: 2 of head, 2 inserted, then 3 of
    // tail with the zero.
    char* buffer = AllocBuffer(iLength + inserted);
    if (!buffer) return *this;
    std::memcpy(buffer, pBuffer, position);
    std::memcpy(buffer + position, other.pBuffer, inserted);  // other may be *this
    std::memcpy(buffer + position + inserted, pBuffer + position, iLength - position);
    Adopt(buffer, iLength + inserted);
    return *this;
}

String& String::RemoveData(uint32_t position, uint32_t count) {
    const uint32_t chars = GetCharCount();
    if (position >= chars || count == 0) return *this;
    // Compared by subtraction because position + count could wrap for a large count. Removing all
    // the text leaves length 1 and the block, which IsEmpty still reports as empty.
    if (count > chars - position) count = chars - position;
    // The tail moves down with its terminator; the block keeps its capacity.
    std::memmove(pBuffer + position, pBuffer + position + count, iLength - position - count);
    iLength -= count;
    return *this;
}

// Replacing with a zero byte is allowed and does not shorten the string: GetCharCount still counts
// the byte, while a reader of zero-terminated text stops there.
String& String::Replace(char from, char to) {
    const uint32_t chars = GetCharCount();
    for (uint32_t i = 0; i < chars; ++i)
        if (pBuffer[i] == from) pBuffer[i] = to;
    return *this;
}

String& String::Reverse() {
    const uint32_t chars = GetCharCount();
    // Here j is one past the upper byte, so nothing goes below zero on an empty string. For "abc"
    // bytes 0 and 2 are swapped, then i = 1 and j = 2 end the loop with the middle byte in place.
    for (uint32_t i = 0, j = chars; i + 1 < j; ++i, --j) {
        const char c = pBuffer[i];
        pBuffer[i] = pBuffer[j - 1];
        pBuffer[j - 1] = c;
    }
    return *this;
}

String& String::TrimLeft(const char* set) {
    if (IsEmpty() || !set || !*set) return *this;
    // Trimming always matches case exactly.
    const ByteSet trimmed(set, true);
    const uint32_t chars = iLength - 1;
    uint32_t first = 0;
    while (first < chars && trimmed.Has(pBuffer[first])) ++first;
    if (first == chars)
        Empty();
    else if (first > 0)
        SetText(pBuffer + first, chars - first);  // on failure the text stays
    return *this;
}

String& String::TrimRight(const char* set) {
    if (IsEmpty() || !set || !*set) return *this;
    // Mirrors TrimLeft, with `end` one past the last byte kept, so 0 means that every byte
    // belonged to the set.
    const ByteSet trimmed(set, true);
    const uint32_t chars = iLength - 1;
    uint32_t end = chars;
    while (end > 0 && trimmed.Has(pBuffer[end - 1])) --end;
    if (end == 0)
        Empty();
    else if (end < chars)
        SetText(pBuffer, end);
    return *this;
}

// ---- New strings ----

String String::operator+(const char* text) const {
    String result(*this);
    result += text;
    return result;
}

String String::operator+(const String& other) const {
    String result(*this);
    result += other;
    return result;
}

String String::Mid(uint32_t position, uint32_t count) const {
    String result;
    const uint32_t chars = GetCharCount();
    if (position >= chars || count == 0) return result;
    // Subtracting keeps a count of kEnd from wrapping. In "abcdef", position 4 with kEnd leaves 2
    // bytes, "ef".
    if (count > chars - position) count = chars - position;
    result.AddData(count, pBuffer + position);
    return result;
}

String String::TrimAfterLastSlash(bool dropSlash, bool emptyWithoutSlash) const {
    const int32_t slash = FindLast("/");
    if (slash < 0) return emptyWithoutSlash ? String() : *this;
    // For "a/b.txt" the slash is at 1, so Left takes 1 byte for "a", or 2 for "a/".
    return Left(dropSlash ? uint32_t(slash) : uint32_t(slash) + 1);
}

bool String::SplitAfterLastSlash(String& folder, String& name, bool dropSlash) const {
    const int32_t slash = FindLast("/");
    if (slash < 0) return false;
    // Both parts are cut before either output is written: either may be *this.
    String head = Left(dropSlash ? uint32_t(slash) : uint32_t(slash) + 1);
    String tail = Mid(uint32_t(slash) + 1, kEnd);
    // The casts make these move assignments, so the cut parts hand over their blocks; nothing can
    // fail here and leave only one output written.
    folder = static_cast<String&&>(head);
    name = static_cast<String&&>(tail);
    return true;
}

// ---- Comparison ----

bool String::operator==(const char* text) const {
    if (IsEmpty()) return !text || !*text;
    if (!text) return false;
    const size_t count = std::strlen(text);
    // The length is compared before the bytes, so a string with an embedded zero equals no C
    // string unless it counts as empty.
    return count + 1 == iLength && std::memcmp(pBuffer, text, count) == 0;
}

// The two modes treat embedded zeros differently: strcmp stops at the first one, while the folded
// loop runs over the full character counts. Case also changes the order: "a" sorts after "B" when
// it counts, before it when folded.
int8_t String::Compare(const String& other, bool caseSensitive) const {
    if (caseSensitive) return Sign(std::strcmp(GetBuffer(), other.GetBuffer()));
    const uint32_t mine = GetCharCount(), theirs = other.GetCharCount();
    const uint32_t common = mine < theirs ? mine : theirs;
    for (uint32_t i = 0; i < common; ++i) {
        // Signed bytes: 0x80..0xFF sort before ASCII in this mode.
        const int8_t a = int8_t(Upper(pBuffer[i]));
        const int8_t b = int8_t(Upper(other.pBuffer[i]));
        if (a != b) return a < b ? -1 : 1;
    }
    return mine == theirs ? 0 : (mine > theirs ? 1 : -1);
}

// Meant for equality and a stable key order, not for alphabetical sorting: "b" sorts before "aa"
// because it is shorter. A string without a buffer and one holding only a terminator have lengths
// 0 and 1, so they differ here.
int8_t String::CompareFast(const String& other) const {
    if (iLength != other.iLength) return iLength > other.iLength ? 1 : -1;
    if (iLength == 0) return 0;
    // All bytes, so keys that differ only after an embedded zero stay distinct.
    return Sign(std::memcmp(pBuffer, other.pBuffer, iLength));
}

bool String::BeginsBy(const String& other) const {
    if (iLength == other.iLength)
        return iLength <= 1 || std::memcmp(pBuffer, other.pBuffer, iLength) == 0;
    if (iLength < other.iLength) return false;
    if (other.iLength <= 1) return true;
    // Leaves out the prefix's terminator, since the longer text has another character at that
    // place.
    return std::memcmp(pBuffer, other.pBuffer, other.iLength - 1) == 0;
}

bool String::EndsBy(const String& other) const {
    if (iLength == other.iLength)
        return iLength <= 1 || std::memcmp(pBuffer, other.pBuffer, iLength) == 0;
    if (iLength < other.iLength) return false;
    if (other.iLength <= 1) return true;
    const uint32_t count = other.iLength - 1;
    // The offset skips back over the terminator and the suffix: "file.txt" has iLength 9, so
    // ".txt" is compared at 9 - 1 - 4 = 4.
    return std::memcmp(pBuffer + (iLength - 1 - count), other.pBuffer, count) == 0;
}

// ---- Search ----

int32_t String::Find(const char* text, uint32_t start, uint32_t end, bool caseSensitive,
                     bool wholeWord, bool last) const {
    if (!text || !*text || IsEmpty() || start >= iLength) return -1;
    const uint32_t chars = iLength - 1;
    if (end > chars) end = chars;
    if (end < start) return -1;
    const size_t count = std::strlen(text);
    // Tested before the subtraction below, which would wrap for a text longer than the window.
    if (end - start < count) return -1;
    // The last position where the whole text still fits: "bc" in "abcabc" with the end at 6 can
    // start no later than 4.
    const uint32_t lastCandidate = end - uint32_t(count);
    if (caseSensitive && !last) {
        // Hot path: jump from one occurrence of the first byte to the next.
        const char* from = pBuffer + start;
        const char* stop = pBuffer + lastCandidate + 1;
        while (from < stop) {
            // Only possible starting positions are scanned, so the memcmp below stays within the
            // window.
            const char* at = static_cast<const char*>(std::memchr(from, *text, size_t(stop - from)));
            if (!at) return -1;
            const uint32_t p = uint32_t(at - pBuffer);
            if (std::memcmp(at, text, count) == 0 &&
                !(wholeWord && ((p > 0 && IsAlnum(pBuffer[p - 1])) ||
                                (p + count < end && IsAlnum(pBuffer[p + count])))))
                return int32_t(p);
            // Moves on by one byte, not by the text's length, so overlapping candidates count:
            // "aab" is found at 1 in "aaab" after failing at 0.
            from = at + 1;
        }
        return -1;
    }
    // Counts candidates upwards in both directions and derives the position from the count;
    // stepping an unsigned position down past 0 would wrap when start is 0.
    for (uint32_t i = 0, n = lastCandidate - start; i <= n; ++i) {
        const uint32_t p = last ? lastCandidate - i : start + i;
        const char* at = pBuffer + p;
        if (caseSensitive) {
            // The first byte is compared alone to spare most candidates the library call.
            if (*at != *text || std::memcmp(at, text, count) != 0) continue;
        } else {
            size_t k = 0;
            while (k < count && SameByte(at[k], text[k], false)) ++k;
            if (k < count) continue;
        }
        if (wholeWord) {
            if (p > 0 && IsAlnum(pBuffer[p - 1])) continue;
            if (p + count < end && IsAlnum(pBuffer[p + count])) continue;
        }
        return int32_t(p);
    }
    return -1;
}

int32_t String::FindFirst(const char* text, uint32_t start, uint32_t end, bool caseSensitive,
                          bool wholeWord) const {
    return Find(text, start, end, caseSensitive, wholeWord, false);
}

int32_t String::FindLast(const char* text, uint32_t start, uint32_t end, bool caseSensitive,
                         bool wholeWord) const {
    return Find(text, start, end, caseSensitive, wholeWord, true);
}

int32_t String::FindFirstOf(const char* set, uint32_t start, uint32_t end,
                            bool caseSensitive) const {
    if (!set || !*set || IsEmpty() || start >= iLength) return -1;
    const uint32_t chars = iLength - 1;
    if (end > chars) end = chars;  // excluded
    if (end <= start) return -1;
    // The table is built once, so each byte costs one lookup however long the set is.
    const ByteSet wanted(set, caseSensitive);
    for (uint32_t p = start; p < end; ++p)
        if (wanted.Has(pBuffer[p])) return int32_t(p);
    return -1;
}

int32_t String::FindLastOf(const char* set, uint32_t start, uint32_t end,
                           bool caseSensitive) const {
    if (!set || !*set || IsEmpty() || start >= iLength) return -1;
    // A non-empty text has iLength of at least 2, so this cannot wrap.
    const uint32_t lastChar = iLength - 2;
    if (end > lastChar) end = lastChar;  // included
    if (end < start) return -1;
    const ByteSet wanted(set, caseSensitive);
    // The decrement happens inside the test, so position `start` is still examined and the loop
    // ends properly when start is 0.
    for (uint32_t p = end + 1; p-- > start;)
        if (wanted.Has(pBuffer[p])) return int32_t(p);
    return -1;
}

bool String::Match(const char* pattern, uint32_t start, bool caseSensitive) const {
    if (!pattern || !*pattern || IsEmpty()) return false;
    const uint32_t chars = iLength - 1;
    // A start at or past the end leaves an empty remainder, which a pattern made only of "*" still
    // matches.
    if (start > chars) start = chars;
    // Iterative wildcard matching: on a mismatch, the last "*" takes one more
    // byte. Same answers as trying every split, without recursion or blow-up.
    const char* text = pBuffer + start;
    const size_t textCount = chars - start;
    const size_t patternCount = std::strlen(pattern);
    size_t t = 0, p = 0;
    size_t starPattern = SIZE_MAX, starText = 0;
    while (t < textCount) {
        // The star is tested before the plain comparison, so it acts as a wildcard even where the
        // text holds a "*" itself.
        if (p < patternCount && pattern[p] == '*') {
            starPattern = ++p;
            starText = t;
        } else if (p < patternCount && SameByte(pattern[p], text[t], caseSensitive)) {
            ++p;
            ++t;
        } else if (starPattern != SIZE_MAX) {
            // For "a*c" against "abcc", the star first takes nothing, then "b". The first "c"
            // matches but text remains, so the star takes that too and the last "c" completes the
            // match.
            p = starPattern;
            t = ++starText;
        } else {
            return false;
        }
    }
    while (p < patternCount && pattern[p] == '*') ++p;
    return p == patternCount;
}

// ---- Parsing ----

bool String::ParseInteger(uint32_t* value, bool allowSign) const {
    if (IsEmpty()) return false;
    const uint32_t chars = iLength - 1;
    // Needs a digit after the prefix, so "0x" alone is read as decimal and refused at the 'x'. A
    // sign before the prefix is refused in the same way.
    const bool hex = chars >= 3 && pBuffer[0] == '0' && pBuffer[1] == 'x';
    const uint32_t radix = hex ? 16 : 10;
    uint32_t i = hex ? 2 : 0;
    bool negative = false;
    if (!hex && allowSign && pBuffer[0] == '-') {
        negative = true;
        i = 1;
    }
    uint64_t magnitude = 0;
    bool overflow = false;
    for (; i < chars; ++i) {
        const char c = pBuffer[i];
        uint32_t digit;
        if (c >= '0' && c <= '9')
            digit = uint32_t(c - '0');
        else if (hex && c >= 'A' && c <= 'F')
            digit = uint32_t(c - 'A' + 10);
        else
            return false;
        magnitude = magnitude * radix + digit;
        if (magnitude > 0xFFFFFFFFu) {
            overflow = true;
            // The flag stays set while the clamp keeps the next product within 64 bits. The loop
            // goes on so that a bad character after an overflow still makes the whole text fail.
            magnitude = 0xFFFFFFFFu;  // keep accumulating without wrapping
        }
    }
    // What a 32-bit strtoul stores: out of range clamps to the maximum, a
    // negative value arrives as its two's-complement pattern.
    if (value)
        *value = overflow ? 0xFFFFFFFFu
                          : (negative ? 0u - uint32_t(magnitude) : uint32_t(magnitude));
    return true;
}

bool String::IsInt(uint32_t* value) const { return ParseInteger(value, true); }

bool String::IsUint(uint32_t* value) const { return ParseInteger(value, false); }

bool String::IsFloat(float* value) const {
    if (IsEmpty()) return false;
    const uint32_t chars = iLength - 1;
    if (!value) {
        for (uint32_t i = 0; i < chars; ++i) {
            const char c = pBuffer[i];
            if (!((c >= '0' && c <= '9') || c == '.' || c == '+' || c == '-' || c == 'E' ||
                  c == 'e'))
                return false;
        }
        return true;
    }
    // Beyond this the power is 0 or infinite anyway; the cap keeps the int sane.
    constexpr int64_t kMaxExponent = 100000;
    // Whole digits multiply the result by `scale`, while fraction digits shrink `scale` first and
    // add. "12.5e2" gives 1, 12, then 12 + 5 * 0.1 = 12.5, and the exponent 2 makes it 1250.
    float result = 0.0f, scale = 10.0f;
    int64_t exponent = 0;
    bool inFraction = false, inExponent = false, negative = false, negativeExponent = false;
    for (uint32_t i = 0; i < chars; ++i) {
        const char c = pBuffer[i];
        if (c == '+') continue;
        if (c == '-') {
            if (inExponent) {
                negativeExponent = true;
            } else {
                if (result != 0.0f) return false;
                negative = true;
            }
        } else if (c == '.') {
            scale = 1.0f;
            inFraction = true;
        } else if (c == 'E' || c == 'e') {
            scale = 1.0f;
            exponent = exponent * 10 > kMaxExponent ? kMaxExponent : exponent * 10;
            inExponent = true;
        } else if (c >= '0' && c <= '9') {
            const int digit = c - '0';
            if (inExponent) {
                exponent = exponent * 10 + digit;
                if (exponent > kMaxExponent) exponent = kMaxExponent;
            } else if (inFraction) {
                scale = scale * 0.1f;
                result = result + float(digit) * scale;
            } else {
                result = result * scale + float(digit);
            }
        } else {
            return false;
        }
    }
    // A zero mantissa stays zero: 0 times an overflowing power would give NaN.
    if (inExponent && result != 0.0f) {
        const double power = std::pow(10.0, double(negativeExponent ? -exponent : exponent));
        // The power is computed in double and tested first because converting a double beyond the
        // float range is undefined; "1e39" thus gives infinity.
        result = result * (power > FLT_MAX ? INFINITY : float(power));
    }
    *value = negative ? -result : result;
    return true;
}

bool String::IsBoolean(bool* value) const {
    bool parsed;
    // The lengths 5 and 6 include the terminator, and so do the compared bytes, so "true" followed
    // by anything else is refused.
    if (iLength == 5 && std::memcmp(pBuffer, "true", 5) == 0)
        parsed = true;
    else if (iLength == 6 && std::memcmp(pBuffer, "false", 6) == 0)
        parsed = false;
    else
        return false;
    if (value) *value = parsed;
    return true;
}

}  // namespace EngineCore
}  // namespace Tarvex
