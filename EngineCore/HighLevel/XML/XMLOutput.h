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
        char* out = pData + iSize;
        iSize += size;
        // Names and markup are a few bytes: a call into the library costs more.
        if (size <= 16) {
            for (uint32_t i = 0; i < size; ++i) out[i] = data[i];
            return;
        }
        std::memcpy(out, data, size);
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
    static void GiveBlock(String& target, char* block, uint32_t length);

private:
    bool Grow(uint32_t extra);

    char* pData = nullptr;
    uint32_t iSize = 0;
    uint32_t iCapacity = 0;
    bool bFailed = false;
};

}  // namespace EngineCore
}  // namespace Tarvex
