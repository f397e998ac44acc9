// String: the engine's byte string, used for names, paths, keys, messages and
// script values.
//
// A String owns a heap copy of a zero-terminated text and has value semantics:
// copies are deep, nothing is shared. Its state is a 32-bit length that counts the
// terminating zero (0 = empty, no buffer) and a pointer to the text, which lives in
// a prefixed block (tag kMemTagStrings) of exactly that length: every change of
// length allocates a new block. A length of 1 (a buffer holding only the
// terminator) is also an empty text. Bytes carry no encoding; case folding is the
// C library's toupper on single bytes.
//
// Promises:
// - Every position and count argument is clamped to the text, so values coming
//   straight from scripts never read or write outside the buffer.
// - A failed allocation leaves the string as it was (assignments: empty) and
//   logs an error; nothing crashes.
// - No self-pointers and no shared state: a String may be relocated by a raw byte
//   copy (containers do so), and strings may be used from any thread (one string
//   by one thread at a time).
#pragma once

#include <cstdint>
#include <cstring>

#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Core/Relocatable.h"

namespace Tarvex {
namespace EngineCore {

class MemoryArena;

class String {
public:
    // Search results use this for "not found"; as an end argument it means "to the end".
    static constexpr uint32_t kNotFound = 0xFFFFFFFFu;
    static constexpr uint32_t kEnd = 0xFFFFFFFFu;
    // Size of the area Format writes into; longer results are cut to kFormatSize - 1 bytes.
    static constexpr uint32_t kFormatSize = 2048;

    String() = default;
    String(const char* text);  // null or "" gives the empty string
    // The value's digits in `radix` (lowercase letters for 10..15). A radix below 2
    // gives the empty string.
    String(uint32_t value, uint8_t radix);
    explicit String(int32_t value);  // decimal, with a leading "-" when negative
    explicit String(float value);    // as printf's "%f" writes it
    String(const String& other) { *this = other; }
    String(String&& other) noexcept : iLength(other.iLength), pBuffer(other.pBuffer) {
        other.iLength = 0;
        other.pBuffer = nullptr;
    }
    ~String() { Empty(); }

    String& operator=(const char* text);
    String& operator=(const String& other);
    // A copy of `other` whose block is cut from `arena` (the heap serves when
    // the arena is null or cannot): for many names read in one go and freed
    // together, which then lie side by side and cost the heap nothing each.
    // The block is freed as any other; assignments of another length move the
    // text to the heap. Empty, logged, when memory runs out.
    String& AssignInArena(MemoryArena* arena, const String& other);
    // Makes the text exactly `count` bytes of `data` as SetData does, the block
    // cut from `arena` as above (the heap serves when the arena is null or
    // cannot): for a loader keeping texts straight from a file's bytes.
    String& AssignInArena(MemoryArena* arena, uint32_t count, const char* data);
    // Makes the text exactly `count` bytes of `data` (zero bytes too), keeping
    // the block when the length stays: an assignment for callers that know
    // the length. Empty for a count of 0 or null data, or when memory runs out.
    // Inline for the usual case of a short text replaced by one as long (a
    // label or a name set every frame): a library call costs more than the copy.
    String& SetData(uint32_t count, const char* data) {
        if (count - 1u < kShortCopy && count + 1u == iLength && data) {
            CopyShort(pBuffer, data, count);
            pBuffer[count] = 0;
            return *this;
        }
        return SetDataAnyLength(count, data);
    }
    String& operator=(String&& other) noexcept {
        if (this != &other) {
            Empty();
            iLength = other.iLength;
            pBuffer = other.pBuffer;
            other.iLength = 0;
            other.pBuffer = nullptr;
        }
        return *this;
    }
    // Formats printf-style (the string's own text may be an argument) and assigns
    // the result; an empty result empties the string.
    String& Format(const char* format, ...) TVX_PRINTF_LIKE(2, 3);

    // Releases the buffer: length 0.
    void Empty() {
        if (pBuffer) Memory::FreePrefixed(pBuffer, 1);
        pBuffer = nullptr;
        iLength = 0;
    }
    // Raw length: bytes of the text including the terminator, 0 when empty.
    uint32_t GetLength() const { return iLength; }
    uint32_t GetCharCount() const { return iLength ? iLength - 1 : 0; }
    bool IsEmpty() const { return iLength <= 1; }
    // The zero-terminated text; never null.
    const char* GetBuffer() const { return (iLength && pBuffer) ? pBuffer : ""; }

    // ---- Appending and editing (in place; each returns the string) ----
    String& operator+=(const String& other);
    String& operator+=(const char* text);  // null counts as empty
    String& operator+=(char c);            // appends the byte, even a zero byte
    String& AddData(const char* text) { return *this += text; }
    // Appends exactly `count` bytes of `data` (zero bytes too); nothing when the
    // count is 0, data is null or its first byte is 0. `data` must hold `count` bytes.
    String& AddData(uint32_t count, const char* data);
    // Inserts the other's text before the byte at `position` (clamped to the end).
    String& InsertData(const String& other, uint32_t position);
    // Removes up to `count` bytes at `position` in place, keeping the block.
    String& RemoveData(uint32_t position, uint32_t count);
    // Every byte equal to `from` becomes `to`; the terminator is untouched.
    String& Replace(char from, char to);
    String& Reverse();
    // Removes the leading (trailing) bytes that belong to the zero-terminated set.
    String& TrimLeft(const char* set);
    String& TrimRight(const char* set);

    // ---- New strings ----
    String operator+(const char* text) const;
    String operator+(const String& other) const;
    // Up to `count` bytes from `position`; empty at or past the end.
    String Mid(uint32_t position, uint32_t count) const;
    String Left(uint32_t count) const { return Mid(0, count); }
    // The text before the last "/": without the slash when `dropSlash`, with it
    // otherwise. Without any "/": empty when `emptyWithoutSlash`, else a copy.
    String TrimAfterLastSlash(bool dropSlash, bool emptyWithoutSlash) const;
    // Splits at the last "/" into folder (without the slash when `dropSlash`) and
    // name; false, and both untouched, when there is no "/". The outputs may be
    // this string itself.
    bool SplitAfterLastSlash(String& folder, String& name, bool dropSlash) const;

    // ---- Comparison (results: negative, 0, positive) ----
    bool operator==(const char* text) const;
    bool operator!=(const char* text) const { return !(*this == text); }
    // Same raw length and same bytes (CompareFast's equality).
    bool operator==(const String& other) const { return CompareFast(other) == 0; }
    bool operator!=(const String& other) const { return CompareFast(other) != 0; }
    // strcmp order when case-sensitive; else toupper'd signed bytes, then the
    // character counts.
    int8_t Compare(const String& other, bool caseSensitive) const;
    // Raw length first (longer sorts after), then the bytes: the order of string keys.
    int8_t CompareFast(const String& other) const;
    bool BeginsBy(const String& other) const;
    bool EndsBy(const String& other) const;

    // ---- Search: positions, or -1 when not found ----
    // The window is [start, end); an end past the text (or kEnd) is the text's end.
    // With `wholeWord`, a match must not touch alphanumeric bytes (the left side is
    // tested even before start, the right side only inside the window).
    int32_t FindFirst(const char* text, uint32_t start = 0, uint32_t end = kEnd,
                      bool caseSensitive = true, bool wholeWord = false) const;
    int32_t FindLast(const char* text, uint32_t start = 0, uint32_t end = kEnd,
                     bool caseSensitive = true, bool wholeWord = false) const;
    // First position in [start, end) holding a byte of the set.
    int32_t FindFirstOf(const char* set, uint32_t start = 0, uint32_t end = kEnd,
                        bool caseSensitive = true) const;
    // Last position in [start, end] holding a byte of the set (end included; kEnd
    // or past the text means the last character).
    int32_t FindLastOf(const char* set, uint32_t start = 0, uint32_t end = kEnd,
                       bool caseSensitive = true) const;
    // Whether the text from `start` matches the pattern, where "*" stands for any
    // run of bytes. An empty string matches nothing, not even "*".
    bool Match(const char* pattern, uint32_t start = 0, bool caseSensitive = true) const;

    // ---- Parsing: whether the whole text has the form; the value when asked ----
    // Decimal with an optional leading "-" (stored as its 32-bit pattern), or
    // "0x" and uppercase hexadecimal digits. Out-of-range values store 0xFFFFFFFF.
    bool IsInt(uint32_t* value) const;
    bool IsUint(uint32_t* value) const;  // as IsInt, without a sign
    bool IsFloat(float* value) const;
    bool IsBoolean(bool* value) const;  // exactly "true" or "false"

    // ---- HTML and URL conversions, in place (StringEncoders.cpp) ----
    String& HTMLEncode();
    String& HTMLDecode();
    String& URLEncode();
    String& URLDecode();

private:
    // The XML writer hands its finished text over as the string's block.
    friend class XMLOutput;

    static constexpr uint32_t kShortCopy = 32;  // SetData's inline copy, in bytes
    // Copies `count` (1..kShortCopy) bytes as two overlapping moves of the
    // largest power of two that fits: every byte is read before any is
    // written, so `from` may lie in `to`'s block.
    static void CopyShort(char* to, const char* from, uint32_t count) {
        if (count >= 16)
            MoveEnds<16>(to, from, count);
        else if (count >= 8)
            MoveEnds<8>(to, from, count);
        else if (count >= 4)
            MoveEnds<4>(to, from, count);
        else {
            const char first = from[0], middle = from[count / 2], last = from[count - 1];
            to[0] = first;
            to[count / 2] = middle;
            to[count - 1] = last;
        }
    }
    // The first and the last `N` of `count` (N..2N) bytes.
    template <uint32_t N>
    static void MoveEnds(char* to, const char* from, uint32_t count) {
        struct Block {
            char bytes[N];
        } head, tail;
        std::memcpy(&head, from, N);
        std::memcpy(&tail, from + count - N, N);
        std::memcpy(to, &head, N);
        std::memcpy(to + count - N, &tail, N);
    }
    // SetData for every other case.
    String& SetDataAnyLength(uint32_t count, const char* data);

    // A block for `capacity` bytes; logs and returns null on failure.
    static char* AllocBuffer(uint32_t capacity);
    // Swaps in a new buffer of `length` bytes, releasing the old one.
    void Adopt(char* buffer, uint32_t length) {
        if (pBuffer) Memory::FreePrefixed(pBuffer, 1);
        pBuffer = buffer;
        iLength = length;
    }
    // Makes the text `count` bytes of `bytes` plus a terminator (in place when the
    // length stays); `bytes` may lie in this buffer. False, unchanged, on failure.
    bool SetText(const char* bytes, uint32_t count);
    // Appends `count` bytes and a terminator; false, unchanged, on failure.
    bool AppendBytes(const char* bytes, uint32_t count);
    int32_t Find(const char* text, uint32_t start, uint32_t end, bool caseSensitive,
                 bool wholeWord, bool last) const;
    bool ParseInteger(uint32_t* value, bool allowSign) const;

    uint32_t iLength = 0;     // bytes of the text with its terminator; 0 when empty
    char* pBuffer = nullptr;  // the text, null when iLength is 0
};

// A length and a pointer to an owned block: containers may move it as raw bytes.
template <>
struct IsRelocatable<String> : std::true_type {};

}  // namespace EngineCore
}  // namespace Tarvex
