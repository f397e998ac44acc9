#include "EngineCore/LowLevel/Core/Buffer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"

namespace Tarvex {
namespace EngineCore {

Buffer& Buffer::operator=(const Buffer& other) {
    if (this == &other) return *this;
    if (other.iSize == 0) {
        Empty();
        return *this;
    }
    if (!Reserve(other.iSize)) return *this;  // Realloc logged it
    std::memcpy(pData, other.pData, other.iSize);
    iSize = other.iSize;
    return *this;
}

void Buffer::Empty() {
    Memory::FreePrefixed(pData, 1);
    pData = nullptr;
    iCapacity = 0;
    iSize = 0;
}

bool Buffer::Realloc(uint32_t capacity) {
    if (capacity == iCapacity) return true;
    if (capacity == 0) {
        Empty();
        return true;
    }
    uint8_t* block = static_cast<uint8_t*>(
        Memory::AllocPrefixed(capacity, 1, kMemTagDefault, __FILE__, __LINE__));
    if (!block) {
        Log::WarningF(Log::kNone, "Not enough memory to allocate buffer (%u bytes requested)",
                      capacity);
        return false;
    }
    const uint32_t kept = std::min(iSize, capacity);
    if (kept) std::memcpy(block, pData, kept);
    Memory::FreePrefixed(pData, 1);
    pData = block;
    iCapacity = capacity;
    iSize = kept;
    return true;
}

bool Buffer::TerminateText() {
    if (iSize == iCapacity) {
        if (iSize == 0xFFFFFFFFu) return false;
        // A resize, not Realloc's new block and copy: a loaded file's bytes
        // are not moved for one more byte.
        uint8_t* block = static_cast<uint8_t*>(Memory::ReallocPrefixed(pData, iSize + 1, 1));
        if (!block) return false;
        pData = block;
        iCapacity = iSize + 1;
    }
    pData[iSize] = 0;
    return true;
}

bool Buffer::GrowFor(uint64_t needed, const void*& source) {
    if (needed > 0xFFFFFFFFull) {
        Log::WarningF(Log::kNone, "Not enough memory to allocate buffer (%llu bytes requested)",
                      static_cast<unsigned long long>(needed));
        return false;
    }
    if (needed <= iCapacity) return true;
    const bool alias = source && Owns(source);
    const size_t at = alias ? size_t(static_cast<const uint8_t*>(source) - pData) : 0;
    if (!Realloc(uint32_t(needed))) return false;
    if (alias) source = pData + at;
    return true;
}

bool Buffer::WriteDataPastEnd(uint32_t length, const void* source, uint32_t offset) {
    if (offset == iSize) return AddData(length, source);
    const uint64_t end = uint64_t(offset) + length;
    if (!GrowFor(end, source)) return false;
    // A write that starts past the end would otherwise expose whatever the
    // storage held between the size and the offset.
    if (offset > iSize) std::memset(pData + iSize, 0, offset - iSize);
    std::memmove(pData + offset, source, length);
    iSize = uint32_t(end);
    return true;
}

bool Buffer::InsertHoleAt(uint32_t length, uint32_t offset) {
    if (length == 0) return true;
    assert(offset <= iSize);
    if (offset > iSize) return false;
    const void* none = nullptr;
    if (!GrowFor(uint64_t(iSize) + length, none)) return false;
    std::memmove(pData + offset + length, pData + offset, iSize - offset);
    iSize += length;
    return true;
}

bool Buffer::InsertDataAt(uint32_t length, const void* source, uint32_t offset) {
    if (!source) return length == 0;
    if (length && Owns(source)) {
        // The tail move would shift the source under us: insert from a copy.
        Buffer copy;
        return copy.AddData(length, source) && InsertDataAt(length, copy.pData, offset);
    }
    if (!InsertHoleAt(length, offset)) return false;
    if (length) std::memcpy(pData + offset, source, length);
    return true;
}

void Buffer::RemoveLeft(uint32_t count) {
    count = std::min(count, iSize);
    if (count == 0) return;
    std::memmove(pData, pData + count, iSize - count);
    iSize -= count;
}

void Buffer::RemoveMid(uint32_t start, uint32_t end) {
    assert(start <= end && end <= iSize);
    end = std::min(end, iSize);
    if (start >= end) return;
    std::memmove(pData + start, pData + end, iSize - end);
    iSize -= end - start;
}

bool Buffer::Mid(uint32_t start, uint32_t end, Buffer& destination) const {
    assert(start <= end && end <= iSize && &destination != this);
    if (&destination == this) return false;
    end = std::min(end, iSize);
    start = std::min(start, end);
    const uint32_t length = end - start;
    if (!destination.Reserve(length)) return false;
    if (length) std::memcpy(destination.pData, pData + start, length);
    destination.iSize = length;
    return true;
}

uint32_t Buffer::FindData(uint32_t length, const void* pattern, uint32_t start) const {
    if (!pattern || start >= iSize || length > iSize || start > iSize - length) return kNotFound;
    if (length == 0) return start;
    const uint8_t* p = static_cast<const uint8_t*>(pattern);
    const uint8_t* at = pData + start;
    const uint8_t* last = pData + (iSize - length);  // last possible match
    while (at <= last) {
        at = static_cast<const uint8_t*>(std::memchr(at, p[0], size_t(last - at) + 1));
        if (!at) break;
        if (std::memcmp(at, p, length) == 0) return uint32_t(at - pData);
        ++at;
    }
    return kNotFound;
}

void Buffer::ApplyKey(uint32_t keyLength, const void* key, uint32_t start, uint32_t count,
                      uint32_t phase) {
    assert(start <= iSize);
    if (!key || keyLength == 0 || start >= iSize) return;
    const uint8_t* k = static_cast<const uint8_t*>(key);
    const uint32_t n = std::min(count, iSize - start);
    uint8_t* data = pData + start;
    uint32_t j = phase % keyLength;
    for (uint32_t i = 0; i < n; ++i) {
        data[i] ^= k[j];
        if (++j == keyLength) j = 0;
    }
}

bool Buffer::WriteFile(const char* path, const char* mode) const {
    if (!path) return false;
    const bool append = mode[0] == 'a';  // "ab" appends, "wb" truncates
    // Straight to the descriptor, as fopen's "wb" and "ab" open it: a stream
    // would cut a large write into its buffer-aligned part and a tail, and look
    // for the end of the file before appending (a download appends a block a frame).
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC), 0666);
    if (fd < 0) return false;
    bool written = true;
    for (uint32_t done = 0; written && done < iSize;) {
        const ssize_t n = ::write(fd, pData + done, iSize - done);
        if (n < 0 && errno == EINTR) continue;
        written = n > 0;
        if (written) done += uint32_t(n);
    }
    // A failed close loses bytes just as a short write does.
    const bool closed = ::close(fd) == 0;
    return written && closed;
}

bool Buffer::LoadFromFile(std::FILE* file, uint32_t offset, uint32_t maxSize) {
    if (!file) return false;
    iSize = 0;
    struct stat st;
    if (fstat(fileno(file), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    // Sizes in 64 bits: a part of 4 GiB or more cannot be held and is refused
    // rather than cut to what a 32-bit size can say.
    const uint64_t length = uint64_t(st.st_size);
    if (length < offset) return false;
    uint64_t want = length - offset;
    if (maxSize != 0 && maxSize < want) want = maxSize;
    if (want > 0xFFFFFFFFull) {
        Log::WarningF(Log::kLoadSave, "A file of %llu bytes is too large to load",
                      static_cast<unsigned long long>(length));
        return false;
    }
    const uint32_t n = uint32_t(want);
    if (n == 0) return true;
    if (!Reserve(n)) return false;
    iSize = n;
    // The file is known regular: one seek, then the pieces follow each other
    // without a check and a seek each (three calls to the system per piece).
    uint32_t done = 0;
    if (fseeko(file, off_t(offset), SEEK_SET) == 0) {
        while (done < n) {
            const uint32_t piece = std::min(n - done, kLoadPieceSize);
            const size_t got = std::fread(pData + done, 1, piece, file);
            if (got == 0) break;
            done += uint32_t(got);
        }
    }
    iSize = done;
    return true;
}

bool Buffer::LoadFromFile(const char* path, uint32_t offset, uint32_t maxSize) {
    if (!path) return false;
    std::FILE* file = std::fopen(path, "rb");
    if (!file) return false;
    const bool ok = LoadFromFile(file, offset, maxSize);
    std::fclose(file);
    return ok;
}

}  // namespace EngineCore
}  // namespace Tarvex
