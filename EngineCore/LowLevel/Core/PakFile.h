// PakFile: the pack archive (".qvk", and ".qve" for the second kind): reader and
// builder.
//
// Layout (little-endian, S = the pack's start offset in its file):
//   header, 25 bytes at S: version (1 byte), label length 8 (4), label (8),
//     key word (4), entry count (4), data start from S (4);
//   entry table from S+25 to S+data start, XORed with the four key-word bytes:
//     per entry a name length n (4), the name (n), data offset from the data
//     start (4), stored size (4), uncompressed size (4), CRC-32 of the stored
//     bytes in plain form (4), flags (2: 1 merged, 2 stored uncompressed);
//   entry data: zlib streams (UCL in versions 1 and 2) or stored bytes.
// The key word is the CRC-32 of the plain table (plus kSecondKindConstant for
// the second kind; checked from version 2 on). Whole entries are scrambled from
// phase 0 (versions 1 to 3: from the phase of their place after the table);
// stored entries only in their first 4096 bytes.
//
// Promises, since packs are downloaded:
//  - a pack whose header, table or any entry does not fit its file is refused
//    whole, with a log line: every entry satisfies base + offset + stored size
//    <= file size in 64-bit arithmetic; counts, name lengths and sizes are
//    checked before anything is allocated for them (a record must leave the
//    table room for the fixed bytes of every record declared after it, which
//    bounds the names block); uncompressed sizes are
//    capped (kMaxUncompressedSize, and the deflate ratio bound for zlib);
//  - lookups go by the CRC-32 of the name and then compare the stored name, so
//    two names with the same CRC never return each other's file; a name that
//    stands twice in a table is served from its first record;
//  - reads stay inside their entry, check the entry's CRC and its declared size
//    (what a compressed entry inflates to, a stored entry's two sizes; a zlib
//    stream's header and its trailer's Adler-32 too) and
//    never write past the output they reserved; a damaged entry fails that
//    read alone.
// Entry names are only compared, never used as paths here; a caller that turns
// one into a path checks it (FileUtils::IsSafeRelativePath).
//
// Threads: the table does not change after LoadPakFile, so OpenFile, StaticOpenFile
// and GetCRCFile run on any thread without a lock. The file is mapped read-only
// when the system allows it; reads copy from the map under a guard that turns a
// fault (the file cut short under us) into a positional read (pread), which
// then reports the damage. Without a map every read is positional, so no file
// position is shared between threads; each reading thread keeps its own
// inflater and read-ahead windows (made on its first read, freed when it ends).
// LoadPakFile, Close and the builder run while the pack is not registered with
// the file manager.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/ProgressData.h"
#include "EngineCore/LowLevel/Core/String.h"

namespace Tarvex {
namespace EngineCore {

class FileManager;

class PakFile : public ProgressData {
public:
    enum EntryFlag : uint16_t {
        kFlagMerged = 1,      // shares the stored bytes of an earlier entry
        kFlagStored = 2,      // stored uncompressed, meant to be streamed
        kFlagChecksumIsContent = 4,  // set by the reader: the CRC identifies the content
    };

    // An entry's name: GetCharCount() bytes (zero bytes too) then a zero. The
    // bytes belong to the pack (a loaded table keeps its names in one block,
    // the builder in its list) and stay put until it closes, loads again or
    // lists another file; ToString makes a copy that outlives them.
#pragma pack(push, 4)  // 12 bytes: an entry holds it and 18 more in 32
    class EntryName {
    public:
        const char* GetBuffer() const { return pText; }
        uint32_t GetCharCount() const { return iLength; }
        bool IsEmpty() const { return iLength == 0; }
        String ToString() const {
            String copy;
            copy.SetData(iLength, pText);
            return copy;
        }
        // Byte for byte.
        bool operator==(const String& other) const {
            return other.GetCharCount() == iLength && std::memcmp(other.GetBuffer(), pText, iLength) == 0;
        }
        bool operator==(const char* other) const {
            return other && std::strlen(other) == iLength && std::memcmp(other, pText, iLength) == 0;
        }
        bool operator!=(const String& other) const { return !(*this == other); }
        bool operator!=(const char* other) const { return !(*this == other); }

    private:
        friend class PakFile;
        const char* pText = "";
        uint32_t iLength = 0;
    };
#pragma pack(pop)

    // 32 bytes: a million entries stay in a block the C heap reuses.
    struct PakFileEntry {
        EntryName sName;
        uint32_t iDataOffset = 0;
        uint32_t iStoredSize = 0;
        uint32_t iUncompressedSize = 0;
        uint32_t iChecksum = 0;  // CRC-32 of the stored bytes in plain form
        uint16_t iFlags = 0;
    };

    static constexpr uint32_t iHeaderSize = 25;
    static constexpr uint32_t kLabelSize = 8;
    static constexpr uint8_t kBuildVersion = 5;
    // Bytes of an entry record besides its name.
    static constexpr uint32_t kEntryFixedSize = 22;
    // Added to the table checksum in the key word of a second-kind pack.
    static constexpr uint32_t kSecondKindConstant = 0x5A17C3E9u;
    // Scrambled bytes at the start of a stored entry.
    static constexpr uint32_t kScrambledPrefix = 4096;
    // Largest uncompressed size a compressed entry may declare.
    static constexpr uint32_t kMaxUncompressedSize = 0x20000000u;
    // The file manager's streaming piece, which StaticOpenFile's scratch must hold.
    static constexpr uint32_t kStaticReadSize = 0x480000u;

    PakFile();
    // Close, then the members go.
    ~PakFile() override;

    // ---- Reader ----

    // Opens the pack at `path` whose header is at `startOffset`, reads and checks
    // its header and table. `secondKind` says which key word to expect. With a
    // non-null `foundName` holding a prefix, the first entry (file order) whose
    // name ends with `suffix` replaces it, cut by the prefix's length in front and
    // the suffix plus one separator behind ("Games/" + "gam": Games/Demo.gam gives
    // Demo). False, with a log line, for any damage; the caller then deletes it.
    bool LoadPakFile(const String& path, bool secondKind, String* foundName = nullptr,
                     const String& suffix = String(), uint32_t startOffset = 0);
    // The same checks on a file opened for the check alone; nothing is kept.
    static bool IsValid(const String& path, bool secondKind, uint32_t startOffset);

    // Reads an entry into `output`: with start and length 0 the whole decoded
    // file (replacing the content); otherwise, from version 5 on, a range of the
    // file's bytes: start 0 replaces the content with the first `length` bytes,
    // a start above 4096 appends up to `length` bytes from there (never past the
    // entry's end; a start at or past it fails); other starts fail. Below version
    // 5 a first part gives the whole file and a continuation fails. The name is
    // taken relative to the work path and, on a miss, retried with "\" turned into
    // "/" and a trailing "/" dropped; on success it is rewritten to the entry's
    // name. `uncompressedSize` (may be null) receives the file's size.
    bool OpenFile(String& name, Buffer* output, uint32_t* uncompressedSize, uint32_t start,
                  uint32_t length);
    // Whole-entry read for the file manager's worker: the raw bytes go through
    // `scratch` (capacity at least kStaticReadSize), the file into `output`'s
    // present capacity; entries of kStaticReadSize - 1 bytes or more are refused.
    // No retry with a normalised name.
    bool StaticOpenFile(const String& name, Buffer* output, Buffer& scratch);
    // Reads the whole file of entry `index` (file order) into `output`.
    bool OpenEntry(uint32_t index, Buffer* output) const;
    // The CRC-32 recorded for the named entry when it identifies the content, else 0.
    uint32_t GetCRCFile(const String& name) const;
    // The pack's key word equals `crc`.
    bool CompareCRC(uint32_t crc) const { return crc == iKey; }
    // Turns every "\" into "/", then drops one trailing "/".
    static void ConvertToValidFileName(String& name);

    void SetUsePakSystem(bool use) { bUsePakSystem.store(use, std::memory_order_release); }
    bool IsUsingPakSystem() const { return bUsePakSystem.load(std::memory_order_acquire); }
    // Unregisters from the file manager, forgets the table and closes the file.
    void Close();

    uint8_t GetVersion() const { return iVersion; }
    uint32_t GetKey() const { return iKey; }
    uint32_t GetStartOffset() const { return iStartOffset; }
    uint64_t GetDataBase() const { return iDataBase; }
    uint64_t GetFileSize() const { return iFileSize; }
    const String& GetLabel() const { return sLabel; }
    uint32_t GetEntryCount() const { return aEntries.GetCount(); }
    // Entries in file order.
    const PakFileEntry& GetEntryAt(uint32_t index) const { return aEntries[index]; }
    const String& GetFileName() const { return sFileName; }
    void SetFileName(const String& name);
    // A named pack serves only paths under "name/" (see FileManager).
    const String& GetPackName() const { return sPackName; }
    void SetPackName(const String& name) { sPackName = name; }

    // ---- Builder ----

    // Lists a file; its entry name is the path relative to the work path, which
    // must be a safe relative path. Listing a name twice keeps the first call.
    bool AddFile(const String& path, bool stored);
    // Writes the listed files as a keyed version-5 pack named after the file
    // name (plus "-" and the label when there is one, then ".qvk" or ".qve") in
    // `outputFolder`, or in the work path when it is empty.
    bool BuildPakFile(const String& label, const String& outputFolder, bool secondKind);
    // The same, written to exactly `outputPath`.
    bool BuildPakFileTo(const String& outputPath, const String& label, bool secondKind);
    uint32_t GetEntryTotal() const { return iEntryTotal; }
    uint64_t GetBytesWritten() const { return iBytesWritten; }

private:
    friend class FileManager;  // records the registration that Close undoes

    struct KeyIndex {
        uint32_t radix;  // CRC-32 of the entry's name (in the checksums' order, its checksum)
        uint32_t entry;  // index in aEntries
    };
    // The lists a load makes the index from (PakFile_Index.cpp): the keys of
    // the names of entries [0, taken) in file order, with their checksums'
    // keys beside them (all but those of entries that repeat the entry before
    // them), and the scratch both sorts use. Reserved for the whole table
    // before the walk, so that taking keys never allocates.
    struct IndexKeys {
        Array<KeyIndex> byName;
        Array<KeyIndex> byChecksum;
        Array<KeyIndex> scratch;
        uint32_t taken = 0;
        // False when memory was short for byChecksum: no checksum is then
        // told apart from another.
        bool bChecksums = false;

        // Room for `count` keys in each list; false when memory is short for
        // the names' keys or the scratch.
        bool Reserve(uint32_t count);
        // Forgets every key taken (the room stays).
        void Reset();
        // Takes the keys of entries [taken, end).
        void TakeUpTo(const PakFileEntry* entries, uint32_t end);
        void TakeNames(const PakFileEntry* entries, uint32_t first, uint32_t end);
        void TakeChecksums(const PakFileEntry* entries, uint32_t first, uint32_t end);
    };
    struct Header;
    class TableStream;
    struct TableWalk;

    // XORs `count` bytes with the key word's four bytes, key byte (phase + i) mod 4
    // for byte i.
    static void Scramble(uint8_t* data, uint32_t count, uint32_t key, uint32_t phase);
    // Reads and checks the header of the pack in `file` and opens `table` on
    // its table. `path` names the pack in log lines (escaped, PrintableText).
    static bool ReadHeader(int file, const char* path, bool secondKind, uint32_t startOffset,
                           Header& header, TableStream& table);
    // Reads the whole table through `table`, a piece at a time, and checks its
    // checksum (from version 2 on). False, logged, when it fails.
    static bool CheckTable(const Header& header, TableStream& table, const char* path, bool secondKind);
    // The plain table's CRC-32 `plainCrc` matches the key word (or needs not).
    static bool TableSumMatches(const Header& header, uint32_t plainCrc, bool secondKind);
    static void ReportSumMismatch(const char* path, bool secondKind);
    // Walks the table's records, checking each against the file; `visit` gets
    // each entry with its name (valid until it returns). False at the first
    // damaged record, logged unless `quiet`.
    template <typename Visit>
    static bool ParseTable(const Header& header, TableStream& table, const char* path, bool quiet, Visit visit);
    // Record `i` of the table, at `pos`: its name's length `n` checked against
    // the table (room for its fixed bytes and those of the records after it),
    // its bytes in `record` until the next read of the table.
    static bool ReadRecord(const Header& header, TableStream& table, const char* path, bool quiet, uint32_t i,
                           uint32_t pos, const uint8_t*& record, uint32_t& n);
    // The fields after record `i`'s name into `entry`, checked against the file.
    static bool ReadRecordFields(const Header& header, const char* path, bool quiet, uint32_t i,
                                 const uint8_t* fields, PakFileEntry& entry);

    PakFile(const PakFile&) = delete;
    PakFile& operator=(const PakFile&) = delete;

    void Reset();
    // The name as the table knows it: the work path dropped from its front.
    static const char* RelativeName(const String& name, uint32_t& length);
    // The entry of that name, or null.
    const PakFileEntry* FindEntry(const char* name, uint32_t length) const;
    // FindEntry, retried with the name as ConvertToValidFileName makes it.
    const PakFileEntry* FindEntryNormalised(const String& name) const;

    // ---- Loading a table, a step a function (the walk's state in TableWalk)
    // Reads the records into the entries, the names block and the index keys,
    // checking the table's checksum on the way or, should that walk stop, the
    // careful way first. False, logged, for a refused table.
    bool TakeTable(TableWalk& walk, bool secondKind);
    // Room for the whole table in the entries, the names block and the keys.
    bool ReserveTable(TableWalk& walk);
    // One walk through the records, from the first.
    bool WalkRecords(TableWalk& walk);
    // Takes one record checked by ParseTable, its name `n` bytes at `name`.
    bool TakeRecord(TableWalk& walk, const char* name, uint32_t n, PakFileEntry& entry);
    // Forgets the entries and names of a table that does not count; false.
    bool ForgetTable();

    // ---- The index (PakFile_Index.cpp)
    // Makes aKeys from `keys`, taken for the walked entries.
    bool IndexTable(IndexKeys& keys);
    // Sorts keys.byName by crc, then name, then file order. When names repeat,
    // the later records are dropped and the keys taken again. False when
    // memory is short.
    bool BuildIndex(IndexKeys& keys);
    // Orders a run of keys of one crc by name and file order: a name's later
    // records are marked as repeats (given its first record's index).
    void OrderTie(KeyIndex* tie, uint32_t count, uint32_t& repeated, uint32_t& sharing) const;
    bool DropRepeatedNames(IndexKeys& keys, uint32_t repeated);
    // Clears kFlagChecksumIsContent where a checksum does not tell entries
    // apart; `parsed` entries were walked (more than are left when names repeated).
    void MarkContentChecksums(IndexKeys& keys, uint32_t parsed);
    // In a run of keys of one checksum, clears the standing of every entry
    // from the first at another data offset than the first; how many.
    uint32_t ClearSharedChecksum(const KeyIndex* tie, uint32_t count);

    // Reads `count` stored bytes of `entry` from `from` on into `destination`,
    // the first `scrambled` of them descrambled from key byte `phase` on (in the
    // same pass as the copy when the pack is mapped).
    bool ReadStored(const PakFileEntry& entry, uint32_t from, uint32_t count, uint8_t* destination,
                    uint32_t scrambled, uint32_t phase) const;
    // ReadStored without a map, the bytes as they are in the file at `position`.
    // Small reads go through the calling thread's read-ahead window, so that
    // neighbouring small entries read one after another cost one read in all.
    bool ReadPositional(const PakFileEntry& entry, uint64_t position, uint32_t count,
                        uint8_t* destination) const;
    // Whole decoded zlib entry: read, descrambled, checked and inflated piece by
    // piece in one pass (each piece is checksummed while in cache, the output's
    // Adler-32 as it comes); the output only counts once the whole stored CRC
    // and the stream's trailer matched. Needs the calling thread's read scratch.
    bool InflateEntry(const PakFileEntry& entry, Buffer& output, bool fixedRoom, bool logFailure) const;
    // Whole decoded file of an entry into `output` (content replaced); `raw` holds
    // the stored bytes of a compressed entry and must have room when `fixedRoom`.
    bool DecodeEntry(const PakFileEntry& entry, Buffer& output, Buffer& raw, bool fixedRoom,
                     bool logFailure) const;
    bool ReadRange(const PakFileEntry& entry, Buffer& output, uint32_t start,
                   uint32_t length) const;
    uint32_t WholePhase(const PakFileEntry& entry) const;
    // A stored entry's two sizes are equal (logged when not).
    bool StoredSizesAgree(const PakFileEntry& entry) const;

    // Maps the whole file read-only (after its header was checked); without a
    // map, reads stay positional.
    void MapFile();

    int iFile = -1;
    const uint8_t* pMap = nullptr;  // the file's bytes from offset 0, or null
    uint64_t iMapSize = 0;
    uint64_t iReadIdentity = 0;  // tells this load's bytes apart in per-thread read-ahead
    uint8_t iVersion = kBuildVersion;
    String sLabel;
    uint32_t iKey = 0;
    uint32_t iStartOffset = 0;
    uint64_t iDataBase = 0;
    uint64_t iFileSize = 0;
    std::atomic<bool> bUsePakSystem;
    Array<PakFileEntry> aEntries;
    Array<KeyIndex> aKeys;  // sorted by crc, then entry
    // A loaded table's names, each ended with a zero, one after another in one
    // block: a table of a million names costs no block of its own per name.
    // The table itself is read a piece at a time and not kept.
    Buffer oNames;
    // The blocks of the names the builder listed (entries view them).
    Array<String> aListedNames;
    uint32_t iEntryTotal = 0;
    uint64_t iBytesWritten = 0;
    String sFileName;
    String sShownFileName;  // sFileName as log lines show it (PrintableText)
    String sPackName;
    FileManager* pRegisteredWith = nullptr;
};

template <>
struct IsRelocatable<PakFile::PakFileEntry> : std::true_type {};
static_assert(sizeof(PakFile::PakFileEntry) <= 32, "an entry stays within 32 bytes");

}  // namespace EngineCore
}  // namespace Tarvex
