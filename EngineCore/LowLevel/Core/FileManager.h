// FileManager: the engine's file broker and its one worker thread for file input
// and output.
//
// It owns the list of registered packs (asked for every file the engine opens,
// newest first), a queue of files to preload and the cache of preloaded files
// (at most 64 files, 64 MiB, 4.5 MiB each, first in first out), a queue of files
// to write in the background, and the list of streamed files that the worker
// keeps topped up. The worker finishes one read or one write, raises a flag and
// waits: Update, on the main thread once per frame, publishes the result. A
// caller-owned write is the exception: it goes back to its caller (bDone or
// bWriteFailed) as soon as it is on disk, and the next queued write follows at
// once, so a download's blocks reach the disk without a frame between them.
// Between passes the worker sleeps on a wake-up that queueing work, Update's
// publishing and the destructor give it, so a queued read or write starts at
// once rather than after a fixed pause; while something can change without
// telling it (a listed stream's reader, a queued write whose bytes are not
// ready yet) it also looks again every kPollMilliseconds, and otherwise every
// kIdleMilliseconds (Thread's stop poll: a StopAndWait from outside, which
// gives no wake-up, still ends within it).
//
// Threads and locks:
//  - the cache ring and its budget belong to the main thread alone;
//  - the preload and write queues are touched only under their own mutex, from
//    any thread; the worker's done flags and the entries' flags are atomics;
//  - pack-list changes take both pack mutexes; the foreground lookups take the
//    first, the worker's preload search the second;
//  - the wake-up flag is touched only under its own mutex, never while another
//    lock is held;
//  - the stream list is held by the worker for a whole refill pass, and a file's
//    stream lock is only tried, so a busy reader is skipped, never waited for.
// Lock order: stream list -> a file's stream lock (try) -> pack list.
//
// Ownership: packs given to AddPakFile are allocated with TVX_NEW and are deleted
// here only by RemoveAllPakFile(true) and the destructor. Entries from
// PrewriteFile belong to the manager; an entry given to AddPrewriteFile belongs
// to its caller while its bCallerOwned is set (see AbandonPrewriteFile).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/Queue.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/Thread.h"

namespace Tarvex {
namespace EngineCore {

class File;
class PakFile;

class FileManager final : public Thread {
public:
    // One file's record, shared by the cache and the write queue.
    struct FileEntry {
        String sName;  // compared byte for byte
        Buffer oData;
        // Cache: the bytes are present. Write queue: the bytes are complete.
        std::atomic<bool> bReady{false};
        // Write queue: 0 writes the file anew, anything else appends.
        uint32_t iAppend = 0;
        // Cache: invalidated, serves no read. Write queue: a caller-owned entry
        // was written.
        std::atomic<bool> bDone{false};
        // Write queue: a caller-owned entry could not be written.
        std::atomic<bool> bWriteFailed{false};
        // Write queue: the entry belongs to its requester (guarded by the write
        // queue's mutex once queued).
        bool bCallerOwned = false;
        // Write queue: deletes the file instead of writing it (RemoveFileAfterWrites).
        bool bRemove = false;
    };

    static constexpr uint32_t kQueueSize = 64;
    static constexpr uint32_t kCacheBudget = 0x4000000;   // 64 MiB
    static constexpr uint32_t kMaxEntrySize = 0x480000;   // one streaming piece
    static constexpr uint32_t kReadChunkSize = 0x40000;   // disk reads of the worker
    static constexpr uint32_t kStopWaitMilliseconds = 10000;
    // The worker's longest pause while something may change without telling
    // it, and while nothing may.
    static constexpr uint32_t kPollMilliseconds = 1;
    static constexpr uint32_t kIdleMilliseconds = 10;

    // Allocates the rings and buffers and starts the worker; IsValid tells
    // whether all of that succeeded.
    FileManager();
    // Stops the worker (waiting as long as it takes: it must never run on freed
    // members), deletes the registered packs and frees every entry, caller-owned
    // ones still queued included. Streamed files are only unlisted: they keep
    // their bytes, and their Close no longer reaches the manager.
    ~FileManager() override;
    bool IsValid() const { return bValid; }

    // ---- Packs ----
    // Appends the pack (newest last) and empties the cache.
    void AddPakFile(PakFile* pack);
    // Removes the pack, keeping the order of the others; an absent pack is ignored.
    void RemovePakFile(PakFile* pack);
    void RemovePakFileAt(uint32_t index);
    // With true, deletes every registered pack; with false does nothing.
    void RemoveAllPakFile(bool deletePacks);
    uint32_t GetPakFileCount() const;
    PakFile* GetPakFileAt(uint32_t index) const;
    // Reads a file from the newest pack that has it (a named pack only for paths
    // holding "name/", asked with the text after it). Offset and length as for
    // PakFile::OpenFile. On success `name` becomes the name found, `totalSize`
    // the file's size and `packName` (when given) the serving pack's name.
    bool OpenFileInPackFile(String& name, Buffer& destination, uint32_t& totalSize,
                            String* packName, uint32_t offset, uint32_t length);
    // The CRC-32 that the first pack holding the file records for it, or 0.
    uint32_t GetCRCInPackFile(const String& name) const;

    // ---- Preloading and the cache (main thread) ----
    // Queues a name for the worker; true when queued or already queued.
    bool PreloadFile(const String& name);
    bool IsFilePreloading(const String& name) const;
    // The cache's entry under the name, whatever its state, or null.
    FileEntry* GetPreloadedFile(const String& name) const;
    // Marks the entry under the name invalid and returns it, or null.
    FileEntry* InvalidateEntry(const String& name);
    // Replaces `destination`'s content with a ready entry's bytes from `offset`,
    // at most `length` of them (0: to the end).
    bool OpenFileInPrecache(const String& name, Buffer& destination, uint32_t offset,
                            uint32_t length) const;
    // Puts a copy of the bytes into the cache (size 0: a placeholder, or the
    // revalidation of an existing entry); refused above kMaxEntrySize.
    bool PushEntry(const String& name, uint32_t size, const void* bytes);
    // Evicts the oldest entry; false when the cache is empty.
    bool PopEntry();
    uint32_t GetCacheBytesFree() const { return iCacheBytesFree; }
    uint32_t GetCacheEntryCount() const { return aCacheEntries.GetCount(); }

    // ---- Background writes ----
    // Queues a manager-owned entry under the name; the requester fills it through
    // GetPrewroteFile and sets bReady. True when queued or already queued.
    bool PrewriteFile(const String& name);
    // The most recently queued entry under the name, or null.
    FileEntry* GetPrewroteFile(const String& name) const;
    // Queues a caller-owned entry (bCallerOwned set, oData, iAppend and bReady
    // filled); it comes back with bDone or bWriteFailed set, by the worker as
    // soon as it is written (no Update needed).
    bool AddPrewriteFile(FileEntry* entry);
    // A caller that goes away hands its entry over: true when the entry was still
    // queued and the manager will free it; false when the caller still owns it.
    bool AbandonPrewriteFile(FileEntry* entry);
    // Queues the deletion of the file behind the writes already queued for it,
    // so that a file removed while its write waits is not written back. False
    // when the queue is full.
    bool RemoveFileAfterWrites(const String& name);
    // Whether a write (or a deletion) of the file is queued or under way.
    bool IsFilePrewriting(const String& name) const;
    bool CloseFile(const String&) { return true; }

    // Publishes the worker's finished preload and manager-owned write (main thread).
    void Update();

    // ---- Streamed files ----
    // Reserves a streaming piece in the file's buffer and lists it once; false
    // when the room cannot be reserved (the file is then not listed).
    bool AddStreamFile(File* file);
    void RemoveStreamFile(File* file);
    void RemoveStreamFileAt(uint32_t index);
    void RemoveAllStreamFile(bool release);
    uint32_t GetStreamFileCount() const;

    // The worker's passes so far, and the pauses between them that a wake-up
    // ended before their time (tests watch how the worker waits).
    uint32_t GetPassCount() const { return iPasses.load(std::memory_order_acquire); }
    uint32_t GetWokenWaitCount() const { return iWokenWaits.load(std::memory_order_acquire); }

protected:
    int32_t Run() override;

private:
    FileManager(const FileManager&) = delete;
    FileManager& operator=(const FileManager&) = delete;

    // A new entry under `name`; null when memory runs out (for its name too).
    static FileEntry* NewEntry(const String& name);
    static void FreeEntry(FileEntry* entry);
    int32_t FindCacheIndex(const String& name) const;
    // Tries the packs newest first with the name rule; `ask(pack, workingName)`.
    template <typename Ask>
    bool WalkPacks(const String& name, Ask ask) const;
    // Ends the worker's current or next pause (any thread, no other lock held).
    void Wake();
    // The worker's pause between passes: until woken, or `milliseconds`.
    void WaitForWork(uint32_t milliseconds);
    void PreloadOne();
    // False when the queue's head waits for its bytes (nobody says when they come).
    // `published`: the write was a caller-owned entry's, handed back at once.
    bool WriteOne(bool& published);
    // True while streams are listed: their readers free room without telling.
    bool ProcessAsyncStream();
    // Unlists the stream at `index` (list mutex held) and forgets its manager.
    void DropStreamFileAt(uint32_t index);
    void RefillStream(File& file);
    // Reads from `file` at the stream offset into the free room of `stream`'s
    // buffer; true when the last read returned nothing (the end was reached).
    bool ReadDiskInto(std::FILE* disk, File& stream);

    Queue<FileEntry*> aCacheEntries;
    Queue<FileEntry*> aWriteQueue;
    Queue<String> aPreloadQueue;
    Array<File*> aStreamFiles;
    Array<PakFile*> aPakFiles;
    Buffer oReadBuffer;
    Buffer oPakReadBuffer;
    String sPreloadFileName;  // the worker's copy of the head request
    mutable Thread::Mutex oPakFilesMutex;
    mutable Thread::Mutex oPakFilesPreloadMutex;
    mutable Thread::Mutex oPreloadQueueMutex;
    mutable Thread::Mutex oWriteQueueMutex;
    mutable Thread::Mutex oStreamFilesMutex;
    uint32_t iCacheBytesFree = kCacheBudget;
    std::atomic<bool> bReadDone{false};
    std::atomic<bool> bWriteDone{false};
    std::atomic<bool> bLastWriteFailed{false};
    std::mutex oWakeMutex;
    std::condition_variable oWake;
    bool bWakePending = false;  // guarded by oWakeMutex
    std::atomic<uint32_t> iPasses{0};
    std::atomic<uint32_t> iWokenWaits{0};
    bool bValid = false;
};

}  // namespace EngineCore
}  // namespace Tarvex
