// CacheManager: the player's download cache. It decides where each cached file
// lives (the root folder "<work directory>.cache/" for packs, "<root><key>0/"
// for the other files of a game), creates and files the entries of the current
// game, requests files through the HTTP connection manager, revalidates cached
// copies with the server, and deletes invalid, outdated or cleared files.
//
// Callbacks: Init installs the kernel's six cache callbacks (scripts) and the
// file layer's open/close callbacks (the engine), each with this manager as its
// user value; the destructor removes all eight before it destroys anything.
// Script requests are confined: "file://" names are refused, and a local
// address or a "file://" upload destination must resolve (links and ".."
// resolved) to a file in the work path or the ".cache"/".saves" folders of the
// user's work directory. The client engine's own calls are not confined.
//
// Threads: everything runs on the main thread except CacheOpenFile and
// CacheCloseFile, which may run on a reader's thread and hold the access lock
// for their whole run. The main thread changes the table, and reads or changes
// a filed entry, only under that lock too (the lock is not recursive: no
// holder calls another taker).
#pragma once

#include <cstdint>
#include <vector>

#include "ClientCore/Cache/CacheGameEntry.h"
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/ThreadMutex.h"

namespace Tarvex {
namespace EngineCore {
class Kernel;
}
namespace ClientCore {

class NetworkManager;
class CacheFileEntry;

class CacheManager {
public:
    using String = EngineCore::String;
    using Buffer = EngineCore::Buffer;
    using DataCallback = int (*)(const char* data, unsigned long size, unsigned long total, bool complete,
                                 const char* head, void* user1, void* user2);

    // Buffer sizes of the data callbacks.
    static constexpr uint32_t kBlockSize = 0x480000;       // one data buffer
    static constexpr uint32_t kWriteThreshold = 0x40000;   // bytes gathered before a write
    static constexpr uint32_t kStreamMinimum = 0x8000;     // free room a streamed read needs

    CacheManager();
    ~CacheManager();

    // Installs the callbacks, selects the root folder and cleans it.
    void Init(NetworkManager* network, EngineCore::Kernel* kernel);
    // Selects a game's folder (the root folder for the empty address).
    void InitGame(const String& packAddress);
    // Stores the game key and starts an empty table.
    void SetGameKey(const String& key);
    void SetCachePath(const String& path);
    const String& GetCachePath() const { return sCachePath; }
    const String& GetGameKey() const { return sGameKey; }
    void SetClearCacheOnQuit(bool clear) { bClearOnQuit = clear; }
    bool GetClearCacheOnQuit() const { return bClearOnQuit; }
    void UseW3CValidation(bool use) { bW3CValidation = use; }
    bool GetW3CValidation() const { return bW3CValidation; }
    void LockCacheAccess(bool lock);
    bool IsTooOld(int32_t dayStamp) const;
    bool IsCacheFileValid(const String& path) const;
    // Deletes the invalid (or, with `all`, every) files of the current folder
    // and their game folders.
    void CleanCache(bool all);
    // As CleanCache, leaving the game folders.
    void CleanCurrentCache(bool all);
    uint32_t GetCurrentCacheSize() const;
    String GetCacheFileLocalPath(const String& key) const;
    uint16_t GetCacheFileHeaderSize(const String& key) const;
    // Progress of a key's download, its entry made from disk when needed.
    float GetCacheFileProgress(const String& key);
    float GetSendCacheFileProgress(const String& key) const;
    // Creates a key's entry from what is on disk and files it; null without a
    // game entry.
    CacheFileEntry* AddNewFileEntry(const String& key);
    // Requests a file: through the cache, or straight to `callback` when one
    // (or user1) is given.
    void SendFileRequest(const String& name, const String& address, const String& cookie,
                         const String& postData, DataCallback callback, void* user1, void* user2, bool stream);
    // Stores engine data under a key ("QEC2" file, or memory for "temp/").
    bool CreateCacheFile(const String& key, const Buffer& data);
    // Uploads a cached file, or copies it to a "file://" destination.
    bool SendCacheFile(const String& key, const String& destination);
    // Deletes the key's cached file (never a local file used in place) and
    // drops its entry.
    bool RemoveCacheFile(const String& key);

    int32_t GetToday() const { return iToday; }
    NetworkManager* GetNetworkManager() const { return pNetwork; }
    EngineCore::Kernel* GetKernel() const { return pKernel; }
    // The current table (tests and the callbacks); use under the access lock
    // from another thread.
    CacheGameEntry* GetGameEntry() const { return pGameEntry; }
    // The root folder: the user's work directory followed by ".cache/".
    static String GetRootCachePath();

    // Looks a name up as the engine uses it (the work path prefix dropped).
    CacheFileEntry* FindEntry(const String& name) const;
    // True when a local path (made absolute, links and ".." resolved) names a
    // file in the work path, or the ".cache" or ".saves" folder.
    bool IsInsideConfinedFolders(const String& path) const;
    // True when a path lies inside the current root cache folder (resolved).
    bool IsInsideCacheFolder(const String& path) const;

    // ---- Callbacks (user value: the manager) ----
    static void CacheAddFile(const String& name, const String& address, const String& postData, bool stream,
                             void* user);
    static bool CacheRemoveFile(const String& name, void* user);
    static float CacheGetFileStatus(const String& name, void* user);
    static float CacheSendFileStatus(const String& name, void* user);
    static bool CacheCreateFile(const String& name, const Buffer& data, void* user);
    static bool CacheSendFile(const String& name, const String& destination, void* user);
    static bool CacheOpenFile(String& name, Buffer* destination, float* progress, uint32_t& streamOffset,
                              uint32_t& totalSize, void* user);
    static bool CacheCloseFile(const String& name, void* user);
    static int CacheProcessFile(const char* data, unsigned long size, unsigned long total, bool complete,
                                const char* head, void* user1, void* user2);
    static int CacheProcessPackFile(const char* data, unsigned long size, unsigned long total, bool complete,
                                    const char* head, void* user1, void* user2);
    // The block forms of the two above (see HTTPRequest::BlockCallback): a file
    // or pack stored on disk takes the received block whole.
    static int CacheProcessFileBlock(const char* data, unsigned long size, unsigned long total, bool complete,
                                     const char* head, void* user1, void* user2, Buffer* block);
    static int CacheProcessPackFileBlock(const char* data, unsigned long size, unsigned long total, bool complete,
                                         const char* head, void* user1, void* user2, Buffer* block);
    static int CacheSendProcessFile(const char* data, unsigned long size, unsigned long total, bool complete,
                                    const char* head, void* user1, void* user2);

private:
    // Holds the access lock for a scope.
    class AccessGuard {
    public:
        explicit AccessGuard(const CacheManager& manager) : oHeld(manager.oAccess) {}

    private:
        EngineCore::Thread::Mutex::Scope oHeld;
    };

    CacheManager(const CacheManager&) = delete;
    CacheManager& operator=(const CacheManager&) = delete;

    void Clean(bool all, bool folders);
    // Requests in flight hold their entry as a user value: such an entry that
    // leaves the table (game switch, removal) is kept, marked removed, until its
    // request ends, so that a late data callback never reaches freed memory.
    void MarkInFlight(CacheEntry* entry);
    // Called by the data callbacks with their result; true while the entry lives.
    void EndInFlight(CacheEntry* entry, int result);
    bool IsInFlight(const CacheEntry* entry) const;
    // Detaches and keeps the in-flight entries of a table about to be destroyed.
    void RetireInFlight(CacheGameEntry* table);
    // The parts of the public operations that run under the access lock.
    void RequestEntry(CacheFileEntry* entry, const String& name, const String& address, const String& cookie,
                      const String& postData, bool stream);
    bool CreateLocked(const String& key, const Buffer& data);
    bool SendLocked(const String& key, const String& destination);
    void EnsureFolder();
    void InstallCallbacks(bool install);
    static int ProcessDownload(const char* data, unsigned long size, unsigned long total, bool complete,
                               const char* head, void* user1, void* user2, bool pack, Buffer* block);
    // An entry's block keeper (user: the manager): the HTTP manager's blocks an
    // entry took go back to its pool.
    static void KeepDownloadBlock(Buffer& block, void* user);

    NetworkManager* pNetwork = nullptr;
    EngineCore::Kernel* pKernel = nullptr;
    CacheGameEntry* pGameEntry = nullptr;
    String sCachePath;
    String sGameKey;
    bool bFolderCreated = false;
    bool bW3CValidation = true;
    bool bClearOnQuit = false;
    bool bInstalled = false;
    mutable EngineCore::Thread::Mutex oAccess;
    int32_t iToday = 0;
    std::vector<CacheEntry*> aInFlight;  // main thread only
    std::vector<CacheEntry*> aRetired;   // owned; all in flight
};

}  // namespace ClientCore
}  // namespace Tarvex
