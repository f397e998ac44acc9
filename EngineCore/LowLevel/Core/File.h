// File: the serialisation stream through which engine files are written and read.
//
// A File holds the whole file in a Buffer, with a position. Writers put values at
// the position with operator<<, readers take them with operator>>; nothing touches
// the disk while values move. A stream is in binary mode (the format of every
// engine file) or in text mode (scripts, XML), chosen when it is opened.
//
// Binary format (little-endian, no padding): bytes as bytes; 16- and 32-bit
// integers and floats in 2 and 4 bytes; a String as a 32-bit byte count and the
// bytes; a compressed block as a 32-bit compressed size and a zlib stream; a
// section as a 32-bit body size and the body. Sections and compressed blocks keep
// these binary size words in text mode too.
//
// Reading is safe on any bytes, since files and packs come from outside:
//  - a value that does not lie wholly inside the data reads as zeros, sets the
//    error flag (HasError) and never touches memory outside the data; this holds
//    for empty and closed streams too. The position still advances by the value's
//    width (saturating), so `GetPosition() > GetSize()` also tells an overrun;
//  - a string or compressed-block size larger than what remains is refused;
//  - leaving a section clamps to the data with 64-bit arithmetic, so a hostile
//    size never wraps the position backwards;
//  - text-mode numbers are parsed inside the data only;
//  - a failed or short decompression is logged, flagged and reported false.
// A write that cannot grow the buffer sets the error flag and leaves the position.
//
// Opening by name (OpenForLoad) looks a file up in this order: the file
// manager's cache of preloaded files, the registered packs (newest first), the
// host's download cache through the open-cache callback, the disk under the
// name, then the work path joined with the name, its leading folders stripped
// one by one. A save stream (OpenForSave) reaches the disk when it is closed,
// through a temporary file renamed over the target, so a failed write never
// leaves a cut file; in player mode the saved bytes then enter the cache.
//
// Streamed loads hold one piece of kStreamPieceSize bytes; the file manager's
// worker appends the rest while the reader consumes from the front. Both hold the
// stream lock (LockStream) while they touch the buffer, the stream offset and
// the total size; the stream flags are atomic.
#pragma once

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cstdint>
#include <cstring>

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/FileUtils.h"
#include "EngineCore/LowLevel/Core/GFXColor.h"
#include "EngineCore/LowLevel/Core/Quaternion.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/ThreadMutex.h"
#include "EngineCore/LowLevel/Core/Vector2.h"
#include "EngineCore/LowLevel/Core/Vector3.h"
#include "EngineCore/LowLevel/Core/Wave.h"

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "the stream copies values in machine order, which must be the file order");

namespace Tarvex {
namespace EngineCore {

class FileManager;
class MemoryArena;

class File {
public:
    // Stream sources, kept for streamed loading.
    enum StreamFlag : uint8_t { kStreamed = 1, kPack = 2, kDisk = 4, kCache = 8 };
    // Bytes a streamed load holds at most, and fetches at opening.
    static constexpr uint32_t kStreamPieceSize = 0x480000;

    // The host's download cache. Open: called with the name (which it may
    // rewrite to its local copy), the stream's buffer, the progress (1 for a whole
    // load, 0 for a streamed one; above 0 on return when data is available), the
    // stream offset and the total size; true when the cache knows the file.
    using OpenCacheFileCallback = bool (*)(String& name, Buffer* destination, float* progress,
                                           uint32_t& streamOffset, uint32_t& totalSize, void* owner);
    // Close: told the name of a stream served through the open callback.
    using CloseCacheFileCallback = bool (*)(const String& name, void* owner);

    File() = default;
    ~File() { Close(); }
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    // Opens a load stream over a copy of `size` bytes. In text mode `separators`
    // end strings, and `skipSeparators` skips them before a string. False (and the
    // stream closed) when the copy cannot be made.
    bool OpenForLoadFromMemory(const void* data, uint32_t size, bool binary,
                               const char* separators = " ", bool skipSeparators = true);
    // Opens an empty save stream kept in memory; the caller takes the bytes from
    // GetStream() before closing. A reserve that cannot be had is not an error.
    bool OpenForSaveInMemory(bool binary, uint32_t reserveSize = 0);
    // Looks `name` up (see above) and loads it whole, or its first piece when
    // `streamed`. `packName` (may be null) receives the name of the pack that
    // served it, when that pack has one. False, logging nothing, when the file is
    // nowhere. On an open streamed stream: true and nothing changes.
    bool OpenForLoad(const char* name, bool binary, const char* separators = " ",
                     bool skipSeparators = true, String* packName = nullptr, bool streamed = false);
    // Prepares an empty save stream for `name`; Close writes it. Always true.
    bool OpenForSave(const char* name, bool binary, uint32_t reserveSize = 0);
    // Ends the open stream: a save stream is written (a failure is logged), the
    // bytes are released, a stream served through the download cache is reported
    // to the close callback. Nothing when not open. False only when a save stream
    // did not reach the disk; one whose writes failed (HasError) is not written at
    // all, so the file keeps its former content rather than a cut one.
    bool Close();

    // The CRC-32 the registered packs record for the file, or 0.
    static uint32_t GetCRC(const String& name);
    // Null switches the callback off.
    static void SetOpenCacheFileCallback(OpenCacheFileCallback callback, void* owner);
    static void SetCloseCacheFileCallback(CloseCacheFileCallback callback, void* owner);
    // Writes `size` bytes to `path` through a temporary file in the same folder
    // (a new one: a name already taken is passed over) renamed over it; the
    // target is replaced whole or left as it was. A symbolic
    // link is followed (the file it names is replaced, the link stays); a target
    // that exists and is neither a file nor a folder (a device such as /dev/null,
    // a pipe) takes the bytes in place and is never replaced. `durable`: the
    // bytes reach the disk before the rename and the folder's entry after it, so
    // that a power loss leaves the old file or the new one (user data); a file
    // that can be fetched again (the download cache) skips those flushes.
    static bool WriteFileAtomically(const char* path, const void* data, uint32_t size, bool durable = true);

    bool IsOpen() const { return bOpen; }
    bool IsBinary() const { return bBinary; }
    bool IsForLoad() const { return bForLoad; }
    uint32_t GetPosition() const { return iPosition; }
    uint32_t GetSize() const { return oStream.GetSize(); }
    const String& GetName() const { return sName; }
    // The name as given to OpenForLoad.
    const String& GetRequestedName() const { return sRequestedName; }
    uint8_t GetStreamFlags() const { return iStreamFlags.load(std::memory_order_acquire); }
    // Streamed loads: the source offset of the first byte not yet fetched, and
    // the whole file's size (read them under the stream lock).
    uint32_t GetStreamOffset() const { return iStreamOffset; }
    uint32_t GetTotalSize() const { return iTotalSize; }
    bool IsThroughCache() const { return bThroughCache; }
    Buffer& GetStream() { return oStream; }
    const Buffer& GetStream() const { return oStream; }
    // Takes (true) or releases (false) the stream's lock, which guards a streamed
    // stream between its reader and the thread that appends to it; returns true.
    bool LockStream(bool lock) {
        if (lock)
            oLock.Lock();
        else
            oLock.Unlock();
        return true;
    }
    // True once a read ran past the data or was refused, or a write failed.
    bool HasError() const { return bError; }
    void ClearError() { bError = false; }

    // ---- Writers (each returns the stream) ----
    File& operator<<(uint8_t v) { return bBinary ? WriteRaw(&v, 1) : WriteTextByte(char(v)); }
    File& operator<<(char v) { return bBinary ? WriteRaw(&v, 1) : WriteTextByte(v); }
    File& operator<<(uint16_t v) { return bBinary ? WriteRaw(&v, 2) : WriteTextInt(int32_t(v)); }
    File& operator<<(int16_t v) { return bBinary ? WriteRaw(&v, 2) : WriteTextInt(v); }
    File& operator<<(uint32_t v) { return bBinary ? WriteRaw(&v, 4) : WriteTextInt(int32_t(v)); }
    File& operator<<(int32_t v) { return bBinary ? WriteRaw(&v, 4) : WriteTextInt(v); }
    File& operator<<(float v) { return bBinary ? WriteRaw(&v, 4) : WriteTextFloat(v); }
    // Binary: the byte count, then the bytes; text: the bytes only.
    File& operator<<(const String& v);
    // The eight 16-bit fields in order.
    File& operator<<(const FileUtils::FileTime& v);
    // The components as floats in order (text: one blank between them).
    File& operator<<(const Vector2& v);
    File& operator<<(const Vector3& v);
    File& operator<<(const Quaternion& v);  // x, y, z, w
    // Binary: the 32-bit value little-endian (alpha, blue, green, red); text: the
    // value as a 32-bit integer.
    File& operator<<(const GFXColor& v) { return *this << v.GetValue(); }
    // Type byte, spare byte, spare 16-bit field, then base, amplitude, phase, frequency.
    File& operator<<(const Wave& v);
    // Writes elementSize × count raw bytes; nothing for a null source or a 0.
    File& WriteBuffer(const void* source, uint32_t elementSize, uint32_t count);
    // Writes a compressed block (zlib, best level); a block that cannot be
    // compressed is written as the size 0 alone and reported false.
    bool WriteCompressedBuffer(const void* source, uint32_t elementSize, uint32_t count);
    // Opens a section: its size word is written by EndWriteSection.
    bool BeginWriteSection();
    bool EndWriteSection();

    // ---- Readers (each returns the stream) ----
    File& operator>>(uint8_t& v) { return bBinary ? ReadRaw(&v, 1) : ReadTextByte(v); }
    File& operator>>(char& v) {
        uint8_t b;
        *this >> b;
        v = char(b);
        return *this;
    }
    File& operator>>(uint16_t& v) { return ReadInteger(v); }
    File& operator>>(int16_t& v) { return ReadInteger(v); }
    File& operator>>(uint32_t& v) { return ReadInteger(v); }
    File& operator>>(int32_t& v) { return ReadInteger(v); }
    File& operator>>(float& v) { return bBinary ? ReadRaw(&v, 4) : ReadTextFloat(v); }
    // Empties the string, then reads one (binary: count and bytes; text: up to and
    // including the next separator).
    File& operator>>(String& v) {
        ReadString(v, 0xFFFFFFFFu);
        return *this;
    }
    File& operator>>(FileUtils::FileTime& v);
    File& operator>>(Vector2& v) { return *this >> v.x >> v.y; }
    File& operator>>(Vector3& v) { return *this >> v.x >> v.y >> v.z; }
    File& operator>>(Quaternion& v) { return *this >> v.x >> v.y >> v.z >> v.w; }
    // Reads what operator<< wrote, in text mode too (so a colour round-trips).
    File& operator>>(GFXColor& v) {
        uint32_t value;
        *this >> value;
        v.SetValue(value);
        return *this;
    }
    File& operator>>(Wave& v);
    // As operator>>, a binary text's block cut from `arena` (String::AssignInArena;
    // the heap serves when the arena is null or cannot): for a loader keeping
    // many texts that go together.
    File& ReadInArena(String& v, MemoryArena* arena) {
        ReadString(v, 0xFFFFFFFFu, arena);
        return *this;
    }
    // As operator>> with a bound on a binary count: a count above `maxLength`
    // leaves the string empty and the position just past the count.
    bool GetSecureString(String& v, uint32_t maxLength) { return ReadString(v, maxLength); }
    // Binary streams: when the next `width` bytes all lie inside the data,
    // moves past them and answers where they begin (valid while the stream is
    // not written, refilled or closed). Otherwise (and in text mode) nothing
    // changes and the answer is null: the caller then reads the values one by
    // one, which gives the zeros and the error flag of a read past the end
    // field by field. A record reader takes a run of fixed fields with one
    // bound check, straight from the data.
    const uint8_t* TakeBinaryRun(uint32_t width) {
        if (!bBinary || !Fits(width)) return nullptr;
        const uint8_t* run = oStream.GetData() + iPosition;
        iPosition += width;
        return run;
    }
    // Copies min(elementSize × count, bytes left) bytes; a short copy zeroes the
    // rest of the destination and reports false.
    bool ReadBuffer(void* destination, uint32_t elementSize, uint32_t count);
    // Reads a compressed block into exactly elementSize × count bytes; false when
    // the block is empty, larger than the data, or does not inflate to that size.
    bool ReadCompressedBuffer(void* destination, uint32_t elementSize, uint32_t count);
    // Inline, as the calls below: loaders open a section or more per record.
    // A body that runs past the data still opens (the error flag tells). False,
    // with the error flag, when there is no memory to track the section: then it
    // is not open, and the caller must not end it (an end would close the
    // enclosing section instead), so every caller that ends checks the result.
    bool BeginReadSection() {
        const uint32_t start = iPosition;
        const uint32_t size = ReadWord();
        if (uint64_t(start) + 4 + size > oStream.GetSize()) bError = true;  // truncated body
        if (aSections.Add(Section{start, size}) == aSections.kInvalidIndex) {
            bError = true;
            return false;
        }
        return true;
    }
    // Moves to the end of the innermost section, whatever was read inside it.
    // Only after a BeginReadSection that answered true.
    bool EndReadSection() {
        assert(aSections.GetCount() > 0 && "EndReadSection without BeginReadSection");
        if (aSections.GetCount() == 0) return false;
        // The two fields one by one: a section opened just before was stored
        // field by field, and one wide load of both would wait for those stores.
        const Section& s = aSections[aSections.GetCount() - 1];
        const uint64_t end = uint64_t(s.start) + 4 + s.size;
        aSections.RemoveAt(aSections.GetCount() - 1, 1);
        iPosition = uint32_t(std::min<uint64_t>(oStream.GetSize(), end));
        return true;
    }
    // Body size of the innermost open section (0 when none is open).
    uint32_t GetCurrentSectionSize() const {
        return aSections.GetCount() ? aSections[aSections.GetCount() - 1].size : 0;
    }
    // Bytes between the position and the end of the innermost open section (the
    // end of the data when none is open), bounded by the data: what a count read
    // here may at most describe. 0 once the position has run past either end.
    uint32_t GetSectionBytesLeft() const {
        uint64_t end = oStream.GetSize();
        if (aSections.GetCount()) {
            const Section& s = aSections[aSections.GetCount() - 1];
            end = std::min<uint64_t>(end, uint64_t(s.start) + 4 + s.size);
        }
        return iPosition < end ? uint32_t(end - iPosition) : 0;
    }

private:
    friend class FileManager;  // refills streamed files under their lock

    struct Section {
        uint32_t start;  // position of the size word
        uint32_t size;   // body size
    };

    void Reset(bool binary, bool forLoad);
    void Advance(uint64_t width) {
        const uint64_t next = uint64_t(iPosition) + width;
        iPosition = next > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32_t(next);
    }
    bool Fits(uint64_t width) const { return uint64_t(iPosition) + width <= oStream.GetSize(); }
    uint32_t Remaining() const {
        return iPosition < oStream.GetSize() ? oStream.GetSize() - iPosition : 0;
    }

    File& WriteRaw(const void* bytes, uint32_t length) {
        // A file written in many small pieces must not copy its whole stream per
        // piece (a buffer grows to the exact size): the stream's room doubles.
        if (uint64_t(iPosition) + length > oStream.GetCapacity()) ReserveForWrite(bytes, length);
        if (oStream.WriteDataAt(length, bytes, iPosition))
            iPosition += length;
        else
            bError = true;
        return *this;
    }
    File& ReadRaw(void* value, uint32_t width) {
        if (__builtin_expect(Fits(width), 1)) {
            std::memcpy(value, oStream.GetData() + iPosition, width);
            iPosition += width;
        } else {
            ReadPastEnd(value, width);
        }
        return *this;
    }
    template <typename T>
    File& ReadInteger(T& v) {
        if (bBinary) return ReadRaw(&v, sizeof(T));
        int32_t parsed = 0;
        ReadTextInt(parsed);
        v = T(parsed);
        return *this;
    }
    // Size words of strings, sections and compressed blocks: binary in every mode.
    void WriteWord(uint32_t v) { WriteRaw(&v, 4); }
    uint32_t ReadWord() {
        uint32_t v;
        ReadRaw(&v, 4);
        return v;
    }
    void ReadPastEnd(void* value, uint32_t width);
    // Makes room for a write of `length` bytes at the position: at least double
    // the stream's room. Nothing when the bytes lie in the stream or memory is
    // short (the write itself then grows the stream to the exact size).
    void ReserveForWrite(const void* bytes, uint32_t length);
    File& WriteTextByte(char c);
    File& WriteFloats(const float* values, uint32_t count);
    File& WriteTextInt(int32_t v);
    File& WriteTextFloat(float v);
    File& ReadTextByte(uint8_t& v);
    void ReadTextInt(int32_t& v);
    File& ReadTextFloat(float& v);
    bool ReadString(String& v, uint32_t maxLength, MemoryArena* arena = nullptr) {
        // Most strings a record holds are empty (a count of 0): no call for them.
        if (bBinary && Fits(4)) {
            uint32_t count;
            std::memcpy(&count, oStream.GetData() + iPosition, 4);
            if (count == 0) {
                v.Empty();
                iPosition += 4;
                return !bError;
            }
        }
        return ReadStringCounted(v, maxLength, arena);
    }
    // ReadString's whole work, from the emptying of the string on.
    bool ReadStringCounted(String& v, uint32_t maxLength, MemoryArena* arena);
    void ReadTextString(String& v);
    // Appends read bytes to a string; false, with the error flag, when memory is short.
    bool AppendString(String& v, const char* bytes, uint32_t count);
    // Loads `path` from the disk for OpenForLoad; registers a streamed piece.
    bool LoadFromDisk(const String& path, bool streamed, FileManager* manager);
    // Lists the stream with the file manager; clears the streamed flag when it cannot.
    void RegisterStream(FileManager* manager);
    bool IsSeparator(uint8_t c) const {
        return c != 0 && std::memchr(sSeparators.GetBuffer(), c, sSeparators.GetCharCount());
    }

    Buffer oStream;
    String sName;
    String sRequestedName;
    uint32_t iPosition = 0;
    uint32_t iStreamOffset = 0;
    uint32_t iTotalSize = 0;
    bool bBinary = false;
    bool bOpen = false;
    bool bThroughCache = false;
    bool bForLoad = false;
    bool bSkipSeparators = true;
    bool bError = false;
    bool bToDisk = false;  // a save stream that Close writes to sName
    std::atomic<uint8_t> iStreamFlags{0};
    // Where the stream is listed, or null. The file manager clears it when it
    // drops the stream (exhausted, or the manager going away), so Close never
    // reaches a manager that no longer exists.
    std::atomic<FileManager*> pStreamManager{nullptr};
    String sSeparators;
    Array<Section, kMemTagDefault> aSections;
    Thread::Mutex oLock;  // the stream lock

    static std::atomic<OpenCacheFileCallback> pOpenCacheFileCallback;
    static std::atomic<void*> pOpenCacheFileCallbackOwner;
    static std::atomic<CloseCacheFileCallback> pCloseCacheFileCallback;
    static std::atomic<void*> pCloseCacheFileCallbackOwner;
};

}  // namespace EngineCore
}  // namespace Tarvex
