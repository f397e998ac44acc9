// CacheEntry: one file of the download cache in memory: its key (the address or
// name it was requested under), the path of its file on disk, the HTTP
// validators of its "QVC2" header, the received data not yet on disk, and the
// progress of its download and upload.
//
// Writing: received data waits in the entry's data buffers until it is handed
// to the file manager's write queue through the entry's own write record (a
// caller-owned FileManager::FileEntry), one block at a time; the header and the
// first block are written anew through the same record, later blocks appended.
// Blocks move into the record by swap, not by copy: the record's last written
// storage comes back, and the next received block is exchanged for it, so a
// download to disk circulates the same few blocks.
// A record that comes back with bWriteFailed marks the download failed
// (received kFailed, progress -2) with a warning naming the path.
//
// Reading: the header checks read at most CacheFileHeader::kMaxReadSize bytes
// of a file and accept only a header whose stored key is this entry's key.
//
// Threads: everything runs on the main thread except the data buffers, which a
// streamed reader may drain from another thread: every change to them happens
// under the entry's mutex (Lock/Unlock). The write record is touched only while
// it is not queued; the file manager's thread owns it while it is.
//
// Ownership: the entry owns its buffers and its record. An entry destroyed while
// its record is queued hands the record to the file manager
// (AbandonPrewriteFile); entries are destroyed before the file manager.
#pragma once

#include <cstdint>

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/FileManager.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/ThreadMutex.h"

namespace Tarvex {
namespace ClientCore {

class CacheEntry {
public:
    using Buffer = EngineCore::Buffer;
    using String = EngineCore::String;
    // Takes back the storage of a block the entry took (see TakeDataBlock); leaves
    // `block` empty.
    using BlockKeeper = void (*)(Buffer& block, void* user);

    enum Flag : uint32_t {
        kFlagLoaded = 0x001,            // the content is ready for the engine
        kFlagPreloadRequested = 0x002,  // the file manager was asked to preload the file
        kFlagBeingWritten = 0x004,      // a write of the file is queued
        kFlagClosed = 0x008,            // the engine closed the file it opened from here
        kFlagRemoved = 0x010,           // the file was removed; progress -1 until requested again
        kFlagTransferFinished = 0x020,  // the last data callback reported the end
        kFlagUploadFinished = 0x040,
        kFlagComplete = 0x080,          // complete on disk (in memory for a temporary file)
        kFlagResponseCompared = 0x100,  // the current response head was compared
        kFlagHeaderToWrite = 0x200,     // the header goes before the next stored data
        kFlagNoHeader = 0x400,          // a local file used in place, without header
        kFlagWriteFailed = 0x800,       // a block did not reach the disk; cleared by a new request
    };
    enum Kind : uint16_t {
        kKindFile = 0,
        kKindPack = 1,       // the key ends with ".qvk"
        kKindTemporary = 2,  // the key begins with "temp/": memory only
        kKindStream = 3,     // requested as a stream
    };
    // Received and sent counts before the transfer starts, and after a failure.
    static constexpr uint32_t kNotStarted = 0xFFFFFFFFu;
    static constexpr uint32_t kFailed = 0xFFFFFFFEu;

    CacheEntry();
    ~CacheEntry();

    // ---- Identity and state ----
    const String& GetLocalPath() const { return sLocalPath; }
    void SetLocalPath(const String& path) { sLocalPath = path; }
    const String& GetKey() const { return sKey; }
    void SetKey(const String& key) { sKey = key; }
    uint32_t GetFlags() const { return iFlags; }
    bool HasFlag(uint32_t flag) const { return (iFlags & flag) != 0; }
    void SetFlags(uint32_t flags) { iFlags |= flags; }
    void ClearFlags(uint32_t flags) { iFlags &= ~flags; }
    uint16_t GetKind() const { return iKind; }
    void SetKind(uint16_t kind) { iKind = kind; }
    int32_t GetDayStamp() const { return iDayStamp; }
    uint16_t GetHeaderSize() const { return iHeaderSize; }
    void SetHeaderSize(uint16_t size) { iHeaderSize = size; }
    const String& GetLastModified() const { return sLastModified; }
    const String& GetETag() const { return sETag; }
    const String& GetContentLength() const { return sContentLength; }
    void SetValidators(const String& lastModified, const String& etag, const String& contentLength);

    // ---- Progress ----
    uint32_t GetReceived() const { return iReceived; }
    uint32_t GetExpected() const { return iExpected; }
    uint32_t GetSent() const { return iSent; }
    uint32_t GetSendTotal() const { return iSendTotal; }
    void SetSendTotal(uint32_t total) { iSendTotal = total; }
    // Stores both counts; sets the transfer-finished flag from `finished`.
    void SetProgress(uint32_t received, uint32_t expected, bool finished);
    void SetSendProgress(uint32_t sent, bool finished);
    // -2 failed, -1 not started or removed, 0 to 0.99 running (or complete while
    // written or loaded), 1 ready. A complete entry's first query loads it.
    float GetProgressRatio();
    float GetSendProgressRatio() const;

    // ---- Data buffers (take the mutex around every use from another thread) ----
    void Lock() { oMutex.Lock(); }
    void Unlock() { oMutex.Unlock(); }
    bool TryLock() { return oMutex.TryLock(); }
    // Oldest first; the entry owns the buffers (created with TVX_NEW).
    EngineCore::Array<Buffer*>& GetDataBuffers() { return aDataBuffers; }
    // Appends a buffer holding a copy of the bytes, under the mutex; false when
    // memory is short.
    bool AddDataBuffer(uint32_t size, const void* bytes);
    // Frees every data buffer, under the mutex.
    void FreeDataBuffers();
    // Takes the storage of `block` (the bytes just received) as the data
    // buffer, without a copy, and leaves an empty block of the entry's own in
    // its place (the storage of the last block written, once there is one),
    // under the mutex. False, with `block` unchanged, while earlier bytes
    // still wait for the writer: the entry holds at most one block beside
    // the one being written. `keeper` (may be null) is where the entry's
    // blocks go once the download no longer needs them.
    bool TakeDataBlock(Buffer& block, BlockKeeper keeper, void* keeperUser);
    // Gives the storage of emptied buffers and the write record's to the block
    // keeper (or frees it when there is none) once nothing is left to write
    // (GetProgressRatio of a complete entry: a finished download keeps no block).
    void ReleaseIdleBlocks();

    // ---- Files ----
    // Builds the "QVC2" header for `day` (its size becomes the header size) and,
    // with `write`, writes it anew followed by the first buffered block (which
    // is then emptied), or by the body already on disk when nothing is buffered.
    // True for a local file and a temporary one (nothing to do); false without
    // `write`, or when the write cannot be queued.
    bool UpdateCacheHeader(int32_t day, bool write);
    // Hands the first buffered block to the file manager; true while a write is
    // in progress (queued, or data waiting for the record).
    bool WriteFile();
    // Queues the first buffer's bytes through the write record, appended when
    // `append` is non-zero; true when queued (the buffer is then emptied and the
    // being-written flag set), false when the record is busy or refused.
    bool QueueFirstBuffer(uint32_t append);
    // Makes a complete entry available to the engine: registers a pack (named
    // after the key without ".qvk") or preloads a plain file.
    bool LoadFile();
    // Reads the "QVC2" header of the file at `path` into the entry; false, with
    // the entry partly filled, for any failed check or another key.
    bool LoadCacheHTTPHeader(const String& path);
    // Sets the header size to 4 and answers whether the file starts with "QEC2".
    bool LoadCacheEngineHeader(const String& path);
    // Compares a response head with the stored validators and keeps the new ones.
    bool CheckCacheHeader(const String& head);

    // The write record while the entry has one (tests look at it).
    const EngineCore::FileManager::FileEntry* GetWriteRecord() const { return pWriteRecord; }

private:
    CacheEntry(const CacheEntry&) = delete;
    CacheEntry& operator=(const CacheEntry&) = delete;

    // Takes back the record once the file manager has published its write;
    // marks the entry failed when the write did not reach the disk.
    void PollWriteRecord();
    bool EnsureWriteRecord(EngineCore::FileManager* manager);
    // Queues the record with its data filled; true when queued.
    bool QueueRecord(EngineCore::FileManager* manager, uint32_t append);
    void MarkWriteFailed();
    // Drops the empty buffers at the front of the list but the last (mutex held).
    void DropEmptyFrontBuffers();

    String sLocalPath;
    String sKey;
    uint32_t iFlags = kFlagHeaderToWrite;
    uint16_t iKind = kKindFile;
    int32_t iDayStamp = 0;
    uint16_t iHeaderSize = 0;
    String sLastModified;
    String sETag;
    String sContentLength;
    EngineCore::Array<Buffer*> aDataBuffers;
    BlockKeeper pBlockKeeper = nullptr;
    void* pBlockKeeperUser = nullptr;
    EngineCore::FileManager::FileEntry* pWriteRecord = nullptr;
    // The manager that holds the record while it is queued; null while idle.
    EngineCore::FileManager* pRecordManager = nullptr;
    EngineCore::Thread::Mutex oMutex;
    uint32_t iReceived = kNotStarted;
    uint32_t iExpected = 0;
    uint32_t iSent = kNotStarted;
    uint32_t iSendTotal = 0;
};

}  // namespace ClientCore
}  // namespace Tarvex
