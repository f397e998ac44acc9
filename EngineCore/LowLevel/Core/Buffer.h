// Buffer: the engine's growable byte array, the storage behind file streams, pack
// entries, XML text, network frames and message queues.
//
// Promises:
//  - the storage is one prefixed block (memory tag 0), or nothing when the
//    capacity is 0; the used size never exceeds the capacity;
//  - growth is to exactly the size needed, never more (callers that append many
//    small pieces Reserve first); nothing shrinks the storage but Realloc and
//    FreeExtra;
//  - a failed growth logs once and leaves the buffer as it was;
//  - no operation reads or writes outside the storage, whatever its arguments:
//    sizes that would pass 4 GiB are refused, out-of-range offsets are clamped
//    or refused (they are caller errors and assert in debug builds);
//  - copies are deep; Swap exchanges two buffers' storage without copying.
// Multi-byte values are kept in the machine's order (little-endian here).
#pragma once

#include <cassert>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "EngineCore/LowLevel/Core/Relocatable.h"

namespace Tarvex {
namespace EngineCore {

class Buffer {
public:
    static constexpr uint32_t kNotFound = 0xFFFFFFFFu;
    // Bytes per read when loading from a file.
    static constexpr uint32_t kLoadPieceSize = 0x80000;

    Buffer() = default;
    Buffer(const Buffer& other) { *this = other; }
    Buffer(Buffer&& other) noexcept
        : iCapacity(other.iCapacity), iSize(other.iSize), pData(other.pData) {
        other.iCapacity = other.iSize = 0;
        other.pData = nullptr;
    }
    ~Buffer() { Empty(); }
    // Makes this buffer an exact copy of the other's used bytes.
    Buffer& operator=(const Buffer& other);

    uint32_t GetSize() const { return iSize; }
    uint32_t GetCapacity() const { return iCapacity; }
    uint8_t* GetData() { return pData; }
    const uint8_t* GetData() const { return pData; }
    // Frees the storage: capacity, size and data become 0.
    void Empty();
    // Exchanges the storage (capacity, size and bytes) with the other buffer.
    void Swap(Buffer& other) noexcept {
        const uint32_t capacity = iCapacity, size = iSize;
        uint8_t* const data = pData;
        iCapacity = other.iCapacity;
        iSize = other.iSize;
        pData = other.pData;
        other.iCapacity = capacity;
        other.iSize = size;
        other.pData = data;
    }

    // Sets the capacity to exactly `capacity` (0 frees the storage); the used size
    // is cut to it. False, with the buffer unchanged, when memory is short.
    bool Realloc(uint32_t capacity);
    // Makes room for `size` bytes in all; never shrinks.
    bool Reserve(uint32_t size) { return size <= iCapacity ? true : Realloc(size); }
    // Shrinks the capacity to the used size.
    bool FreeExtra() { return iCapacity == 0 ? true : Realloc(iSize); }
    // Writes a zero byte just past the used bytes (the size does not count it),
    // so the bytes read as a C text where they are; when the storage has no
    // room for it, it is resized by that one byte, mostly in place rather than
    // copied. False, logging nothing and leaving the buffer as it was, when
    // memory is short or the size is the largest a buffer holds.
    bool TerminateText();
    // Sets the used size without touching the bytes; refused past the capacity.
    bool SetDataSize(uint32_t size) {
        assert(size <= iCapacity);
        if (size > iCapacity) return false;
        iSize = size;
        return true;
    }

    // Appends `length` bytes from `source`; a null source appends bytes the caller
    // fills afterwards.
    bool AddData(uint32_t length, const void* source) {
        if (length == 0) return true;
        if (length > iCapacity - iSize && !GrowFor(uint64_t(iSize) + length, source)) return false;
        if (source) std::memcpy(pData + iSize, source, length);
        iSize += length;
        return true;
    }
    // Writes over the bytes from `offset`, extending the data when it runs past the
    // end. An offset past the end first fills the gap with zeros.
    bool WriteDataAt(uint32_t length, const void* source, uint32_t offset) {
        if (!source) return length == 0;
        if (length == 0) return true;
        const uint64_t end = uint64_t(offset) + length;
        if (end <= iSize) {
            std::memmove(pData + offset, source, length);
            return true;
        }
        return WriteDataPastEnd(length, source, offset);
    }
    // Inserts bytes at `offset` (at most the size), moving the tail up.
    bool InsertDataAt(uint32_t length, const void* source, uint32_t offset);
    // Inserts `length` bytes of unspecified content at `offset`.
    bool InsertHoleAt(uint32_t length, uint32_t offset);

    // Removes min(count, size) bytes from the front; the capacity stays.
    void RemoveLeft(uint32_t count);
    // Removes the bytes [start, end); the range is clamped to the data.
    void RemoveMid(uint32_t start, uint32_t end);
    // Replaces `destination`'s content with a copy of the bytes [start, end).
    bool Mid(uint32_t start, uint32_t end, Buffer& destination) const;

    // Offset of the first occurrence of the pattern at or after `start`, or kNotFound.
    uint32_t FindData(uint32_t length, const void* pattern, uint32_t start) const;
    // XORs the bytes [start, start + count) (cut at the size) with a repeating
    // key, key byte (phase + i) mod keyLength for byte start + i. Splitting a range
    // and advancing the phase by the first part's length gives the same result.
    void ApplyKey(uint32_t keyLength, const void* key, uint32_t start, uint32_t count,
                  uint32_t phase);

    // Creates or truncates the file and writes the used bytes; true when all were written.
    bool DumpToFile(const char* path) const { return WriteFile(path, "wb"); }
    // The same, appending to an existing file.
    bool AppendToFile(const char* path) const { return WriteFile(path, "ab"); }
    // Replaces the content with the file's bytes from `offset` on, at most
    // `maxSize` of them (0: no limit). False when the stream is null, not a regular
    // file, shorter than the offset, holds 4 GiB or more to load (logged), or
    // memory is short; a file that ends early still answers true (the size tells
    // how much arrived).
    bool LoadFromFile(std::FILE* file, uint32_t offset, uint32_t maxSize);
    bool LoadFromFile(const char* path, uint32_t offset, uint32_t maxSize);

private:
    // Grows to `needed` bytes; a source that pointed into the old storage is moved
    // along with it.
    bool GrowFor(uint64_t needed, const void*& source);
    bool Owns(const void* p) const {
        return p >= pData && p < pData + iCapacity;
    }
    bool WriteDataPastEnd(uint32_t length, const void* source, uint32_t offset);
    bool WriteFile(const char* path, const char* mode) const;

    uint32_t iCapacity = 0;
    uint32_t iSize = 0;
    uint8_t* pData = nullptr;
};

// A Buffer owns its block through a plain pointer: containers may move it by bytes.
template <>
struct IsRelocatable<Buffer> : std::true_type {};

}  // namespace EngineCore
}  // namespace Tarvex
