// CacheManager: the callbacks through which scripts (kernel), the engine's file
// opening (file layer) and the HTTP connection manager (data) reach the cache.
#include <algorithm>
#include <cassert>
#include <cstring>

#include "ClientCore/Cache/CacheManager.h"
#include "ClientCore/Network/HTTP/HTTPConnectionManager.h"
#include "ClientCore/Network/NetworkManager.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/FileServices.h"
#include "EngineCore/LowLevel/Core/FileUtils.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Core/PakFile.h"

namespace Tarvex {
namespace ClientCore {

using EngineCore::FileUtils;
using EngineCore::Log;

namespace {

// Passed in the size argument of a data callback to report a failed transfer, so it has to be
// tested before size is used as a byte count.
constexpr unsigned long kErrorCount = 0xFFFFFFFEul;

// Matches on the prefix alone; the rest of the address is not examined.
bool IsRemoteAddress(const CacheManager::String& address) {
    return address.BeginsBy("http://") || address.BeginsBy("https://") || address.BeginsBy("ftp://");
}

// Script names must not name a local path.
bool RefuseFileName(const CacheManager::String& name, const char* call) {
    // True means refused, and the callers return at once on it. The warning is logged here, with
    // call naming the refused operation, so callers add no message of their own.
    if (!name.BeginsBy("file://")) return false;
    Log::WarningF(Log::kLoading, "Cache : %s refused for '%s' : local names are not allowed", call,
                  name.GetBuffer());
    return true;
}

// A "file://" target or a local address of a script must stay in the player's folders.
bool RefuseLocalPath(const CacheManager& manager, const CacheManager::String& path, const char* call) {
    if (manager.IsInsideConfinedFolders(path)) return false;
    Log::WarningF(Log::kLoading, "Cache : %s refused for '%s' : outside the player's folders", call,
                  path.GetBuffer());
    return true;
}

// Drops the first buffer while it is empty and not the last one (mutex held).
void DropEmptyFront(EngineCore::Array<EngineCore::Buffer*>& buffers) {
    // The last buffer stays even when empty, so the list keeps a block that new bytes can be
    // appended to. Sizes 0, 0, 5 become 5, while a single 0 stays. A null first pointer ends the
    // loop.
    while (buffers.GetCount() > 1 && buffers[0] && buffers[0]->GetSize() == 0) {
        TVX_DELETE(buffers[0]);
        buffers.RemoveAt(0);
    }
}

}  // namespace

// ---- Kernel callbacks ----

void CacheManager::CacheAddFile(const String& name, const String& address, const String& postData, bool stream,
                                void* user) {
    CacheManager* self = static_cast<CacheManager*>(user);
    if (!self) return;
    if (RefuseFileName(name, "add")) return;
    // The address is resolved before it is checked, so the tests below see the same text that is
    // requested afterwards. Without a network manager it is used as given.
    String absolute = self->pNetwork ? self->pNetwork->BuildValidUrl(address, String()) : address;
    if (absolute.IsEmpty()) return;
    if (absolute.BeginsBy("file://")) {
        if (RefuseLocalPath(*self, String(absolute.GetBuffer() + 7), "add")) return;
    } else if (absolute.FindFirst("://") < 0) {
        if (RefuseLocalPath(*self, absolute, "add")) return;
    }
    // Other schemes go to the HTTP manager, which refuses all but "http://".
    self->SendFileRequest(name.IsEmpty() ? absolute : name, absolute, String(), postData, nullptr, nullptr,
                          nullptr, stream);
}

// Removes the content but leaves the entry in the table, marked removed, unlike RemoveCacheFile,
// which drops it. A request still in flight therefore keeps a valid user value, and
// ProcessDownload sees the flag at its next call.
bool CacheManager::CacheRemoveFile(const String& name, void* user) {
    CacheManager* self = static_cast<CacheManager*>(user);
    if (!self || RefuseFileName(name, "delete")) return false;
    AccessGuard guard(*self);
    CacheFileEntry* entry = self->FindEntry(name);
    if (!entry) return false;
    entry->FreeDataBuffers();
    // Only a file of the cache goes: never a local file used in place.
    if (entry->GetKind() != CacheEntry::kKindStream && entry->GetKind() != CacheEntry::kKindTemporary &&
        !entry->HasFlag(CacheEntry::kFlagNoHeader) && !entry->GetLocalPath().IsEmpty()) {
        // A refused path only spares the file: the entry is still marked removed below and the
        // call still returns true.
        if (!self->IsInsideCacheFolder(entry->GetLocalPath())) {
            Log::WarningF(Log::kLoading, "Cache : delete refused for '%s' : outside the cache folder",
                          entry->GetLocalPath().GetBuffer());
        } else {
            // The file layer is told to invalidate its entry while the path still exists, before
            // the file is deleted.
            if (EngineCore::FileManager* files = EngineCore::FileServices::Manager())
                files->InvalidateEntry(entry->GetLocalPath());
            FileUtils::DeleteFile(entry->GetLocalPath());
        }
    }
    // The removed flag makes CacheOpenFile refuse the entry. The header flag makes ProcessDownload
    // write a new header before it queues further bytes, since the file that held the old one may
    // be gone.
    entry->SetFlags(CacheEntry::kFlagRemoved | CacheEntry::kFlagHeaderToWrite);
    entry->ClearFlags(CacheEntry::kFlagLoaded);
    entry->SetProgress(CacheEntry::kNotStarted, 0, false);
    entry->SetSendTotal(0);
    entry->SetSendProgress(CacheEntry::kNotStarted, false);
    return true;
}

float CacheManager::CacheGetFileStatus(const String& name, void* user) {
    CacheManager* self = static_cast<CacheManager*>(user);
    if (!self || name.IsEmpty()) return -1.0f;
    if (name.BeginsBy("file://")) {
        // Local names are only those the manager itself was asked for.
        AccessGuard guard(*self);
        // Only a lookup is done here: GetCacheFileProgress would create a missing entry from disk,
        // and a local name the manager does not know must simply answer -1.
        CacheFileEntry* entry = self->FindEntry(name);
        return entry ? entry->GetProgressRatio() : -1.0f;
    }
    return self->GetCacheFileProgress(name);
}

float CacheManager::CacheSendFileStatus(const String& name, void* user) {
    CacheManager* self = static_cast<CacheManager*>(user);
    if (!self || name.IsEmpty()) return -1.0f;
    return self->GetSendCacheFileProgress(name);
}

bool CacheManager::CacheCreateFile(const String& name, const Buffer& data, void* user) {
    CacheManager* self = static_cast<CacheManager*>(user);
    if (!self || RefuseFileName(name, "create")) return false;
    return self->CreateCacheFile(name, data);
}

bool CacheManager::CacheSendFile(const String& name, const String& destination, void* user) {
    CacheManager* self = static_cast<CacheManager*>(user);
    if (!self || RefuseFileName(name, "send")) return false;
    // The scheme is cut off before the check because the confinement test works on plain paths.
    if (destination.BeginsBy("file://") && RefuseLocalPath(*self, String(destination.GetBuffer() + 7), "send"))
        return false;
    // Only a destination without any "://" is refused here, such as "upload/a.dat". Other schemes
    // are passed on to SendCacheFile.
    if (!destination.BeginsBy("file://") && !IsRemoteAddress(destination) && destination.FindFirst("://") < 0) {
        Log::WarningF(Log::kLoading, "Cache : send refused for '%s' : not an address", destination.GetBuffer());
        return false;
    }
    return self->SendCacheFile(name, destination);
}

// ---- File callbacks ----

bool CacheManager::CacheOpenFile(String& name, Buffer* destination, float* progress, uint32_t& streamOffset,
                                 uint32_t& totalSize, void* user) {
    CacheManager* self = static_cast<CacheManager*>(user);
    if (!self) return false;
    // The lock is taken by hand and released at the single exit below. A return added in between
    // would leave it held and block the main thread at its next table access.
    self->oAccess.Lock();
    bool result = false;
    CacheGameEntry* game = self->pGameEntry;
    CacheFileEntry* entry = nullptr;
    if (game && game->GetCacheFileCount()) {
        entry = self->FindEntry(name);
        const char* rest = name.GetBuffer();
        // When the full name is unknown, leading folders are dropped one at a time: "a/b/c.png" is
        // tried as "b/c.png", then as "c.png". The first hit wins, so the longest matching ending
        // is used.
        while (!entry) {
            const char* slash = std::strchr(rest, '/');
            if (!slash) break;
            rest = slash + 1;
            entry = game->GetCacheFile(String(rest));
        }
    }
    // progress works both ways: on entry it holds the least ratio the caller accepts, on success
    // it receives the actual one. With 0.25 asked and 0.4 loaded, the open succeeds and returns
    // 0.4. Without the pointer the full file is required.
    const float threshold = progress ? *progress : 1.0f;
    if (entry && !entry->HasFlag(CacheEntry::kFlagRemoved) && entry->GetReceived() != CacheEntry::kFailed) {
        // Reopening lifts the closed mark even if too little has arrived yet, so ProcessDownload
        // stops dropping the bytes of a stream.
        entry->ClearFlags(CacheEntry::kFlagClosed);
        const float ratio = entry->GetProgressRatio();
        if (entry->HasFlag(CacheEntry::kFlagComplete) || ratio >= threshold) {
            if (progress) *progress = ratio;
            result = true;
            const uint16_t kind = entry->GetKind();
            // A stream is consumed: the bytes handed out leave the entry's buffers, so each call
            // continues where the previous one stopped. The call succeeds even when nothing could
            // be copied.
            if (kind == CacheEntry::kKindStream) {
                entry->Lock();
                auto& buffers = entry->GetDataBuffers();
                if (destination && buffers.GetCount() && buffers[0] && buffers[0]->GetSize()) {
                    if (destination->Reserve(kBlockSize)) {
                        const uint32_t room = destination->GetCapacity() - destination->GetSize();
                        Buffer* first = buffers[0];
                        // With 0x8000 (32768) bytes of room or less nothing is moved, and the data
                        // waits until the reader has used up more of its buffer.
                        if (room > kStreamMinimum) {
                            // The first buffer holds more than fits: with room for 100000 and
                            // 150000 waiting, 100000 are moved and 50000 stay at its front.
                            if (room < first->GetSize()) {
                                destination->AddData(room, first->GetData());
                                first->RemoveLeft(room);
                            } else {
                                // The first buffer fits whole, and the second fills what is left.
                                // With room for 100000 and buffers of 30000 and 80000, left is
                                // 70000 and the second keeps 10000. One call reads from two
                                // buffers at most.
                                uint32_t left = room - first->GetSize();
                                destination->AddData(first->GetSize(), first->GetData());
                                first->SetDataSize(0);
                                if (left && buffers.GetCount() > 1 && buffers[1]) {
                                    Buffer* second = buffers[1];
                                    const uint32_t take = left < second->GetSize() ? left : second->GetSize();
                                    destination->AddData(take, second->GetData());
                                    second->RemoveLeft(take);
                                }
                                if (buffers.GetCount() > 1) DropEmptyFront(buffers);
                            }
                        }
                    }
                }
                entry->Unlock();
                totalSize = entry->GetExpected();
            } else if (kind == CacheEntry::kKindTemporary) {
                if (destination) {
                    entry->Lock();
                    // A temporary entry is copied, not consumed: the destination is emptied and
                    // refilled from every buffer, and the entry keeps its data for the next open.
                    // One failed copy turns the result to false.
                    destination->SetDataSize(0);
                    auto& buffers = entry->GetDataBuffers();
                    for (uint32_t i = 0; i < buffers.GetCount(); ++i)
                        if (buffers[i] && !destination->AddData(buffers[i]->GetSize(), buffers[i]->GetData()))
                            result = false;
                    entry->Unlock();
                }
                streamOffset = entry->GetHeaderSize();
                totalSize = entry->GetExpected();
            } else {
                totalSize = entry->GetExpected();
                // Only a caller at offset 0 is redirected to the cached file, with the offset set
                // past the cache header. A nonzero offset leaves both name and offset as they
                // came.
                if (streamOffset == 0) {
                    streamOffset = entry->GetHeaderSize();
                    name = entry->GetLocalPath();
                }
            }
        }
    }
    self->oAccess.Unlock();
    return result;
}

bool CacheManager::CacheCloseFile(const String& name, void* user) {
    CacheManager* self = static_cast<CacheManager*>(user);
    if (!self) return false;
    self->oAccess.Lock();
    CacheFileEntry* entry = self->pGameEntry ? self->FindEntry(name) : nullptr;
    // Closing only sets a mark. For a stream, ProcessDownload then throws away arriving bytes as
    // long as the entry still has a buffer.
    if (entry) entry->SetFlags(CacheEntry::kFlagClosed);
    self->oAccess.Unlock();
    return entry != nullptr;
}

// ---- Data callbacks ----

int CacheManager::ProcessDownload(const char* data, unsigned long size, unsigned long total, bool finished,
                                  const char* head, void* user1, void* user2, bool pack, Buffer* block) {
    CacheEntry* entry = static_cast<CacheEntry*>(user1);
    CacheManager* self = static_cast<CacheManager*>(user2);
    // Results: 0 when nothing more is wanted, -2 after a failure, -16 when the bytes were not
    // taken and must be offered again, otherwise the received count plus 3. The caller holds the
    // access lock.
    if (!entry || !self) return 0;
    // A failure is stored as complete with kFailed as its progress. CacheOpenFile tests for
    // kFailed before it looks at the complete flag, so such an entry is not opened.
    if (size == kErrorCount) {
        entry->SetFlags(CacheEntry::kFlagComplete);
        entry->SetProgress(CacheEntry::kFailed, CacheEntry::kFailed, true);
        return -2;
    }
    if (entry->HasFlag(CacheEntry::kFlagRemoved)) {
        entry->Lock();
        auto& buffers = entry->GetDataBuffers();
        if (buffers.GetCount() && buffers[0]) buffers[0]->Empty();
        entry->Unlock();
        entry->SetProgress(0, 0, false);
        entry->ClearFlags(CacheEntry::kFlagComplete);
        return 0;
    }
    const uint16_t kind = entry->GetKind();
    // A stream entry is kept in memory when it arrives as a plain file, but goes to disk when it
    // arrives as a pack.
    const bool storesToDisk = pack ? kind != CacheEntry::kKindTemporary
                                   : (kind != CacheEntry::kKindTemporary && kind != CacheEntry::kKindStream);
    const bool compares = pack ? true : (kind != CacheEntry::kKindTemporary && kind != CacheEntry::kKindStream);
    if (!entry->HasFlag(CacheEntry::kFlagResponseCompared) && head && head[0] && compares &&
        self->bW3CValidation) {
        // The head arrives once; compare it once.
        const bool same = entry->CheckCacheHeader(String(head));
        entry->SetFlags(CacheEntry::kFlagResponseCompared);
        if (same) {
            bool confirmed = true;
            if (pack) {
                // A matching head only shows that the server's copy has not changed. The pack on
                // disk is checked as well, and a damaged one is deleted and downloaded again,
                // starting with the bytes of this very call.
                confirmed = EngineCore::PakFile::IsValid(entry->GetLocalPath(), false, entry->GetHeaderSize());
                if (!confirmed) {
                    Log::WarningF(Log::kLoading, "Cache : %s is damaged, downloading it again",
                                  entry->GetLocalPath().GetBuffer());
                    if (EngineCore::FileManager* files = EngineCore::FileServices::Manager())
                        files->InvalidateEntry(entry->GetLocalPath());
                    FileUtils::DeleteFile(entry->GetLocalPath());
                    entry->SetFlags(CacheEntry::kFlagHeaderToWrite);
                    entry->ClearFlags(CacheEntry::kFlagComplete);
                }
            }
            if (confirmed) {
                // The cached copy is still current: the header flag is cleared so that the file is
                // not rewritten, and the bytes of this call are not stored.
                entry->SetFlags(CacheEntry::kFlagComplete | CacheEntry::kFlagTransferFinished);
                entry->ClearFlags(CacheEntry::kFlagHeaderToWrite);
                uint32_t fileSize = 0;
                FileUtils::GetFileSize(entry->GetLocalPath(), fileSize);
                // Progress counts content without the cache header: a 1000 byte file with a 64
                // byte header gives 936. A file no longer than its header gives 0 instead of
                // wrapping around.
                const uint32_t body = fileSize > entry->GetHeaderSize() ? fileSize - entry->GetHeaderSize() : 0;
                entry->SetProgress(body, body, true);
                return 0;
            }
        } else {
            entry->SetFlags(CacheEntry::kFlagHeaderToWrite);
        }
    }
    uint32_t received = entry->GetReceived();
    // Both values are markers, not counts, and must become 0 before size is added to them.
    if (received == CacheEntry::kNotStarted || received == CacheEntry::kFailed) received = 0;
    if (size > 0 && data) {
        // A file or pack on its way to the disk takes the HTTP manager's block
        // whole, one at a time: while earlier bytes wait for the writer the
        // block is left for the next frame, and what arrives meanwhile gathers
        // behind it on the HTTP side. The others (held in memory for the
        // engine, or without a writer) copy the bytes into compact blocks.
        assert(!block || (block->GetData() == reinterpret_cast<const uint8_t*>(data) && block->GetSize() == size));
        bool taken = false;
        if (block && storesToDisk && (kind == CacheEntry::kKindFile || kind == CacheEntry::kKindPack) &&
            !entry->HasFlag(CacheEntry::kFlagWriteFailed) && EngineCore::FileServices::Manager()) {
            // Waiting bytes go to the writer first when it is free, however few.
            if (!entry->HasFlag(CacheEntry::kFlagHeaderToWrite)) entry->QueueFirstBuffer(1);
            taken = entry->TakeDataBlock(*block, &KeepDownloadBlock, self);
            // Returning before the progress is updated matters: the same block is offered again
            // later and must not be counted twice.
            if (!taken) return -16;
        }
        entry->Lock();
        auto& buffers = entry->GetDataBuffers();
        // Dropped bytes still count as received further down, so the progress of a closed stream
        // keeps moving.
        const bool drop = entry->HasFlag(CacheEntry::kFlagClosed) && buffers.GetCount() > 0 &&
                          kind == CacheEntry::kKindStream;
        if (!drop && !taken) {
            Buffer* last = buffers.GetCount() ? buffers[buffers.GetCount() - 1] : nullptr;
            // A taken block may be larger than a data buffer: its room is used.
            const uint32_t room = last ? std::max(kBlockSize, last->GetCapacity()) : 0;
            // The sum is made in 64 bits so that it cannot wrap. With 4700000 bytes in a buffer of
            // kBlockSize (4718592), another 20000 do not fit and open a new buffer; a block is not
            // split over two.
            if (last && uint64_t(last->GetSize()) + size <= room) {
                if (!last->AddData(uint32_t(size), data)) {
                    entry->Unlock();
                    return -16;
                }
            } else {
                Buffer* fresh = TVX_NEW(Buffer, EngineCore::kMemTagDefault);
                const uint32_t reserve = size > kBlockSize ? uint32_t(size) : kBlockSize;
                // The list owns the new buffer only once Add has succeeded. A failure at any
                // earlier step deletes it here and returns -16 with the progress unchanged.
                if (!fresh || !fresh->Reserve(reserve) || !fresh->AddData(uint32_t(size), data) ||
                    buffers.Add(fresh) == EngineCore::Array<Buffer*>::kInvalidIndex) {
                    TVX_DELETE(fresh);
                    entry->Unlock();
                    return -16;
                }
            }
            // Now that newer data follows, a front buffer that a stream read has emptied can go.
            DropEmptyFront(buffers);
        }
        entry->Unlock();
        if (storesToDisk && !entry->HasFlag(CacheEntry::kFlagWriteFailed)) {
            if (entry->HasFlag(CacheEntry::kFlagHeaderToWrite)) {
                // If the header cannot be written the flag stays set: the bytes go on gathering in
                // memory and the next call tries again.
                if (entry->UpdateCacheHeader(self->iToday, true)) entry->ClearFlags(CacheEntry::kFlagHeaderToWrite);
            } else {
                entry->Lock();
                // Small pieces gather until more than kWriteThreshold (262144 bytes) wait: 100000
                // stay, 300000 are queued. The end of the transfer queues whatever is there.
                const uint32_t pending =
                    entry->GetDataBuffers().GetCount() && entry->GetDataBuffers()[0]
                        ? entry->GetDataBuffers()[0]->GetSize()
                        : 0;
                entry->Unlock();
                // The header is on disk: later blocks are appended.
                if (pending && (finished || pending > kWriteThreshold)) entry->QueueFirstBuffer(1);
            }
        }
        entry->SetProgress(received + uint32_t(size), uint32_t(total), finished);
    } else {
        entry->SetProgress(received, uint32_t(total), finished);
    }
    // Completeness is worked out anew on each call and needs both a finished transfer and all
    // expected bytes. With 600 of 1000 received the entry stays incomplete and the result is 603.
    entry->ClearFlags(CacheEntry::kFlagComplete);
    if (entry->HasFlag(CacheEntry::kFlagTransferFinished) && entry->GetReceived() >= entry->GetExpected())
        entry->SetFlags(CacheEntry::kFlagComplete);
    if (entry->HasFlag(CacheEntry::kFlagComplete)) return 0;
    // The added 3 keeps the result above 0 while nothing has arrived yet, so it is not mistaken
    // for the end.
    return int(entry->GetReceived() + 3);
}

void CacheManager::KeepDownloadBlock(Buffer& block, void* user) {
    const CacheManager* self = static_cast<const CacheManager*>(user);
    HTTPConnectionManager* http = self->pNetwork ? self->pNetwork->GetHTTPConnectionManager() : nullptr;
    if (http) http->KeepBlock(block);
}

int CacheManager::CacheProcessFile(const char* data, unsigned long size, unsigned long total, bool complete,
                                   const char* head, void* user1, void* user2) {
    // Without a block the bytes are copied into the entry's own buffers.
    return CacheProcessFileBlock(data, size, total, complete, head, user1, user2, nullptr);
}

int CacheManager::CacheProcessPackFile(const char* data, unsigned long size, unsigned long total, bool complete,
                                       const char* head, void* user1, void* user2) {
    return CacheProcessPackFileBlock(data, size, total, complete, head, user1, user2, nullptr);
}

int CacheManager::CacheProcessFileBlock(const char* data, unsigned long size, unsigned long total, bool complete,
                                        const char* head, void* user1, void* user2, Buffer* block) {
    // This test must come before the guard, which dereferences the manager.
    if (!user2) return 0;
    CacheManager* self = static_cast<CacheManager*>(user2);
    AccessGuard guard(*self);
    const int result = ProcessDownload(data, size, total, complete, head, user1, user2, false, block);
    // Must come last: it can end the life of a retired entry, so the entry is not touched
    // afterwards and the result is already in a local.
    self->EndInFlight(static_cast<CacheEntry*>(user1), result);
    return result;
}

int CacheManager::CacheProcessPackFileBlock(const char* data, unsigned long size, unsigned long total,
                                            bool complete, const char* head, void* user1, void* user2,
                                            Buffer* block) {
    if (!user2) return 0;
    CacheManager* self = static_cast<CacheManager*>(user2);
    AccessGuard guard(*self);
    const int result = ProcessDownload(data, size, total, complete, head, user1, user2, true, block);
    // Same order as for plain files: the entry may be gone after this call.
    self->EndInFlight(static_cast<CacheEntry*>(user1), result);
    return result;
}

int CacheManager::CacheSendProcessFile(const char* data, unsigned long size, unsigned long total, bool complete,
                                       const char* head, void* user1, void* user2) {
    (void)data;
    (void)total;
    (void)head;
    CacheEntry* entry = static_cast<CacheEntry*>(user1);
    CacheManager* self = static_cast<CacheManager*>(user2);
    if (!entry || !self) return 0;
    AccessGuard guard(*self);
    HTTPConnectionManager* http =
        self->pNetwork ? self->pNetwork->GetHTTPConnectionManager() : nullptr;
    // In host mode the upload counts as fully sent, whatever size reports, and this is tested even
    // before the error value.
    if (http && http->IsHostMode()) {
        entry->SetSendProgress(entry->GetSendTotal(), true);
    } else if (size == kErrorCount) {
        entry->SetSendProgress(CacheEntry::kFailed, false);
        self->EndInFlight(entry, -2);
        return -2;
    } else {
        // Here size is the running total of bytes sent, not the length of one piece as in
        // ProcessDownload. Reaching the send total finishes the upload even without the complete
        // flag.
        entry->SetSendProgress(uint32_t(size), complete || size >= entry->GetSendTotal());
    }
    // Read before EndInFlight, which may release the entry. An unfinished upload with 200 bytes
    // sent answers 203.
    const int result = entry->HasFlag(CacheEntry::kFlagUploadFinished) ? 0 : int(size + 3);
    self->EndInFlight(entry, result);
    return result;
}

}  // namespace ClientCore
}  // namespace Tarvex
