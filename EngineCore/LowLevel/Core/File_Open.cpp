// File: opening by name, the lookup order, saving and closing (the value
// operations are in File.cpp).
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/FileManager.h"
#include "EngineCore/LowLevel/Core/FileSync.h"
#include "EngineCore/LowLevel/Core/FileServices.h"
#include "EngineCore/LowLevel/Core/FileUtils.h"
#include "EngineCore/LowLevel/Core/Log.h"

namespace Tarvex {
namespace EngineCore {

std::atomic<File::OpenCacheFileCallback> File::pOpenCacheFileCallback{nullptr};
std::atomic<void*> File::pOpenCacheFileCallbackOwner{nullptr};
std::atomic<File::CloseCacheFileCallback> File::pCloseCacheFileCallback{nullptr};
std::atomic<void*> File::pCloseCacheFileCallbackOwner{nullptr};

void File::SetOpenCacheFileCallback(OpenCacheFileCallback callback, void* owner) {
    pOpenCacheFileCallbackOwner.store(owner, std::memory_order_release);
    pOpenCacheFileCallback.store(callback, std::memory_order_release);
}

void File::SetCloseCacheFileCallback(CloseCacheFileCallback callback, void* owner) {
    pCloseCacheFileCallbackOwner.store(owner, std::memory_order_release);
    pCloseCacheFileCallback.store(callback, std::memory_order_release);
}

uint32_t File::GetCRC(const String& name) {
    FileManager* manager = FileServices::Manager();
    return manager ? manager->GetCRCInPackFile(name) : 0;
}

namespace {

// Writes every byte to `fd`, retrying interrupted and partial writes.
bool WriteAll(int fd, const void* data, uint32_t size) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    uint32_t left = size;
    while (left) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        left -= uint32_t(n);
    }
    return true;
}

// A target that is neither a regular file nor a folder (a device, a pipe): it
// takes the bytes in place, since renaming over it would replace the node itself.
bool WriteInPlace(const char* path, const void* data, uint32_t size) {
    // Opened without blocking, so a pipe nobody reads fails instead of hanging.
    const int fd = ::open(path, O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    const int flags = ::fcntl(fd, F_GETFL);
    bool ok = flags >= 0 && ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
    ok = ok && WriteAll(fd, data, size);
    return (::close(fd) == 0) && ok;
}

}  // namespace

bool File::WriteFileAtomically(const char* path, const void* data, uint32_t size, bool durable) {
    if (!path || !*path || (size && !data)) return false;
    // A link stays a link: the file it names is the one replaced.
    char resolved[PATH_MAX];
    struct stat st;
    if (::lstat(path, &st) == 0 && S_ISLNK(st.st_mode) && ::realpath(path, resolved)) path = resolved;
    if (::stat(path, &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode))
        return WriteInPlace(path, data, size);
    String temporary;
    const int fd = FileSync::CreateTemporary(String(path), ".tmp", temporary);
    if (fd < 0) return false;
    // The lock lasts while a second descriptor stays open through the rename:
    // closing the first reports a failed write before the target is replaced.
    const int lock = ::dup(fd);
    // When durable, on the disk before the rename and the folder's entry after
    // it: a power loss leaves the old file or the new one, never an empty one.
    bool ok = lock >= 0 && WriteAll(fd, data, size) && (!durable || FileSync::Sync(fd));
    ok = (::close(fd) == 0) && ok;
    ok = ok && std::rename(temporary.GetBuffer(), path) == 0;
    if (!ok) ::unlink(temporary.GetBuffer());
    if (lock >= 0) ::close(lock);
    if (ok && durable) FileSync::SyncFolderOf(path);
    return ok;
}

// ---------------------------------------------------------------- opening

void File::RegisterStream(FileManager* manager) {
    if (manager && manager->AddStreamFile(this)) {
        // Listed from here on: the worker may clear it as soon as it drops us.
        return;
    }
    // Nobody would fetch the rest: the piece is all the reader gets.
    iStreamFlags.fetch_and(uint8_t(~kStreamed));
}

bool File::LoadFromDisk(const String& path, bool streamed, FileManager* manager) {
    if (!FileUtils::FileExists(path)) return false;
    if (!streamed) {
        if (!oStream.LoadFromFile(path.GetBuffer(), 0, 0)) return false;
        iTotalSize = oStream.GetSize();
        return true;
    }
    if (!oStream.LoadFromFile(path.GetBuffer(), iStreamOffset, kStreamPieceSize)) return false;
    uint32_t size = 0;
    FileUtils::GetFileSize(path, size);
    iTotalSize = size;
    const bool more = oStream.GetSize() == kStreamPieceSize;
    iStreamFlags.store(uint8_t(kDisk | (more ? kStreamed : 0)), std::memory_order_release);
    if (more) iStreamOffset += oStream.GetSize();
    return true;
}

bool File::OpenForLoad(const char* name, bool binary, const char* separators, bool skipSeparators,
                       String* packName, bool streamed) {
    // A streamed file stays open as it is.
    if (bOpen && (GetStreamFlags() & kStreamed)) return true;
    Reset(binary, true);
    sSeparators = separators ? separators : "";
    bSkipSeparators = skipSeparators;
    sName = name;
    sRequestedName = sName;
    const String asked = sName;
    FileManager* manager = FileServices::Manager();
    const uint32_t piece = streamed ? kStreamPieceSize : 0;
    bool open = false;
    bool fromDisk = false;

    // Memory cache.
    if (manager && manager->OpenFileInPrecache(sName, oStream, iStreamOffset, piece)) {
        open = true;
        iTotalSize = oStream.GetSize();
    }

    // Packs.
    if (!open && manager) {
        uint32_t total = 0;
        if (manager->OpenFileInPackFile(sName, oStream, total, packName, iStreamOffset, piece)) {
            open = true;
            iTotalSize = total;
            if (streamed && oStream.GetSize() == kStreamPieceSize) {
                iStreamFlags.store(kStreamed | kPack, std::memory_order_release);
                iStreamOffset += oStream.GetSize();
            } else {
                iStreamFlags.fetch_and(uint8_t(~kStreamed));
            }
        }
    }

    // The host's download cache.
    const OpenCacheFileCallback callback = pOpenCacheFileCallback.load(std::memory_order_acquire);
    if (!open && callback) {
        LockStream(true);
        float progress = streamed ? 0.0f : 1.0f;
        open = callback(sName, &oStream, &progress, iStreamOffset, iTotalSize,
                        pOpenCacheFileCallbackOwner.load(std::memory_order_acquire));
        if (open) {
            uint8_t flags = streamed ? kStreamed : 0;
            if (progress > 0.0f) {
                if (sName != asked) {
                    // A local copy: its bytes from the offset the cache gave, whole
                    // unless the load is streamed.
                    bool got = manager && manager->OpenFileInPrecache(sName, oStream, iStreamOffset, piece);
                    if (!got && FileUtils::FileExists(sName))
                        got = oStream.LoadFromFile(sName.GetBuffer(), iStreamOffset, piece);
                    if (got) flags |= kDisk | kCache;
                    open = got || (flags & kStreamed);
                } else {
                    flags |= kCache;
                }
            }
            iStreamFlags.store(flags, std::memory_order_release);
            if (flags & kStreamed) iStreamOffset += oStream.GetSize();
        }
        LockStream(false);
        bThroughCache = open;
        if (!open) sName = asked;
    }

    // The disk: the name as given, then under the work path.
    if (!open && LoadFromDisk(sName, streamed, manager)) open = fromDisk = true;
    const String& work = FileServices::WorkPath();
    if (!open && !work.IsEmpty()) {
        const int32_t at = sName.FindFirst(work.GetBuffer());
        if (at < 0) {
            const String candidate = work + sName;
            if (LoadFromDisk(candidate, streamed, manager)) {
                sName = candidate;
                open = fromDisk = true;
            }
        } else {
            // Drop one leading folder at a time from what follows the work path.
            String rest = sName.Mid(uint32_t(at) + work.GetCharCount(), 0xFFFFFFFFu);
            for (int32_t slash = rest.FindFirst("/"); !open && slash >= 0; slash = rest.FindFirst("/")) {
                rest.RemoveData(0, uint32_t(slash) + 1);
                const String candidate = work + rest;
                if (LoadFromDisk(candidate, streamed, manager)) {
                    sName = candidate;
                    open = fromDisk = true;
                }
            }
        }
    }

    if (!open) {
        oStream.Empty();
        iStreamFlags.store(0, std::memory_order_release);
        return false;
    }
    bOpen = true;
    if (GetStreamFlags() & kStreamed) RegisterStream(manager);
    // A file read whole from the disk is served from memory next time; a
    // streamed piece is not the file and stays out.
    if (fromDisk && manager && FileServices::IsPlayerMode() && !(GetStreamFlags() & kStreamed))
        manager->PushEntry(sName, oStream.GetSize(), oStream.GetData());
    return true;
}

bool File::OpenForSave(const char* name, bool binary, uint32_t reserveSize) {
    Reset(binary, false);
    sName = name;
    bToDisk = true;
    // Room is a convenience: halve the request while memory is short.
    for (int attempt = 0; attempt < 8 && reserveSize != 0; ++attempt, reserveSize /= 2)
        if (oStream.Reserve(reserveSize)) break;
    bOpen = true;
    return true;
}

bool File::Close() {
    if (!bOpen) return true;
    if (FileManager* manager = pStreamManager.exchange(nullptr, std::memory_order_acq_rel)) {
        // After this the worker no longer touches the stream.
        manager->RemoveStreamFile(this);
    }
    iStreamFlags.fetch_and(uint8_t(~kStreamed));
    LockStream(true);
    bool written = true;
    if (!bForLoad && bToDisk) {
        written = !bError && WriteFileAtomically(sName.GetBuffer(), oStream.GetData(), oStream.GetSize());
        if (written) {
            FileManager* manager = FileServices::Manager();
            if (manager && FileServices::IsPlayerMode())
                manager->PushEntry(sName, oStream.GetSize(), oStream.GetData());
        } else {
            Log::WarningF(Log::kLoadSave, "Could not write file '%s'", sName.GetBuffer());
        }
    }
    oStream.Empty();
    const CloseCacheFileCallback callback = pCloseCacheFileCallback.load(std::memory_order_acquire);
    if (bThroughCache && callback)
        callback(sName, pCloseCacheFileCallbackOwner.load(std::memory_order_acquire));
    bThroughCache = false;
    bOpen = false;
    aSections.RemoveAll(true);
    iStreamFlags.store(0, std::memory_order_release);
    LockStream(false);
    return written;
}

}  // namespace EngineCore
}  // namespace Tarvex
