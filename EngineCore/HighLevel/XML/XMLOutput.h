// XMLOutput: the growable text area the XML writer and the entity conversions
// write into.
//
// Why it exists: String keeps no spare capacity, so building a document by
// appending to Strings costs a copy of everything written so far per append.
// XMLOutput doubles its capacity instead, so writing a document of n bytes is
// O(n). Memory comes from the engine heap. An allocation failure (or a text beyond
// the 32-bit sizes of String and Buffer) sets a sticky failure flag; later appends
// do nothing and the owner reports the failure.
#pragma once

#include <cstdint>
#include <cstring>

#include "EngineCore/LowLevel/Core/String.h"

namespace Tarvex {
namespace EngineCore {

class String;

class XMLOutput {
public:
    XMLOutput() = default;
    ~XMLOutput();
    XMLOutput(const XMLOutput&) = delete;
    XMLOutput& operator=(const XMLOutput&) = delete;

    inline void Append(const char* data, uint32_t size) {
        if (size == 0 || (size > iCapacity - iSize && !Grow(size))) return;
        CopyBytes(pData + iSize, data, size);
        iSize += size;
    }
    inline void Append(const char* text) {
        if (text) Append(text, static_cast<uint32_t>(std::strlen(text)));
    }
    inline void Append(char c) {
        if (iSize == iCapacity && !Grow(1)) return;
        pData[iSize++] = c;
    }
    // Appends `count` copies of `c`.
    inline void AppendRepeat(char c, uint32_t count) {
        if (count == 0 || (count > iCapacity - iSize && !Grow(count))) return;
        char* out = pData + iSize;
        iSize += count;
        if (count <= 16) {  // an indentation: a few tabs
            for (uint32_t i = 0; i < count; ++i) out[i] = c;
            return;
        }
        std::memset(out, c, count);
    }

    // Direct filling, for writers that produce many small pieces: Reserve makes
    // room for `size` (>= 1) more bytes, sets `*limit` to the end of the room and
    // returns where the bytes go, or null when the output has failed (limit
    // unset). Commit then records the end of what was written; no other append
    // may come between the two.
    inline char* Reserve(uint32_t size, char** limit) {
        if (bFailed || (size > iCapacity - iSize && !Grow(size))) return nullptr;
        if (iPrepared < iSize || size > iPrepared - iSize) Prepare(iSize + size);
        *limit = pData + iPrepared;
        return pData + iSize;
    }
    inline void Commit(const char* end) { iSize = static_cast<uint32_t>(end - pData); }
    // Copies `size` bytes to `to` and returns the end of the copy: short copies as
    // two overlapping fixed-size moves rather than a library call.
    static inline char* CopyBytes(char* to, const char* from, uint32_t size) {
        if (size >= 8) {
            if (size > 16) {
                std::memcpy(to, from, size);
            } else {
                std::memcpy(to, from, 8);
                std::memcpy(to + size - 8, from + size - 8, 8);
            }
        } else if (size >= 4) {
            std::memcpy(to, from, 4);
            std::memcpy(to + size - 4, from + size - 4, 4);
        } else if (size) {
            to[0] = from[0];
            to[size / 2] = from[size / 2];
            to[size - 1] = from[size - 1];
        }
        return to + size;
    }

    // The bytes written; not zero-terminated.
    const char* GetData() const { return pData; }
    uint32_t GetSize() const { return iSize; }
    bool HasFailed() const { return bFailed; }
    // Makes every later append do nothing and the output count as failed.
    void MarkFailed() { bFailed = true; }
    // Forgets the bytes written (keeps the storage) and the failure.
    void Clear() {
        iSize = 0;
        bFailed = false;
    }
    // Assigns the bytes written to `target` (empty when nothing was written);
    // false when the output has failed or the string cannot be allocated.
    bool CopyTo(String& target) const;
    // Hands the bytes written to `target` without copying them (empty when
    // nothing was written); the output is left empty. False when the output has
    // failed or the terminator cannot be added.
    bool MoveTo(String& target);
    // Makes `block`, a prefixed block of at least `length` bytes whose last
    // (length - 1) is the terminator, the text of `target` (the parser stores
    // its runs in blocks cut from a document's arena this way).
    static void GiveBlock(String& target, char* block, uint32_t length) { target.Adopt(block, length); }

private:
    bool Grow(uint32_t extra);
    // Makes the pages up to `end` bytes (and a step past it) ready for writing.
    void Prepare(uint32_t end);

    char* pData = nullptr;
    uint32_t iSize = 0;
    uint32_t iCapacity = 0;
    uint32_t iPrepared = 0;  // bytes from the start that Reserve hands out at most
    bool bFailed = false;
};

}  // namespace EngineCore
}  // namespace Tarvex
