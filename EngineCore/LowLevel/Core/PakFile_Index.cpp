// PakFile's index: the keys a load takes of its entries, their sort, and the
// lookups by name.
//
// Invariant, once a load has succeeded: aKeys holds one key per entry, the
// CRC-32 of its name with its index, ordered by crc, then name (bytes, a
// shorter name first), then index; no two entries share a name (the later
// records of a repeated name were dropped); an entry keeps
// kFlagChecksumIsContent only when no entry at another data offset has its
// checksum, and one with the checksum and data offset of the entry before it
// stands as that entry does. A lookup is a binary search by crc and name.
//
// Both orders are one stable radix sort (RadixSort.h) of a key per entry, in
// file order: the names of one crc then stand in file order, and only those
// ties, rare, are sorted by name.
#include <algorithm>
#include <cassert>
#include <cstring>

#include "EngineCore/LowLevel/Core/Crc32.h"
#include "EngineCore/LowLevel/Core/FileServices.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/PakFile.h"
#include "EngineCore/LowLevel/Core/RadixSort.h"

namespace Tarvex {
namespace EngineCore {

namespace {

int CompareName(const char* a, uint32_t aLength, const char* b, uint32_t bLength) {
    const int c = std::memcmp(a, b, std::min(aLength, bLength));
    if (c) return c;
    return aLength < bLength ? -1 : aLength > bLength ? 1 : 0;
}

int CompareName(const PakFile::EntryName& a, const PakFile::EntryName& b) {
    return CompareName(a.GetBuffer(), a.GetCharCount(), b.GetBuffer(), b.GetCharCount());
}

// Entry `i` (not the first) has the checksum and data offset of the entry
// before it in file order: whether its checksum tells its content apart is
// whatever it is for that entry (see MarkContentChecksums).
bool RepeatsPrevious(const PakFile::PakFileEntry* entries, uint32_t i) {
    return i && entries[i].iChecksum == entries[i - 1].iChecksum &&
           entries[i].iDataOffset == entries[i - 1].iDataOffset;
}

// Sorts `list` by radix, stably, through `scratch` (room for as many keys).
template <typename Key>
void SortKeys(Array<Key>& list, Array<Key>& scratch) {
    const uint32_t n = list.GetCount();
    const Key* sorted = RadixSortByRadix(list.GetItems(), scratch.GetItems(), n);
    if (sorted != list.GetItems()) std::memcpy(list.GetItems(), sorted, size_t(n) * sizeof(Key));
}

template <typename Key>
bool GrowTo(Array<Key>& list, uint32_t count) {
    return count <= list.GetCapacity() || list.Grow(count - list.GetCapacity());
}

}  // namespace

// ---------------------------------------------------------------- keys

bool PakFile::IndexKeys::Reserve(uint32_t count) {
    if (!GrowTo(byName, count) || !GrowTo(scratch, count)) return false;
    bChecksums = GrowTo(byChecksum, count);
    return true;
}

void PakFile::IndexKeys::Reset() {
    byName.RemoveAll(false);
    byChecksum.RemoveAll(false);
    taken = 0;
}

void PakFile::IndexKeys::TakeUpTo(const PakFileEntry* entries, uint32_t end) {
    TakeNames(entries, taken, end);
    if (bChecksums) TakeChecksums(entries, taken, end);
    taken = end;
}

void PakFile::IndexKeys::TakeNames(const PakFileEntry* entries, uint32_t first, uint32_t end) {
    assert(byName.GetCount() == first && end <= byName.GetCapacity());
    byName.AddEmpty(end - first, false);  // within the room reserved
    // A loop of its own, where the names' checksums overlap one another.
    KeyIndex* keys = byName.GetItems();
    for (uint32_t i = first; i < end; ++i)
        keys[i] = KeyIndex{Crc32::Compute(entries[i].sName.GetCharCount(), entries[i].sName.GetBuffer()), i};
}

void PakFile::IndexKeys::TakeChecksums(const PakFileEntry* entries, uint32_t first, uint32_t end) {
    for (uint32_t i = first; i < end; ++i)
        if (!RepeatsPrevious(entries, i)) byChecksum.Add(KeyIndex{entries[i].iChecksum, i});
}

// ---------------------------------------------------------------- index

bool PakFile::IndexTable(IndexKeys& keys) {
    const uint32_t parsed = aEntries.GetCount();
    if (parsed == 0) return true;
    keys.TakeUpTo(aEntries.GetItems(), parsed);
    if (!BuildIndex(keys)) return ForgetTable();
    MarkContentChecksums(keys, parsed);
    aKeys = std::move(keys.byName);
    return true;
}

bool PakFile::BuildIndex(IndexKeys& keys) {
    SortKeys(keys.byName, keys.scratch);
    // A repeated name is served from its first record; names that share a key
    // with another name stay apart (lookups compare the names).
    uint32_t repeated = 0;
    uint32_t sharing = 0;
    ForEachRadixTie(keys.byName.GetItems(), keys.byName.GetCount(),
                    [&](KeyIndex* tie, uint32_t count) { OrderTie(tie, count, repeated, sharing); });
    if (sharing)
        Log::WarningF(Log::kLoadSave, "Pack '%s': %u names share their key with another name",
                      sShownFileName.GetBuffer(), sharing);
    if (repeated == 0) return true;
    Log::WarningF(Log::kLoadSave, "Pack '%s': %u entries repeat an earlier name and are ignored",
                  sShownFileName.GetBuffer(), repeated);
    return DropRepeatedNames(keys, repeated) && BuildIndex(keys);
}

void PakFile::OrderTie(KeyIndex* tie, uint32_t count, uint32_t& repeated, uint32_t& sharing) const {
    const PakFileEntry* entries = aEntries.GetItems();
    std::sort(tie, tie + count, [entries](const KeyIndex& a, const KeyIndex& b) {
        const int c = CompareName(entries[a.entry].sName, entries[b.entry].sName);
        return c ? c < 0 : a.entry < b.entry;
    });
    for (uint32_t k = 1; k < count; ++k) {
        if (CompareName(entries[tie[k].entry].sName, entries[tie[k - 1].entry].sName) == 0) {
            ++repeated;
            tie[k].entry = tie[k - 1].entry;  // marks the later record as a repeat
        } else {
            ++sharing;
        }
    }
}

bool PakFile::DropRepeatedNames(IndexKeys& keys, uint32_t repeated) {
    // Keep the first record of each name, in file order, and take the keys again.
    const uint32_t n = aEntries.GetCount();
    Array<uint8_t> keep;
    if (keep.AddEmpty(n, true) == Array<uint8_t>::kInvalidIndex) return false;
    for (const KeyIndex& k : keys.byName) keep[k.entry] = 1;
    Array<PakFileEntry> kept;
    if (!kept.Grow(n - repeated)) return false;
    for (uint32_t i = 0; i < n; ++i)
        if (keep[i] && kept.Add(std::move(aEntries[i])) == Array<PakFileEntry>::kInvalidIndex) return false;
    aEntries = std::move(kept);
    keys.byName.RemoveAll(false);
    keys.TakeNames(aEntries.GetItems(), 0, aEntries.GetCount());
    return true;
}

void PakFile::MarkContentChecksums(IndexKeys& keys, uint32_t parsed) {
    if (!keys.bChecksums) return;
    const uint32_t n = aEntries.GetCount();
    const PakFileEntry* entries = aEntries.GetItems();
    if (n != parsed) {  // repeated names dropped since the walk: the order is taken again
        keys.byChecksum.RemoveAll(false);
        keys.TakeChecksums(entries, 0, n);
    }
    // By checksum, then file order (the order they come in).
    SortKeys(keys.byChecksum, keys.scratch);
    uint32_t cleared = 0;
    ForEachRadixTie(keys.byChecksum.GetItems(), keys.byChecksum.GetCount(),
                    [&](const KeyIndex* tie, uint32_t count) { cleared += ClearSharedChecksum(tie, count); });
    // The entries left out of the order (runs of one checksum at one offset,
    // such as empty or merged files side by side: a table of them is sorted
    // once less) stand as the entry before them. Only a standing lost has to
    // be passed on, which a pack rarely has.
    if (cleared == 0 || keys.byChecksum.GetCount() == n) return;
    for (uint32_t i = 1; i < n; ++i)
        if (RepeatsPrevious(entries, i) && !(entries[i - 1].iFlags & kFlagChecksumIsContent))
            aEntries[i].iFlags = uint16_t(aEntries[i].iFlags & ~kFlagChecksumIsContent);
}

uint32_t PakFile::ClearSharedChecksum(const KeyIndex* tie, uint32_t count) {
    // An entry whose checksum an earlier entry holds at another offset cannot
    // be told apart by its checksum, nor can any entry after it with that checksum.
    const uint32_t firstOffset = aEntries[tie[0].entry].iDataOffset;
    uint32_t cleared = 0;
    bool mixed = false;
    for (uint32_t j = 1; j < count; ++j) {
        PakFileEntry& e = aEntries[tie[j].entry];
        mixed = mixed || e.iDataOffset != firstOffset;
        if (!mixed) continue;
        e.iFlags = uint16_t(e.iFlags & ~kFlagChecksumIsContent);
        ++cleared;
    }
    return cleared;
}

// ---------------------------------------------------------------- lookups

const char* PakFile::RelativeName(const String& name, uint32_t& length) {
    const String& work = FileServices::WorkPath();
    const uint32_t w = work.GetCharCount();
    const uint32_t n = name.GetCharCount();
    const char* text = name.GetBuffer();
    if (w && n >= w && std::memcmp(text, work.GetBuffer(), w) == 0) {
        length = n - w;
        return text + w;
    }
    length = n;
    return text;
}

const PakFile::PakFileEntry* PakFile::FindEntry(const char* name, uint32_t length) const {
    const uint32_t crc = Crc32::Compute(length, name);
    const PakFileEntry* entries = aEntries.GetItems();
    const KeyIndex* at = std::lower_bound(
        aKeys.begin(), aKeys.end(), crc, [&](const KeyIndex& k, uint32_t c) {
            if (k.radix != c) return k.radix < c;
            const EntryName& s = entries[k.entry].sName;
            return CompareName(s.GetBuffer(), s.GetCharCount(), name, length) < 0;
        });
    if (at == aKeys.end() || at->radix != crc) return nullptr;
    const EntryName& s = entries[at->entry].sName;
    return CompareName(s.GetBuffer(), s.GetCharCount(), name, length) == 0 ? &entries[at->entry]
                                                                           : nullptr;
}

const PakFile::PakFileEntry* PakFile::FindEntryNormalised(const String& name) const {
    uint32_t length;
    const char* relative = RelativeName(name, length);
    const PakFileEntry* e = FindEntry(relative, length);
    if (!e && length && (std::memchr(relative, '\\', length) || relative[length - 1] == '/')) {
        String normal;
        normal.AddData(length, relative);
        ConvertToValidFileName(normal);
        e = FindEntry(normal.GetBuffer(), normal.GetCharCount());
    }
    return e;
}

void PakFile::ConvertToValidFileName(String& name) {
    if (name.IsEmpty()) return;
    name.Replace('\\', '/');
    const uint32_t n = name.GetCharCount();
    if (name.GetBuffer()[n - 1] == '/') name = name.Left(n - 1);
}

}  // namespace EngineCore
}  // namespace Tarvex
