/*
 * Holds one game's entries as plain pointers in a string table that owns them; an entry leaves
 * either deleted or handed to a caller, who must then free it.
 */
#include "ClientCore/Cache/CacheGameEntry.h"

#include <cassert>

namespace Tarvex {
namespace ClientCore {

CacheGameEntry::~CacheGameEntry() {
    // Dropping the slots frees no entry, since they hold bare pointers, so the entries go first.
    for (uint32_t i = 0; i < oFiles.GetCount(); ++i) TVX_DELETE(oFiles.GetValueAt(i));
    oFiles.RemoveAll(true);
}

CacheFileEntry* CacheGameEntry::GetCacheFile(const String& key) {
    CacheFileEntry** value = oFiles.GetValue(key);
    return value ? *value : nullptr;
}

const CacheFileEntry* CacheGameEntry::GetCacheFile(const String& key) const {
    CacheFileEntry* const* value = oFiles.GetValue(key);
    return value ? *value : nullptr;
}

CacheFileEntry* CacheGameEntry::GetCacheFileAt(uint32_t index) const {
    return index < oFiles.GetCount() ? oFiles.GetValueAt(index) : nullptr;
}

bool CacheGameEntry::AddCacheFile(const String& key, CacheFileEntry* entry) {
    assert(entry && "the table files entries, not empty slots");
    // With asserts compiled out null is still refused, so a null from GetCacheFile means an absent
    // key.
    if (!entry) return false;
    return oFiles.Add(key, entry);
}

bool CacheGameEntry::RemoveCacheFileAt(uint32_t index) {
    if (index >= oFiles.GetCount()) return false;
    // Deleted before RemoveAt, after which the index no longer names this entry.
    TVX_DELETE(oFiles.GetValueAt(index));
    oFiles.RemoveAt(index);
    return true;
}

CacheFileEntry* CacheGameEntry::DetachCacheFileAt(uint32_t index) {
    if (index >= oFiles.GetCount()) return nullptr;
    CacheFileEntry* entry = oFiles.GetValueAt(index);
    oFiles.RemoveAt(index);
    return entry;
}

}  // namespace ClientCore
}  // namespace Tarvex
