// CacheGameEntry: the cached files of one game: a table from each requested key
// (an address, or the name a script used) to its CacheFileEntry. Of its base it
// uses only the key, which holds the game key (the game's pack address, or ""
// before a game is chosen).
//
// Keys are compared exactly (byte for byte: letter case and a trailing slash
// make different keys) in the string table's sorted order. The game entry owns
// every entry of its table: an entry is created with TVX_NEW by the cache
// manager, added here, and deleted only when removed from the table (by
// RemoveCacheFileAt) or with the game entry. Files on disk are never touched.
//
// Threads: no lock of its own; the cache manager changes and reads it under its
// access lock.
#pragma once

#include <cstdint>

#include "ClientCore/Cache/CacheEntry.h"
#include "ClientCore/Cache/CacheFileEntry.h"
#include "EngineCore/LowLevel/Core/StringHashTable.h"

namespace Tarvex {
namespace ClientCore {

class CacheGameEntry : public CacheEntry {
public:
    using FileTable = EngineCore::StringHashTable<CacheFileEntry*>;

    CacheGameEntry() = default;
    // Deletes every entry of the table, in table order.
    ~CacheGameEntry();

    // The entry filed under exactly `key`, or null.
    CacheFileEntry* GetCacheFile(const String& key);
    const CacheFileEntry* GetCacheFile(const String& key) const;
    uint32_t GetCacheFileCount() const { return oFiles.GetCount(); }
    // The entry at `index` in table order, or null when the index is not below the count.
    CacheFileEntry* GetCacheFileAt(uint32_t index) const;

    // Files `entry` (non-null) under `key`; false, leaving the caller owning the
    // entry, when the key is present or memory is short.
    bool AddCacheFile(const String& key, CacheFileEntry* entry);
    // Deletes the entry at `index` and drops it from the table; false past the end.
    bool RemoveCacheFileAt(uint32_t index);
    // Drops the entry at `index` from the table and hands it to the caller;
    // null past the end.
    CacheFileEntry* DetachCacheFileAt(uint32_t index);

    // The table itself, for its searches.
    const FileTable& GetFileTable() const { return oFiles; }

private:
    FileTable oFiles;
};

}  // namespace ClientCore
}  // namespace Tarvex
