#include "EngineCore/LowLevel/Core/FileManager.h"

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <chrono>
#include <cstdio>

#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/PakFile.h"
#include "EngineCore/LowLevel/Core/StdStream.h"

namespace Tarvex {
namespace EngineCore {

namespace {

using Hold = Thread::Mutex::Scope;

}  // namespace

// ---------------------------------------------------------------- lifecycle

FileManager::FileManager() {
    bValid = aCacheEntries.Init(kQueueSize) && aWriteQueue.Init(kQueueSize) &&
             aPreloadQueue.Init(kQueueSize) && oReadBuffer.Reserve(kMaxEntrySize) &&
             oPakReadBuffer.Reserve(kMaxEntrySize);
    if (!bValid) {
        Log::Error(Log::kLoadSave, "Not enough memory to start the file manager");
        return;
    }
    if (!Start()) {
        bValid = false;
        Log::Error(Log::kLoadSave, "Could not start the file manager's thread");
    }
}

FileManager::~FileManager() {
    // A worker stuck in a slow read or a host callback is waited for: freeing the
    // queues and buffers under it would be worse than a late shut-down.
    RequestStop();
    Wake();
    while (!StopAndWait(kStopWaitMilliseconds))
        Log::Warning(Log::kLoadSave, "Still waiting for the file manager's thread to stop");
    RemoveAllStreamFile(true);
    RemoveAllPakFile(true);
    while (PopEntry()) {
    }
    {
        Hold hold(oWriteQueueMutex);
        while (!aWriteQueue.IsEmpty()) {
            FreeEntry(aWriteQueue.Head());
            aWriteQueue.Pop();
        }
    }
    Hold hold(oPreloadQueueMutex);
    aPreloadQueue.Clear();
}

void FileManager::FreeEntry(FileEntry* entry) { TVX_DELETE(entry); }

// ---------------------------------------------------------------- packs

void FileManager::AddPakFile(PakFile* pack) {
    if (!pack) return;
    assert(!pack->pRegisteredWith && "a pack is registered with one file manager at a time");
    {
        Hold first(oPakFilesMutex);
        Hold second(oPakFilesPreloadMutex);
        if (aPakFiles.Add(pack) == Array<PakFile*>::kInvalidIndex) {
            Log::ErrorF(Log::kLoadSave, "Not enough memory to register pack '%s'",
                        pack->GetFileName().GetBuffer());
            return;
        }
        pack->pRegisteredWith = this;
    }
    // What the cache holds may now be shadowed by the new pack.
    while (PopEntry()) {
    }
    iCacheBytesFree = kCacheBudget;
}

void FileManager::RemovePakFile(PakFile* pack) {
    Hold first(oPakFilesMutex);
    Hold second(oPakFilesPreloadMutex);
    for (uint32_t i = 0; i < aPakFiles.GetCount(); ++i) {
        if (aPakFiles[i] == pack) {
            aPakFiles.RemoveAt(i);
            pack->pRegisteredWith = nullptr;
            return;
        }
    }
}

void FileManager::RemovePakFileAt(uint32_t index) {
    Hold first(oPakFilesMutex);
    Hold second(oPakFilesPreloadMutex);
    if (index >= aPakFiles.GetCount()) return;
    aPakFiles[index]->pRegisteredWith = nullptr;
    aPakFiles.RemoveAt(index);
}

void FileManager::RemoveAllPakFile(bool deletePacks) {
    if (!deletePacks) return;
    for (;;) {
        PakFile* pack;
        {
            Hold first(oPakFilesMutex);
            Hold second(oPakFilesPreloadMutex);
            if (aPakFiles.IsEmpty()) break;
            pack = aPakFiles[0];
            aPakFiles.RemoveAt(0);
            pack->pRegisteredWith = nullptr;
        }
        TVX_DELETE(pack);
    }
}

uint32_t FileManager::GetPakFileCount() const {
    Hold hold(oPakFilesMutex);
    return aPakFiles.GetCount();
}

PakFile* FileManager::GetPakFileAt(uint32_t index) const {
    Hold hold(oPakFilesMutex);
    assert(index < aPakFiles.GetCount());
    return index < aPakFiles.GetCount() ? aPakFiles[index] : nullptr;
}

template <typename Ask>
bool FileManager::WalkPacks(const String& name, Ask ask) const {
    String working = name;
    for (uint32_t i = aPakFiles.GetCount(); i-- > 0;) {
        PakFile* pack = aPakFiles[i];
        const String& packName = pack->GetPackName();
        if (!packName.IsEmpty()) {
            const String folder = packName + "/";
            if (name.FindFirst(folder.GetBuffer()) < 0) continue;
            const int32_t at = working.FindFirst(folder.GetBuffer());
            if (at >= 0) working.RemoveData(0, uint32_t(at) + folder.GetCharCount());
        }
        if (ask(pack, working)) return true;
    }
    return false;
}

bool FileManager::OpenFileInPackFile(String& name, Buffer& destination, uint32_t& totalSize,
                                     String* packName, uint32_t offset, uint32_t length) {
    Hold hold(oPakFilesMutex);
    if (aPakFiles.IsEmpty()) return false;
    return WalkPacks(name, [&](PakFile* pack, String& working) {
        String asked = working;
        uint32_t size = 0;
        if (!pack->OpenFile(asked, &destination, &size, offset, length)) return false;
        name = asked;
        totalSize = size;
        if (packName && !pack->GetPackName().IsEmpty()) *packName = pack->GetPackName();
        return true;
    });
}

uint32_t FileManager::GetCRCInPackFile(const String& name) const {
    Hold hold(oPakFilesMutex);
    uint32_t crc = 0;
    WalkPacks(name, [&](PakFile* pack, String& working) {
        crc = pack->GetCRCFile(working);
        return crc != 0;
    });
    return crc;
}

// ---------------------------------------------------------------- preload and cache

bool FileManager::PreloadFile(const String& name) {
    {
        Hold hold(oPreloadQueueMutex);
        for (uint32_t i = 0; i < aPreloadQueue.GetCount(); ++i)
            if (aPreloadQueue[i] == name) return true;
        if (!aPreloadQueue.Push(name)) return false;
    }
    Wake();
    return true;
}

bool FileManager::IsFilePreloading(const String& name) const {
    Hold hold(oPreloadQueueMutex);
    for (uint32_t i = 0; i < aPreloadQueue.GetCount(); ++i)
        if (aPreloadQueue[i] == name) return true;
    return false;
}

int32_t FileManager::FindCacheIndex(const String& name) const {
    for (uint32_t i = 0; i < aCacheEntries.GetCount(); ++i)
        if (aCacheEntries[i]->sName == name) return int32_t(i);
    return -1;
}

FileManager::FileEntry* FileManager::GetPreloadedFile(const String& name) const {
    const int32_t i = FindCacheIndex(name);
    return i < 0 ? nullptr : aCacheEntries[uint32_t(i)];
}

FileManager::FileEntry* FileManager::InvalidateEntry(const String& name) {
    FileEntry* e = GetPreloadedFile(name);
    if (e) e->bDone.store(true, std::memory_order_release);
    return e;
}

bool FileManager::OpenFileInPrecache(const String& name, Buffer& destination, uint32_t offset,
                                     uint32_t length) const {
    const FileEntry* e = GetPreloadedFile(name);
    if (!e || !e->bReady.load(std::memory_order_acquire) || e->bDone.load(std::memory_order_acquire))
        return false;
    const uint32_t size = e->oData.GetSize();
    if (offset > size) return false;
    uint32_t n = size - offset;
    if (length && length < n) n = length;
    destination.SetDataSize(0);
    return destination.AddData(n, e->oData.GetData() + offset);
}

bool FileManager::PushEntry(const String& name, uint32_t size, const void* bytes) {
    if (size > kMaxEntrySize || (size && !bytes)) return false;
    const int32_t found = FindCacheIndex(name);
    if (found >= 0) {
        FileEntry* e = aCacheEntries[uint32_t(found)];
        if (size) {
            // Out of the ring while room is made, so that eviction cannot take
            // it; back in as the newest, its bytes counted at their new size.
            aCacheEntries.RemoveAt(uint32_t(found));
            iCacheBytesFree += e->oData.GetSize();
            e->oData.SetDataSize(0);
            while (iCacheBytesFree < size && PopEntry()) {
            }
            if (!e->oData.Realloc(size)) {
                FreeEntry(e);
                return false;
            }
            e->oData.AddData(size, bytes);
            iCacheBytesFree -= size;
            e->bReady.store(true, std::memory_order_release);
            aCacheEntries.Push(e);
        }
        e->bDone.store(false, std::memory_order_release);
        return true;
    }
    while ((iCacheBytesFree < size || aCacheEntries.IsFull()) && PopEntry()) {
    }
    if (aCacheEntries.IsFull()) return false;  // a ring of no slots
    FileEntry* e = NewEntry(name);
    if (!e) return false;
    if (size && !e->oData.AddData(size, bytes)) {
        FreeEntry(e);
        return false;
    }
    if (size) {
        iCacheBytesFree -= size;
        e->bReady.store(true, std::memory_order_release);
    }
    aCacheEntries.Push(e);
    return true;
}

FileManager::FileEntry* FileManager::NewEntry(const String& name) {
    FileEntry* e = TVX_NEW(FileEntry, kMemTagDefault);
    if (!e) return nullptr;
    e->sName = name;
    if (!name.IsEmpty() && e->sName.IsEmpty()) {  // the name's copy ran out of memory
        FreeEntry(e);
        return nullptr;
    }
    return e;
}

bool FileManager::PopEntry() {
    if (aCacheEntries.IsEmpty()) return false;
    FileEntry* e = aCacheEntries.Head();
    iCacheBytesFree += e->oData.GetSize();
    aCacheEntries.Pop();
    FreeEntry(e);
    return true;
}

// ---------------------------------------------------------------- background writes

bool FileManager::PrewriteFile(const String& name) {
    {
        Hold hold(oWriteQueueMutex);
        // The latest entry under the name counts: a write queued before a deletion
        // is not the one to fill.
        for (uint32_t i = aWriteQueue.GetCount(); i-- > 0;) {
            if (aWriteQueue[i]->sName != name) continue;
            if (!aWriteQueue[i]->bRemove) return true;
            break;
        }
        if (aWriteQueue.IsFull()) return false;
        FileEntry* e = NewEntry(name);
        if (!e) return false;
        aWriteQueue.Push(e);
    }
    // Its bytes come later: the worker's pass finds it unready and looks again.
    Wake();
    return true;
}

FileManager::FileEntry* FileManager::GetPrewroteFile(const String& name) const {
    Hold hold(oWriteQueueMutex);
    for (uint32_t i = aWriteQueue.GetCount(); i-- > 0;) {
        if (aWriteQueue[i]->sName != name) continue;
        // A deletion queued after the write ends the search: the write is not refilled.
        return aWriteQueue[i]->bRemove ? nullptr : aWriteQueue[i];
    }
    return nullptr;
}

bool FileManager::AddPrewriteFile(FileEntry* entry) {
    if (!entry) return false;
    {
        Hold hold(oWriteQueueMutex);
        if (!entry->bCallerOwned || aWriteQueue.IsFull()) return false;
        entry->bDone.store(false, std::memory_order_relaxed);
        entry->bWriteFailed.store(false, std::memory_order_relaxed);
        if (!aWriteQueue.Push(entry)) return false;
    }
    Wake();
    return true;
}

bool FileManager::AbandonPrewriteFile(FileEntry* entry) {
    Hold hold(oWriteQueueMutex);
    for (uint32_t i = 0; i < aWriteQueue.GetCount(); ++i) {
        if (aWriteQueue[i] == entry) {
            entry->bCallerOwned = false;
            return true;
        }
    }
    return false;
}

bool FileManager::RemoveFileAfterWrites(const String& name) {
    if (name.IsEmpty()) return false;
    {
        Hold hold(oWriteQueueMutex);
        if (aWriteQueue.IsFull()) return false;
        FileEntry* e = NewEntry(name);
        if (!e) return false;
        e->bRemove = true;
        e->bReady.store(true, std::memory_order_release);
        if (!aWriteQueue.Push(e)) {
            FreeEntry(e);
            return false;
        }
    }
    Wake();
    return true;
}

bool FileManager::IsFilePrewriting(const String& name) const {
    Hold hold(oWriteQueueMutex);
    for (uint32_t i = 0; i < aWriteQueue.GetCount(); ++i)
        if (aWriteQueue[i]->sName == name) return true;
    return false;
}

// ---------------------------------------------------------------- frame

void FileManager::Update() {
    bool published = false;
    if (bReadDone.load(std::memory_order_acquire)) {
        published = true;
        String head;
        {
            Hold hold(oPreloadQueueMutex);
            if (!aPreloadQueue.IsEmpty()) head = aPreloadQueue.Head();
        }
        // An empty read leaves a placeholder, or revalidates what is cached.
        PushEntry(head, oReadBuffer.GetSize(), oReadBuffer.GetData());
        {
            Hold hold(oPreloadQueueMutex);
            aPreloadQueue.Pop();
        }
        bReadDone.store(false, std::memory_order_release);
    }
    if (bWriteDone.load(std::memory_order_acquire)) {
        published = true;
        FileEntry* e = nullptr;
        bool callerOwned = false;
        {
            Hold hold(oWriteQueueMutex);
            if (!aWriteQueue.IsEmpty()) {
                e = aWriteQueue.Head();
                aWriteQueue.Pop();
                callerOwned = e->bCallerOwned;
            }
        }
        if (e) {
            if (!callerOwned)
                FreeEntry(e);
            else if (bLastWriteFailed.load(std::memory_order_acquire))
                e->bWriteFailed.store(true, std::memory_order_release);
            else
                e->bDone.store(true, std::memory_order_release);
        }
        bWriteDone.store(false, std::memory_order_release);
    }
    // The worker waits for this to go on with the next read or write.
    if (published) Wake();
}

// ---------------------------------------------------------------- worker

void FileManager::Wake() {
    {
        std::lock_guard<std::mutex> lock(oWakeMutex);
        bWakePending = true;
    }
    oWake.notify_one();
}

void FileManager::WaitForWork(uint32_t milliseconds) {
    std::unique_lock<std::mutex> lock(oWakeMutex);
    // A wake-up given during the pass ends this pause at once: nothing queued
    // meanwhile waits for the next look.
    if (oWake.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return bWakePending; }))
        iWokenWaits.fetch_add(1, std::memory_order_acq_rel);
    bWakePending = false;
}

int32_t FileManager::Run() {
    while (!IsStopRequested()) {
        iPasses.fetch_add(1, std::memory_order_acq_rel);
        bool poll = false;
        bool published = false;  // a write went back to its caller: the next one may follow at once
        if (!bReadDone.load(std::memory_order_acquire)) PreloadOne();
        if (!bWriteDone.load(std::memory_order_acquire) && !IsStopRequested()) poll = !WriteOne(published);
        if (!IsStopRequested()) poll = ProcessAsyncStream() || poll;
        if (!IsStopRequested() && !published) WaitForWork(poll ? kPollMilliseconds : kIdleMilliseconds);
    }
    return 0;
}

void FileManager::PreloadOne() {
    {
        Hold hold(oPreloadQueueMutex);
        if (aPreloadQueue.IsEmpty()) return;
        sPreloadFileName = aPreloadQueue.Head();
    }
    {
        // A file whose write is pending is read once the write is published.
        Hold hold(oWriteQueueMutex);
        for (uint32_t i = 0; i < aWriteQueue.GetCount(); ++i)
            if (aWriteQueue[i]->sName == sPreloadFileName) return;
    }
    oReadBuffer.SetDataSize(0);
    std::FILE* disk = sPreloadFileName.IsEmpty() ? nullptr : std::fopen(sPreloadFileName.GetBuffer(), "rb");
    if (disk && !FIsRegularFile(disk)) {
        std::fclose(disk);
        disk = nullptr;
    }
    if (disk) {
        // A file larger than a cache entry is not read, and the packs are not asked.
        const uint32_t size = FSIZE(disk);
        if (size <= kMaxEntrySize) {
            uint32_t done = 0;
            while (done < oReadBuffer.GetCapacity()) {
                const uint32_t want = std::min(kReadChunkSize, oReadBuffer.GetCapacity() - done);
                const size_t got = FREAD(oReadBuffer.GetData() + done, 1, want, disk, done);
                if (got == 0) break;
                done += uint32_t(got);
            }
            oReadBuffer.SetDataSize(done);
        }
        std::fclose(disk);
    } else {
        Hold hold(oPakFilesPreloadMutex);
        WalkPacks(sPreloadFileName, [&](PakFile* pack, String& working) {
            if (IsStopRequested()) return true;
            if (pack->StaticOpenFile(working, &oReadBuffer, oPakReadBuffer)) return true;
            oReadBuffer.SetDataSize(0);
            return false;
        });
    }
    bReadDone.store(true, std::memory_order_release);
}

bool FileManager::WriteOne(bool& published) {
    published = false;
    FileEntry* e;
    {
        Hold hold(oWriteQueueMutex);
        if (aWriteQueue.IsEmpty()) return true;
        e = aWriteQueue.Head();
    }
    // The head stays until Update removes it, which waits for bWriteDone.
    if (!e->bReady.load(std::memory_order_acquire)) return false;
    if (e->sName.IsEmpty()) return true;
    const char* path = e->sName.GetBuffer();
    bool ok;
    if (e->bRemove)
        ok = std::remove(path) == 0 || errno == ENOENT;
    else if (e->iAppend)
        ok = e->oData.AppendToFile(path);
    else
        // Queued writes are the download cache's: a file lost to a power cut is
        // fetched again, so each block is not flushed to the disk on its way.
        ok = File::WriteFileAtomically(path, e->oData.GetData(), e->oData.GetSize(), false);
    if (!ok) Log::WarningF(Log::kLoadSave, e->bRemove ? "Could not delete file '%s'" : "Could not write file '%s'", path);
    {
        // A caller-owned entry goes back to its caller here rather than at the
        // next Update: its flags are atomics that the caller polls, so a
        // download's next block is queued, and written, a frame sooner. The
        // flag is set under the queue's mutex: a caller that abandons the entry
        // meanwhile either finds it queued (and Update frees it) or finds it
        // gone and frees it itself, after this last touch.
        Hold hold(oWriteQueueMutex);
        assert(aWriteQueue.Head() == e && "the head stays until it is published");
        if (e->bCallerOwned) {
            aWriteQueue.Pop();
            (ok ? e->bDone : e->bWriteFailed).store(true, std::memory_order_release);
            published = true;
            return true;
        }
    }
    bLastWriteFailed.store(!ok, std::memory_order_release);
    bWriteDone.store(true, std::memory_order_release);
    return true;
}

}  // namespace EngineCore
}  // namespace Tarvex
