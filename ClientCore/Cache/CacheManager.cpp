/*
 * Maps requested keys to entries of the current game's table and to files in the cache folder, and
 * starts the transfers that fill or send them. A request finds its entry, or adds one after
 * looking for its file on disk, and hands the entry's pointer to the HTTP manager. Such requests
 * are listed in aInFlight; an entry dropped meanwhile waits in aRetired until EndInFlight sees its
 * last request end. The table is changed under oAccess, and an entry's buffers under its own lock.
 * Init supplies the network and kernel and InitGame the table, so both come before the first
 * request.
 */
#include "ClientCore/Cache/CacheManager.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <string>

#include "ClientCore/Cache/CacheFileHeader.h"
#include "ClientCore/Engine/SystemInfo.h"
#include "ClientCore/Network/HTTP/HTTPConnectionManager.h"
#include "ClientCore/Network/NetworkManager.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/FileManager.h"
#include "EngineCore/LowLevel/Core/FileServices.h"
#include "EngineCore/LowLevel/Core/FileSync.h"
#include "EngineCore/LowLevel/Core/FileUtils.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"

namespace Tarvex {
namespace ClientCore {

using EngineCore::FileManager;
using EngineCore::FileServices;
using EngineCore::FileUtils;
using EngineCore::Kernel;

namespace {

bool IsNetworkAddress(const CacheManager::String& address) {
    return address.BeginsBy("http://") || address.BeginsBy("https://") || address.BeginsBy("ftp://");
}

// The suffix is tested first, so "temp/a.qvk" is a pack and not a temporary entry. A key that
// matches neither test keeps the kind the caller passes in.
uint16_t KindOfKey(const CacheManager::String& key, uint16_t otherwise) {
    if (key.EndsBy(".qvk")) return CacheEntry::kKindPack;
    if (key.BeginsBy("temp/")) return CacheEntry::kKindTemporary;
    return otherwise;
}

CacheManager::String After(const CacheManager::String& text, uint32_t count) {
    const char* bytes = text.GetBuffer();
    const size_t length = std::strlen(bytes);
    return CacheManager::String(count < length ? bytes + count : "");
}

// The resolved form of a path: realpath of the path, or of its folder followed
// by its last name for a file not yet made. Empty when neither resolves.
std::string Resolve(const std::string& path) {
    char resolved[PATH_MAX];
    if (realpath(path.c_str(), resolved)) return resolved;
    const size_t slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // The last name is appended as text, without being resolved, so an empty name, "." or ".." has
    // to be refused here: ".." would otherwise leave the folder that was just resolved.
    if (name.empty() || name == "." || name == "..") return "";
    if (!realpath(folder.c_str(), resolved)) return "";
    std::string result = resolved;
    if (result != "/") result += '/';
    return result + name;
}

// Both sides are resolved, so links and ".." cannot make two spellings of one place differ. The
// slash added to the root keeps "/w/.cache2/a" from matching "/w/.cache", and the length test
// means that a folder is not under itself.
bool IsUnder(const std::string& resolved, const std::string& folder) {
    if (resolved.empty() || folder.empty()) return false;
    std::string root = Resolve(folder);
    if (root.empty()) return false;
    if (root.back() != '/') root += '/';
    return resolved.size() > root.size() && resolved.compare(0, root.size(), root) == 0;
}

FileManager* Files() { return FileServices::Manager(); }

// A temporary file of an atomic write of a cache file ("<name>.<pid>.<n>.tmp").
bool IsCacheTemporary(const CacheManager::String& name) {
    const int32_t dot = name.FindFirst(".");
    return dot > 0 && FileUtils::IsValidFileName(name.Left(uint32_t(dot))) &&
           EngineCore::FileSync::IsTemporaryFileName(name.GetBuffer());
}

// Deletes a cached file for good: the file manager forgets its copy, and a
// write of it still waiting in the file manager's queue (a download's first
// block, say) is followed by a deletion, so that the file does not come back.
void DeleteCachedFile(const CacheManager::String& path) {
    FileManager* files = Files();
    if (files) files->InvalidateEntry(path);
    FileUtils::DeleteFile(path);
    if (files && files->IsFilePrewriting(path) && !files->RemoveFileAfterWrites(path))
        EngineCore::Log::WarningF(EngineCore::Log::kLoading, "Cache : %s may be written back after its removal",
                                  path.GetBuffer());
}

}  // namespace

CacheManager::CacheManager() {
    sCachePath = GetRootCachePath();
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // Local time, counted from 0 on 1 January to at most 365: the same scale as the day stamps in
    // the file headers, which are compared with it.
    iToday = local.tm_yday;
}

CacheManager::~CacheManager() {
    // The callbacks come off first, so that neither the kernel nor the file layer calls into a
    // manager that is being torn down.
    InstallCallbacks(false);
    // Requests still running would call back into freed entries and this
    // manager: cancel them (the HTTP manager has no per-user cancel).
    HTTPConnectionManager* http = pNetwork ? pNetwork->GetHTTPConnectionManager() : nullptr;
    if (http && !aInFlight.empty()) http->Reset(false);
    // Retired entries have left their table, so deleting the game entry below would miss them. The
    // list holds base pointers; the cast deletes them as the type they were created with.
    for (CacheEntry* retired : aRetired) TVX_DELETE(static_cast<CacheFileEntry*>(retired));
    aRetired.clear();
    aInFlight.clear();
    oAccess.Lock();
    TVX_DELETE(pGameEntry);
    pGameEntry = nullptr;
    oAccess.Unlock();
}

// The work directory is joined without a separator, so it has to end with a slash. The result ends
// with one too, and EnsureFolder relies on that when it cuts off the last character.
CacheManager::String CacheManager::GetRootCachePath() {
    String root = SystemInfo::GetWorkDirectory();
    root += ".cache/";
    return root;
}

void CacheManager::InstallCallbacks(bool install) {
    // Removing what was never installed does nothing, so a manager that was not initialised leaves
    // the callbacks of File, which are set through static functions, as they are.
    if (!install && !bInstalled) return;
    void* self = install ? this : nullptr;
    if (pKernel) {
        pKernel->SetCacheAddFileCallback(install ? &CacheAddFile : nullptr, self);
        pKernel->SetCacheDeleteFileCallback(install ? &CacheRemoveFile : nullptr, self);
        pKernel->SetCacheGetFileStatusCallback(install ? &CacheGetFileStatus : nullptr, self);
        pKernel->SetCacheGetFileSendStatusCallback(install ? &CacheSendFileStatus : nullptr, self);
        pKernel->SetCacheCreateFileCallback(install ? &CacheCreateFile : nullptr, self);
        pKernel->SetCacheSendFileCallback(install ? &CacheSendFile : nullptr, self);
    }
    EngineCore::File::SetOpenCacheFileCallback(install ? &CacheOpenFile : nullptr, self);
    EngineCore::File::SetCloseCacheFileCallback(install ? &CacheCloseFile : nullptr, self);
    bInstalled = install;
}

// The order matters: InstallCallbacks needs pKernel, and CleanCache works on whatever folder
// sCachePath names, so the root is set before it. Passing false keeps the files that still pass
// the validity check.
void CacheManager::Init(NetworkManager* network, Kernel* kernel) {
    pNetwork = network;
    pKernel = kernel;
    InstallCallbacks(true);
    SetCachePath(GetRootCachePath());
    CleanCache(false);
}

void CacheManager::InitGame(const String& packAddress) {
    // Runs before the path changes, while sCachePath still names the folder of the game being
    // left.
    if (bClearOnQuit && !sGameKey.IsEmpty()) CleanCurrentCache(true);
    if (packAddress.IsEmpty()) {
        SetCachePath(GetRootCachePath());
        SetGameKey(String());
    } else {
        // A game's folder is named after its pack's cache file plus "0": a pack stored as "ab" has
        // the folder "ab0" beside it. Clean depends on this rule to find the folder of a pack it
        // deletes.
        String path = GetRootCachePath();
        path += SystemInfo::ComputeKeyFileName(packAddress);
        path += "0";
        SetCachePath(path);
        SetGameKey(packAddress);
        CleanCurrentCache(false);
    }
    // The path has changed, so EnsureFolder must create folders again at the next need.
    bFolderCreated = false;
}

void CacheManager::SetGameKey(const String& key) {
    if (bClearOnQuit && !sGameKey.IsEmpty()) CleanCurrentCache(true);
    // Allocated before the lock is taken. If memory is short the table becomes null, which the
    // methods that use pGameEntry test for.
    CacheGameEntry* fresh = TVX_NEW(CacheGameEntry, EngineCore::kMemTagDefault);
    oAccess.Lock();
    sGameKey = key;
    // Must come before the deletion below: the HTTP manager still holds pointers to entries with
    // running requests, and the table would delete them along with the rest.
    RetireInFlight(pGameEntry);
    TVX_DELETE(pGameEntry);
    pGameEntry = fresh;
    if (pGameEntry) pGameEntry->SetKey(key);
    oAccess.Unlock();
}

void CacheManager::SetCachePath(const String& path) {
    String valid = path;
    FileUtils::ConvertToValidDirectoryName(valid);
    // File names are appended directly to sCachePath elsewhere, so it has to end with a slash.
    if (!valid.EndsBy("/")) valid += "/";
    sCachePath = valid;
}

void CacheManager::LockCacheAccess(bool lock) {
    if (lock)
        oAccess.Lock();
    else
        oAccess.Unlock();
}

bool CacheManager::IsTooOld(int32_t dayStamp) const { return CacheFileHeader::IsTooOld(iToday, dayStamp); }

bool CacheManager::IsCacheFileValid(const String& path) const {
    return CacheFileHeader::IsCacheFileValid(path, iToday);
}

// Works on the folder sCachePath names. With `all`, cache files go whatever their state; without
// it, those that IsCacheFileValid accepts stay. `folders` also removes the game folder that
// belongs to a deleted file.
void CacheManager::Clean(bool all, bool folders) {
    EngineCore::Array<String, EngineCore::kMemTagDefault> names;
    FileUtils::FindFiles(sCachePath + "*", names);
    for (uint32_t i = 0; i < names.GetCount(); ++i) {
        const String& name = names[i];
        if (name.IsEmpty() || name == "." || name == "..") continue;
        const String path = sCachePath + name;
        if (IsCacheTemporary(name)) {
            // A write's temporary file is never an entry: it goes once its
            // writer's lock is gone (a write killed mid-way), and stays while
            // a live writer may still rename it.
            if (all)
                FileUtils::DeleteFile(path);
            else
                EngineCore::FileSync::RemoveIfLeftover(path.GetBuffer());
            continue;
        }
        // A file whose name does not have the form of a cache file's is left alone, even with
        // `all`.
        if (!FileUtils::IsValidFileName(name)) continue;
        if (!all && IsCacheFileValid(path)) continue;
        DeleteCachedFile(path);
        // Deleting a pack's file "ab" takes the game folder "ab0" with it, the name InitGame
        // builds.
        if (folders) FileUtils::DeleteDirectory(path + "0", true);
    }
}

// The two differ only in whether game folders go too; neither chooses a folder itself, so the
// caller has to set sCachePath first.
void CacheManager::CleanCache(bool all) { Clean(all, true); }
void CacheManager::CleanCurrentCache(bool all) { Clean(all, false); }

uint32_t CacheManager::GetCurrentCacheSize() const {
    EngineCore::Array<String, EngineCore::kMemTagDefault> names;
    FileUtils::FindFiles(sCachePath + "*", names);
    uint64_t total = 0;
    for (uint32_t i = 0; i < names.GetCount(); ++i) {
        uint32_t size = 0;
        if (IsCacheTemporary(names[i])) continue;
        if (FileUtils::GetFileSize(sCachePath + names[i], size)) total += size;
    }
    // The sum is kept in 64 bits and capped: two files of 3,000,000,000 bytes report
    // 4,294,967,295, where a 32-bit sum would wrap to 1,705,032,704.
    return total > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(total);
}

CacheManager::String CacheManager::GetCacheFileLocalPath(const String& key) const {
    if (key.BeginsBy("file://")) return After(key, 7);
    return sCachePath + SystemInfo::ComputeKeyFileName(key);
}

uint16_t CacheManager::GetCacheFileHeaderSize(const String& key) const {
    AccessGuard guard(*this);
    const CacheFileEntry* entry = FindEntry(key);
    // An unknown key gives 0, the same as a file used without a header.
    return entry ? entry->GetHeaderSize() : 0;
}

// A name that starts with the kernel's work path is looked up first with its front cut off, then
// as it stands, so a full path can find an entry filed under a shorter key. The entry stays owned
// by the table, so the pointer is good only while the entry remains filed.
CacheFileEntry* CacheManager::FindEntry(const String& name) const {
    if (!pGameEntry) return nullptr;
    if (pKernel && !pKernel->GetWorkPath().IsEmpty() && name.BeginsBy(pKernel->GetWorkPath())) {
        const String rest = After(name, pKernel->GetWorkPath().GetLength() - 1);
        if (CacheFileEntry* e = pGameEntry->GetCacheFile(rest)) return e;
    }
    return pGameEntry->GetCacheFile(name);
}

// Tries once per game: the flag is set before the attempt, and InitGame clears it. For
// "/w/.cache/ab0/" it makes "/w/.cache" and then "/w/.cache/ab0".
void CacheManager::EnsureFolder() {
    if (bFolderCreated) return;
    bFolderCreated = true;
    String folder = sCachePath;
    std::string text = folder.GetBuffer();
    while (!text.empty() && text.back() == '/') text.pop_back();
    // The root first, so that a game folder can be made under it.
    const std::string root = GetRootCachePath().GetBuffer();
    FileUtils::CreateDirectory(String(root.substr(0, root.size() - 1).c_str()));
    FileUtils::CreateDirectory(String(text.c_str()));
}

// Builds an entry and decides from the disk whether its file is already there. It comes back
// either complete or marked as not started, with the folder ready for a download. Null means no
// table, short memory or a key that is already filed.
CacheFileEntry* CacheManager::AddNewFileEntry(const String& key) {
    if (!pGameEntry) return nullptr;
    CacheFileEntry* entry = TVX_NEW(CacheFileEntry, EngineCore::kMemTagDefault);
    if (!entry) return nullptr;
    entry->SetKey(key);
    entry->SetKind(KindOfKey(key, CacheEntry::kKindFile));
    bool present = false;
    // A temporary entry lives in its buffers alone, so it gets no local path and no look at the
    // disk.
    if (entry->GetKind() != CacheEntry::kKindTemporary) {
        String local = GetCacheFileLocalPath(key);
        FileUtils::ConvertToValidFileName(local);
        entry->SetLocalPath(local);
        if (FileUtils::FileExists(local)) {
            if (local.BeginsBy(sCachePath)) {
                if (entry->LoadCacheHTTPHeader(local)) {
                    // A header stamped on another day is flagged to be written again, so that a
                    // file still in use does not age towards the 30-day limit.
                    if (entry->GetDayStamp() != iToday)
                        entry->SetFlags(CacheEntry::kFlagHeaderToWrite);
                    else
                        entry->ClearFlags(CacheEntry::kFlagHeaderToWrite);
                    // With validation on, a downloaded file does not count as present even though
                    // its header was read, so it has to be requested again. A file the engine
                    // wrote has no Last-Modified or ETag to compare and counts as present either
                    // way.
                    present = !bW3CValidation;
                } else if (entry->LoadCacheEngineHeader(local)) {
                    entry->ClearFlags(CacheEntry::kFlagHeaderToWrite);
                    present = true;
                }
            } else {
                // Outside the cache folder a file is normally a plain one, read from byte 0. One
                // that starts with a download header is not taken as present.
                entry->SetHeaderSize(0);
                if (!entry->LoadCacheHTTPHeader(local)) {
                    entry->ClearFlags(CacheEntry::kFlagHeaderToWrite);
                    entry->SetFlags(CacheEntry::kFlagNoHeader);
                    // Set again after the failed load, so that the body starts at byte 0 whatever
                    // that attempt stored.
                    entry->SetHeaderSize(0);
                    present = true;
                }
            }
        }
    }
    if (present) {
        entry->SetFlags(CacheEntry::kFlagTransferFinished | CacheEntry::kFlagComplete);
        // 1 of 1 only marks the transfer as whole; these are not byte counts.
        entry->SetProgress(1, 1, true);
        // Once a game is chosen the content is loaded right away, and a file that fails to load is
        // treated as absent, so that it can be fetched again.
        if (!sGameKey.IsEmpty() && !entry->HasFlag(CacheEntry::kFlagLoaded) && !entry->LoadFile()) present = false;
    }
    if (!present) {
        entry->ClearFlags(CacheEntry::kFlagTransferFinished | CacheEntry::kFlagComplete);
        entry->SetProgress(CacheEntry::kNotStarted, 0, false);
        EnsureFolder();
    }
    if (entry->GetKind() == CacheEntry::kKindPack) {
        // Before a game is chosen LoadFile is skipped above, and a pack is marked as loaded
        // regardless.
        if (entry->HasFlag(CacheEntry::kFlagLoaded) || sGameKey.IsEmpty())
            entry->SetFlags(CacheEntry::kFlagLoaded);
        else
            entry->ClearFlags(CacheEntry::kFlagLoaded);
    }
    // The disk work above runs without the access lock; only the filing takes it. Until it
    // succeeds the table does not own the entry, which is why a failure deletes it here.
    oAccess.Lock();
    const bool filed = pGameEntry->AddCacheFile(key, entry);
    oAccess.Unlock();
    if (!filed) {
        TVX_DELETE(entry);
        return nullptr;
    }
    return entry;
}

void CacheManager::SendFileRequest(const String& name, const String& address, const String& cookie,
                                   const String& postData, DataCallback callback, void* user1, void* user2,
                                   bool stream) {
    if (address.IsEmpty() || !pGameEntry) return;
    HTTPConnectionManager* http = pNetwork ? pNetwork->GetHTTPConnectionManager() : nullptr;
    // A caller with its own callback or user pointer bypasses the cache: the response goes to that
    // callback, and no entry is looked up or made.
    if (callback || user1) {
        if (!http) return;
        if (!postData.IsEmpty()) {
            // Post values collect in a buffer of the HTTP manager, so what an earlier request left
            // there is cleared first.
            http->ClearPostBuffer();
            http->AddPostValue(postData);
            http->SendPostMessage(address, cookie, callback, user1, user2);
        } else {
            http->SendGetMessage(address, cookie, callback, user1, user2);
        }
        return;
    }
    const String& key = name.IsEmpty() ? address : name;
    CacheFileEntry* entry = pGameEntry->GetCacheFile(key);
    if (!entry) {
        entry = AddNewFileEntry(key);
        if (!entry) return;
    }
    // Taken only now because AddNewFileEntry takes the lock itself when it files the entry.
    // RequestEntry then runs with it held.
    AccessGuard guard(*this);
    RequestEntry(entry, name, address, cookie, postData, stream);
}

// Expects the access lock to be held. The entry is reset, then either handed to the HTTP manager
// for a network address or tied to a local file, which finishes within this call.
void CacheManager::RequestEntry(CacheFileEntry* entry, const String& name, const String& address,
                                const String& cookie, const String& postData, bool stream) {
    HTTPConnectionManager* http = pNetwork ? pNetwork->GetHTTPConnectionManager() : nullptr;
    {
        entry->ClearFlags(CacheEntry::kFlagRemoved | CacheEntry::kFlagClosed);
        entry->Lock();
        auto& buffers = entry->GetDataBuffers();
        // Keeps the first buffer for reuse and frees the rest from the end: with three, indices 2
        // and 1 go. The array holds pointers, so each buffer is deleted before its slot is
        // removed.
        for (uint32_t i = buffers.GetCount(); i > 1; --i) {
            TVX_DELETE(buffers[i - 1]);
            buffers.RemoveAt(i - 1);
        }
        if (buffers.GetCount()) buffers[0]->SetDataSize(0);
        entry->Unlock();
    }
    // A pack, or a file asked for without a name, is not fetched again once complete. A named file
    // is, and so is a temporary entry. A failed entry also carries the complete flag, so the count
    // is tested to let it be retried.
    if (entry->GetKind() != CacheEntry::kKindTemporary && entry->HasFlag(CacheEntry::kFlagComplete) &&
        entry->GetReceived() != CacheEntry::kFailed) {
        if (entry->GetKind() == CacheEntry::kKindPack || name.IsEmpty()) return;
    }
    entry->ClearFlags(CacheEntry::kFlagWriteFailed);
    if (IsNetworkAddress(address)) {
        // Drops the file manager's copy of the old content, which would otherwise outlive the file
        // it came from.
        if (FileManager* files = Files()) files->InvalidateEntry(entry->GetLocalPath());
        entry->ClearFlags(CacheEntry::kFlagComplete | CacheEntry::kFlagTransferFinished |
                          CacheEntry::kFlagResponseCompared | CacheEntry::kFlagNoHeader);
        // A new body starts the file anew; a confirmed revalidation clears this.
        entry->SetFlags(CacheEntry::kFlagHeaderToWrite);
        entry->SetProgress(0, 0, false);
        if (stream) entry->SetKind(CacheEntry::kKindStream);
        // A named request that is not for a pack gets the file callback; a pack, or a request
        // known by its address alone, gets the pack callback. The entry and this manager travel
        // along as user pointers.
        const HTTPConnectionManager::BlockCallback process =
            (!name.IsEmpty() && entry->GetKind() != CacheEntry::kKindPack) ? &CacheProcessFileBlock
                                                                             : &CacheProcessPackFileBlock;
        if (!http) {
            EngineCore::Log::WarningF(EngineCore::Log::kLoading, "%s: no HTTP connection manager", address.GetBuffer());
            // Marked as finished, so that nobody waits for a transfer that never started; the
            // kFailed counts tell this apart from success.
            entry->SetFlags(CacheEntry::kFlagComplete | CacheEntry::kFlagTransferFinished);
            entry->SetProgress(CacheEntry::kFailed, CacheEntry::kFailed, true);
            return;
        }
        if (!postData.IsEmpty()) {
            http->ClearPostBuffer();
            http->AddPostValue(postData);
            http->SendPostForBlocks(address, cookie, process, entry, this);
        } else {
            http->SendGetForBlocks(address, cookie, process, entry, this);
        }
        // The HTTP manager now holds the entry's pointer, so the entry must not be deleted until
        // EndInFlight has taken this request off the list.
        MarkInFlight(entry);
        return;
    }
    // A local file, used in place.
    String path = address.BeginsBy("file://") ? After(address, 7) : address;
    // The path is tried as given, then under the kernel's work path, then under the work
    // directory; the first that exists is used.
    if (!FileUtils::FileExists(path)) {
        String candidate;
        if (pKernel && !pKernel->GetWorkPath().IsEmpty()) {
            candidate = pKernel->GetWorkPath() + "/" + path;
            if (FileUtils::FileExists(candidate)) path = candidate;
        }
        if (!FileUtils::FileExists(path)) {
            candidate = SystemInfo::GetWorkDirectory() + "/" + path;
            if (FileUtils::FileExists(candidate)) path = candidate;
        }
    }
    entry->SetHeaderSize(0);
    // Besides telling that the body starts at byte 0, this flag keeps RemoveCacheFile from
    // deleting a file that was merely used in place.
    entry->SetFlags(CacheEntry::kFlagNoHeader);
    if (FileUtils::FileExists(path)) {
        entry->SetLocalPath(path);
        entry->SetFlags(CacheEntry::kFlagComplete | CacheEntry::kFlagTransferFinished);
        entry->ClearFlags(CacheEntry::kFlagHeaderToWrite);
        entry->SetProgress(1, 1, true);
        // A temporary entry is read from its buffers, so the file is loaded into the last one, and
        // the 1 of 1 set above is replaced by the byte count.
        if (entry->GetKind() == CacheEntry::kKindTemporary) {
            Buffer* last = nullptr;
            entry->Lock();
            auto& buffers = entry->GetDataBuffers();
            if (!buffers.GetCount()) {
                Buffer* fresh = TVX_NEW(Buffer, EngineCore::kMemTagDefault);
                // The array owns a buffer only once Add succeeds; otherwise it would leak.
                if (fresh && buffers.Add(fresh) == EngineCore::Array<Buffer*>::kInvalidIndex) TVX_DELETE(fresh);
            }
            if (buffers.GetCount()) last = buffers[buffers.GetCount() - 1];
            if (last) {
                last->SetDataSize(0);
                if (!last->LoadFromFile(path.GetBuffer(), 0, 0))
                    EngineCore::Log::WarningF(EngineCore::Log::kLoading, "%s: cannot be read", path.GetBuffer());
            }
            entry->Unlock();
            uint32_t size = last ? last->GetSize() : 0;
            entry->SetProgress(size, size, true);
        }
        if (!entry->HasFlag(CacheEntry::kFlagLoaded)) entry->LoadFile();
    } else {
        entry->ClearFlags(CacheEntry::kFlagComplete | CacheEntry::kFlagTransferFinished |
                          CacheEntry::kFlagHeaderToWrite);
        entry->SetProgress(CacheEntry::kNotStarted, 0, false);
    }
}

bool CacheManager::CreateCacheFile(const String& key, const Buffer& data) {
    AccessGuard guard(*this);
    return CreateLocked(key, data);
}

// Stores `data` as a finished file under `key`, replacing the content of an entry that already
// exists. Expects the access lock to be held. Temporary entries keep the bare bytes in memory;
// others get the four-byte engine magic in front and go to disk.
bool CacheManager::CreateLocked(const String& key, const Buffer& data) {
    if (!pGameEntry) return false;
    CacheFileEntry* entry = pGameEntry->GetCacheFile(key);
    const bool known = entry != nullptr;
    if (!entry) entry = TVX_NEW(CacheFileEntry, EngineCore::kMemTagDefault);
    if (!entry) return false;
    entry->SetKey(key);
    entry->SetKind(KindOfKey(key, entry->GetKind()));
    String local = GetCacheFileLocalPath(key);
    FileUtils::ConvertToValidFileName(local);
    entry->SetLocalPath(local);
    entry->ClearFlags(CacheEntry::kFlagHeaderToWrite | CacheEntry::kFlagNoHeader | CacheEntry::kFlagRemoved |
                      CacheEntry::kFlagWriteFailed);
    entry->SetFlags(CacheEntry::kFlagComplete | CacheEntry::kFlagTransferFinished);
    bool ok = true;
    entry->Lock();
    auto& buffers = entry->GetDataBuffers();
    if (!buffers.GetCount() || !buffers[buffers.GetCount() - 1]) {
        Buffer* fresh = TVX_NEW(Buffer, EngineCore::kMemTagDefault);
        if (fresh && buffers.Add(fresh) == EngineCore::Array<Buffer*>::kInvalidIndex) TVX_DELETE(fresh);
    }
    Buffer* last = buffers.GetCount() ? buffers[buffers.GetCount() - 1] : nullptr;
    if (!last) {
        ok = false;
    } else if (entry->GetKind() == CacheEntry::kKindTemporary) {
        last->SetDataSize(0);
        ok = last->AddData(data.GetSize(), data.GetData());
    } else {
        last->SetDataSize(0);
        // Ten bytes of data make a file of 14, whose body starts at 4, the header size set below.
        ok = last->Reserve(data.GetSize() + 4) && last->AddData(4, "QEC2") &&
             last->AddData(data.GetSize(), data.GetData());
    }
    entry->Unlock();
    if (ok && entry->GetKind() != CacheEntry::kKindTemporary) {
        EnsureFolder();
        entry->SetHeaderSize(4);
        ok = last->DumpToFile(local.GetBuffer());
        if (!ok) EngineCore::Log::WarningF(EngineCore::Log::kLoading, "%s failed to write to cache", local.GetBuffer());
        if (ok) {
            // Only after the disk write succeeded is the old copy dropped and the new one, magic
            // included, pushed, so the file manager is not given content that the disk lacks.
            if (FileManager* files = Files()) {
                files->InvalidateEntry(local);
                files->PushEntry(local, last->GetSize(), last->GetData());
            }
        }
    }
    if (!ok) {
        entry->SetProgress(CacheEntry::kNotStarted, 0, false);
        entry->ClearFlags(CacheEntry::kFlagComplete);
        // A new entry is not filed yet, so nobody else would free it. A known one stays in the
        // table, marked as not started.
        if (!known) TVX_DELETE(entry);
        return false;
    }
    // Counts the caller's bytes, without the four of the magic.
    entry->SetProgress(data.GetSize(), data.GetSize(), true);
    if (!known) {
        const bool filed = pGameEntry->AddCacheFile(key, entry);
        if (!filed) {
            TVX_DELETE(entry);
            return false;
        }
    }
    return true;
}

bool CacheManager::SendCacheFile(const String& key, const String& destination) {
    AccessGuard guard(*this);
    return SendLocked(key, destination);
}

bool CacheManager::SendLocked(const String& key, const String& destination) {
    if (!pGameEntry) return false;
    CacheFileEntry* entry = FindEntry(key);
    if (!entry || !entry->HasFlag(CacheEntry::kFlagComplete) || entry->HasFlag(CacheEntry::kFlagRemoved) ||
        entry->GetReceived() == CacheEntry::kFailed)
        return false;
    HTTPConnectionManager* http = pNetwork ? pNetwork->GetHTTPConnectionManager() : nullptr;
    const bool toFile = destination.BeginsBy("file://");
    if (entry->GetKind() == CacheEntry::kKindTemporary) {
        Buffer body;
        entry->Lock();
        auto& buffers = entry->GetDataBuffers();
        if (buffers.GetCount() && buffers[0]) body = *buffers[0];
        entry->Unlock();
        if (toFile) {
            const String path = After(destination, 7);
            if (!body.DumpToFile(path.GetBuffer())) {
                EngineCore::Log::WarningF(EngineCore::Log::kLoading, "%s: cannot be written", path.GetBuffer());
                return false;
            }
            entry->SetSendTotal(body.GetSize());
            entry->SetSendProgress(body.GetSize(), true);
            entry->SetFlags(CacheEntry::kFlagUploadFinished);
            return true;
        }
        if (!http) return false;
        entry->SetSendTotal(body.GetSize());
        // Reset before the request goes out, so that what its callback reports is not overwritten.
        entry->SetSendProgress(0, false);
        entry->ClearFlags(CacheEntry::kFlagUploadFinished);
        http->ClearPostBuffer();
        http->AddPostValue("QVContent", body, body.GetSize());
        http->SendPostMessage(destination, "", &CacheSendProcessFile, entry, this);
        MarkInFlight(entry);
        return true;
    }
    Buffer body;
    const uint32_t headerSize = entry->GetHeaderSize();
    FileManager* files = Files();
    // The file manager's copy is tried first, starting after the header. An empty result counts as
    // a miss, and the file itself is read instead.
    bool have = files && files->OpenFileInPrecache(entry->GetLocalPath(), body, headerSize, 0) && body.GetSize();
    if (!have) {
        body.Empty();
        if (!body.LoadFromFile(entry->GetLocalPath().GetBuffer(), headerSize, 0)) {
            uint32_t size = 0;
            // An empty body is an empty upload, not a failure.
            if (!FileUtils::GetFileSize(entry->GetLocalPath(), size) || size > headerSize) {
                EngineCore::Log::WarningF(EngineCore::Log::kLoading, "%s: cannot be read", entry->GetLocalPath().GetBuffer());
                return false;
            }
        }
    }
    if (toFile) {
        // Only files the engine wrote are copied out: their header is 4 bytes, while a downloaded
        // file's is at least 15 and a file used in place has 0.
        if (headerSize != 4) return false;
        const String path = After(destination, 7);
        if (!body.DumpToFile(path.GetBuffer())) {
            EngineCore::Log::WarningF(EngineCore::Log::kLoading, "%s: cannot be written", path.GetBuffer());
            return false;
        }
        entry->SetSendTotal(body.GetSize());
        entry->SetSendProgress(body.GetSize(), true);
        entry->SetFlags(CacheEntry::kFlagUploadFinished);
        return true;
    }
    if (!http) return false;
    String uploadName = key;
    const int32_t slash = key.FindLast("/");
    // The upload is named by the key's last part: in "a/b/c.png" the last slash is at 3, so the
    // text from 4 on, "c.png", is used. A key without a slash is used whole.
    if (slash >= 0) uploadName = After(key, uint32_t(slash) + 1);
    entry->SetSendTotal(body.GetSize());
    entry->SetSendProgress(0, false);
    entry->ClearFlags(CacheEntry::kFlagUploadFinished);
    http->SendBuffer(destination, "", body, uploadName, &CacheSendProcessFile, entry, this);
    MarkInFlight(entry);
    return true;
}

bool CacheManager::RemoveCacheFile(const String& key) {
    if (!pGameEntry) return false;
    uint32_t index = 0;
    if (!pGameEntry->GetFileTable().SearchIndex(key, index)) return false;
    CacheFileEntry* entry = pGameEntry->GetCacheFileAt(index);
    if (!entry) return false;
    // The file is deleted from disk only if it is the cache's own: not temporary, not used in
    // place, and really located under the root cache folder. Otherwise just the entry goes.
    if (entry->GetKind() != CacheEntry::kKindTemporary && !entry->HasFlag(CacheEntry::kFlagNoHeader) &&
        !entry->GetLocalPath().IsEmpty() && IsInsideCacheFolder(entry->GetLocalPath())) {
        DeleteCachedFile(entry->GetLocalPath());
    }
    oAccess.Lock();
    // A running request still points at the entry, so it is moved to aRetired instead of being
    // deleted, and EndInFlight frees it later.
    if (IsInFlight(entry)) {
        entry->SetFlags(CacheEntry::kFlagRemoved);
        aRetired.push_back(pGameEntry->DetachCacheFileAt(index));
    } else {
        pGameEntry->RemoveCacheFileAt(index);
    }
    oAccess.Unlock();
    return true;
}

void CacheManager::MarkInFlight(CacheEntry* entry) {
    aInFlight.push_back(entry);  // once per request: an entry may be asked for again
}

bool CacheManager::IsInFlight(const CacheEntry* entry) const {
    return std::find(aInFlight.begin(), aInFlight.end(), entry) != aInFlight.end();
}

void CacheManager::EndInFlight(CacheEntry* entry, int result) {
    // Only 0 and -2 end a request; on other results the entry stays listed.
    if (result != 0 && result != -2) return;
    auto request = std::find(aInFlight.begin(), aInFlight.end(), entry);
    if (request == aInFlight.end()) return;
    // Takes off one occurrence. An entry requested twice is listed twice, so the first end leaves
    // it alive and the second frees it if it was retired. The caller must not use a retired entry
    // after this.
    aInFlight.erase(request);
    if (IsInFlight(entry)) return;
    auto retired = std::find(aRetired.begin(), aRetired.end(), entry);
    if (retired != aRetired.end()) {
        aRetired.erase(retired);
        TVX_DELETE(static_cast<CacheFileEntry*>(entry));
    }
}

// Moves entries with running requests out of a table that is about to be deleted. The caller holds
// the access lock.
void CacheManager::RetireInFlight(CacheGameEntry* table) {
    if (!table) return;
    // Runs from the end, because detaching an entry shifts those after it but not the ones still
    // to be visited.
    for (uint32_t i = table->GetCacheFileCount(); i > 0; --i) {
        CacheFileEntry* entry = table->GetCacheFileAt(i - 1);
        if (!IsInFlight(entry)) continue;
        entry->SetFlags(CacheEntry::kFlagRemoved);
        aRetired.push_back(table->DetachCacheFileAt(i - 1));
    }
}

float CacheManager::GetCacheFileProgress(const String& key) {
    if (!pGameEntry) return -1.0f;
    CacheFileEntry* entry = FindEntry(key);
    // Asking for progress files an entry for an unknown key, so a file already on disk can report
    // as complete without having been requested. -1 means that no entry could be had.
    if (!entry) entry = AddNewFileEntry(key);
    if (!entry) return -1.0f;
    AccessGuard guard(*this);
    return entry->GetProgressRatio();
}

// Unlike GetCacheFileProgress, this adds nothing: an unknown key gives -1.
float CacheManager::GetSendCacheFileProgress(const String& key) const {
    AccessGuard guard(*this);
    const CacheFileEntry* entry = FindEntry(key);
    return entry ? entry->GetSendProgressRatio() : -1.0f;
}

// Tells whether a path lies in the kernel's work path or in the .cache or .saves folder of the
// work directory. Control characters and backslashes are refused outright. An empty work path
// matches nothing, because IsUnder rejects an empty folder.
bool CacheManager::IsInsideConfinedFolders(const String& path) const {
    std::string text = path.GetBuffer();
    if (text.empty()) return false;
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7F || c == '\\') return false;
    const std::string workDir = SystemInfo::GetWorkDirectory().GetBuffer();
    const std::string workPath = pKernel ? pKernel->GetWorkPath().GetBuffer() : "";
    if (text[0] != '/' && !FileUtils::FileExists(path)) {
        // Relative: where SendFileRequest finds it (work path, then work directory).
        if (!workPath.empty() && FileUtils::FileExists(String((workPath + "/" + text).c_str())))
            text = workPath + "/" + text;
        else
            text = workDir + "/" + text;
    }
    // Compared only after links and ".." are resolved, so "/w/.cache/../a" is judged as "/w/a". A
    // file not yet made is judged by its folder, and if that does not exist either, the answer is
    // false.
    const std::string resolved = Resolve(text);
    return IsUnder(resolved, workPath) || IsUnder(resolved, workDir + ".cache") ||
           IsUnder(resolved, workDir + ".saves");
}

bool CacheManager::IsInsideCacheFolder(const String& path) const {
    // Tests against the root rather than sCachePath, so a file in another game's folder counts as
    // inside too.
    return IsUnder(Resolve(path.GetBuffer()), std::string(GetRootCachePath().GetBuffer()));
}

}  // namespace ClientCore
}  // namespace Tarvex
