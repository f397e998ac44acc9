#include "EngineCore/LowLevel/Core/PakFile.h"

#include <fcntl.h>
#include <setjmp.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <zlib.h>

#include <algorithm>
#include <cassert>
#include <atomic>
#include <cerrno>
#include <cinttypes>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

#include "EngineCore/LowLevel/Core/Adler32.h"
#include "EngineCore/LowLevel/Core/Compressor.h"
#include "EngineCore/LowLevel/Core/Crc32.h"
#include "EngineCore/LowLevel/Core/FileManager.h"
#include "EngineCore/LowLevel/Core/FileServices.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/PrintableText.h"

namespace Tarvex {
namespace EngineCore {

struct PakFile::Header {
    uint8_t version = 0;
    uint32_t key = 0;
    uint32_t count = 0;
    uint32_t dataStart = 0;
    uint32_t startOffset = 0;
    uint64_t fileSize = 0;
    uint64_t base = 0;  // startOffset + dataStart
};


namespace {

// Deflate cannot expand beyond about 1032 to 1; the slack covers tiny streams.
constexpr uint64_t kZlibMaxRatio = 1032;
constexpr uint64_t kZlibRatioSlack = 1024;

inline uint32_t LE32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline uint16_t LE16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

// Reads exactly `count` bytes at `position`; false on an error or an early end.
bool PRead(int file, void* destination, size_t count, uint64_t position) {
    uint8_t* out = static_cast<uint8_t*>(destination);
    while (count) {
        const ssize_t got = pread(file, out, count, off_t(position));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        out += got;
        count -= size_t(got);
        position += uint64_t(got);
    }
    return true;
}

// Each load of a pack gets its own identity for the read-ahead windows below.
std::atomic<uint64_t> gNextReadIdentity{1};

// Bytes read, descrambled, checksummed and inflated at a time: small enough to
// stay in cache between the passes.
constexpr uint32_t kPieceSize = 512 * 1024;
// Entries up to this many stored bytes are read through the read-ahead window.
constexpr uint32_t kSmallRead = 16 * 1024;
constexpr uint32_t kWindowSize = 256 * 1024;
constexpr uint32_t kWindowCount = 2;


// Stored bytes read ahead from a pack.
struct ReadWindow {
    uint64_t identity = 0;  // the pack load they come from; 0: nothing
    uint64_t start = 0;
    uint32_t size = 0;
    uint32_t lastUse = 0;
    uint8_t bytes[kWindowSize];

    bool Holds(uint64_t id, uint64_t position, uint32_t count) const {
        return identity == id && position >= start && position + count <= start + size;
    }
    // The read goes on from where this window ends (a neighbour of its bytes).
    bool Precedes(uint64_t id, uint64_t position) const {
        return identity == id && position >= start && position <= start + size + kSmallRead;
    }
};

// A thread's reusable read state: the inflater of raw deflate data (reset, not
// rebuilt, per entry; the stream's zlib header and trailer are checked here),
// one piece of stored bytes and a few read-ahead windows (one per run of
// neighbouring entries being read). Made on a thread's first read and freed
// when the thread ends.
struct ReadScratch {
    z_stream inflater{};
    bool inflaterReady = false;
    uint32_t uses = 0;
    uint8_t piece[kPieceSize];
    ReadWindow windows[kWindowCount];

    ~ReadScratch() {
        if (inflaterReady) inflateEnd(&inflater);
    }
    // The inflater, ready for a new stream; null when zlib has no memory.
    z_stream* Inflater() {
        if (inflaterReady) return inflateReset(&inflater) == Z_OK ? &inflater : nullptr;
        inflater = z_stream{};
        inflaterReady = inflateInit2(&inflater, -15) == Z_OK;
        return inflaterReady ? &inflater : nullptr;
    }
};

ReadScratch* ThreadScratch() {
    thread_local std::unique_ptr<ReadScratch> scratch;
    if (!scratch) scratch.reset(new (std::nothrow) ReadScratch);
    return scratch.get();
}

// ---- Copies from a mapped pack
// A pack cut short while it is mapped raises SIGBUS when a page past its new
// end is touched. Copies from the map run under a per-thread guard, and the
// handler jumps back out of a guarded copy, which then reports failure (the
// read goes on through pread, which reports the damage). A fault outside a
// guarded copy goes to the handler that was in place before ours.
struct MapGuard {
    volatile sig_atomic_t active = 0;
    sigjmp_buf jump;
};
thread_local MapGuard tMapGuard;
std::mutex gBusHandlerMutex;
struct sigaction gPreviousBusAction;

void OnBusError(int number, siginfo_t* info, void* context) {
    MapGuard& guard = tMapGuard;
    if (guard.active) {
        guard.active = 0;
        siglongjmp(guard.jump, 1);
    }
    const struct sigaction& previous = gPreviousBusAction;
    if ((previous.sa_flags & SA_SIGINFO) && previous.sa_sigaction) {
        previous.sa_sigaction(number, info, context);
        return;
    }
    if (!(previous.sa_flags & SA_SIGINFO) && previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
        previous.sa_handler(number);
        return;
    }
    // What would have happened without us: the default action.
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(SIGBUS, &fallback, nullptr);
    raise(SIGBUS);
}

// Puts the handler in place unless it is there already; false when it could
// not be (maps are then not used).
bool InstallBusHandler() {
    std::lock_guard<std::mutex> lock(gBusHandlerMutex);
    struct sigaction current {};
    if (sigaction(SIGBUS, nullptr, &current) != 0) return false;
    if ((current.sa_flags & SA_SIGINFO) && current.sa_sigaction == OnBusError) return true;
    struct sigaction action {};
    action.sa_sigaction = OnBusError;
    // SA_NODEFER: leaving the handler by a jump that keeps the signal mask
    // (saving it would cost a system call per copy) must not leave SIGBUS blocked.
    action.sa_flags = SA_SIGINFO | SA_NODEFER | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    gPreviousBusAction = current;
    return sigaction(SIGBUS, &action, nullptr) == 0;
}

// The key word's bytes from key byte `phase` on, twice: XORing 8 bytes with it
// descrambles them when the first of them has that phase.
inline uint64_t KeyPattern(uint32_t key, uint32_t phase) {
    phase = (phase & 3) * 8;
    const uint32_t turned = phase ? (key >> phase) | (key << (32 - phase)) : key;
    return uint64_t(turned) | uint64_t(turned) << 32;
}

// Copies `count` bytes, XORing the first `scrambled` of them with `pattern`
// (repeated from the first byte on): descrambling costs nothing past the copy.
// With `destination` == `source` and `scrambled` == `count` it works in place.
inline void CopyDescrambled(uint8_t* destination, const uint8_t* source, size_t count, size_t scrambled,
                            uint64_t pattern) {
    size_t i = 0;
    for (; i + 32 <= scrambled; i += 32) {
        uint64_t v[4];
        std::memcpy(v, source + i, 32);
        for (uint64_t& w : v) w ^= pattern;
        std::memcpy(destination + i, v, 32);
    }
    for (; i < scrambled; ++i) destination[i] = source[i] ^ uint8_t(pattern >> (8 * (i & 7)));
    if (count > i) std::memcpy(destination + i, source + i, count - i);
}

struct CopyJob {
    uint8_t* destination;
    const uint8_t* source;
    size_t count;
    size_t scrambled;
    uint64_t pattern;
};

// CopyDescrambled from mapped bytes; false when a page could not be read.
__attribute__((noinline)) bool GuardedCopy(const CopyJob& job) {
    // The guard is named afresh after the jump point, and the job is read
    // through memory: nothing held in a register across it is used again.
    if (sigsetjmp(tMapGuard.jump, 0) != 0) return false;
    tMapGuard.active = 1;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    CopyDescrambled(job.destination, job.source, job.count, job.scrambled, job.pattern);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    tMapGuard.active = 0;
    return true;
}

// An entry's name as a log line shows it.
template <typename Entry>
std::string ShownEntry(const Entry& entry) {
    return PrintableText::Escape(entry.sName.GetBuffer(), entry.sName.GetCharCount());
}

}  // namespace

// The plain table of a pack, read from its file through a window of a piece
// or so (one record at the least), descrambled as it arrives: a large table
// is never copied whole, and the window stays in cache. While summing, each
// byte a window brings in for the first time goes into a CRC-32 in the same
// pass, so that one walk through the table both checks and parses it (a large
// table read twice came from memory twice).
class PakFile::TableStream {
public:
    static constexpr uint32_t kPiece = 256 * 1024;

    void Open(int file, uint64_t start, uint32_t size, uint32_t key) {
        iFile = file;
        iStart = start;
        iSize = size;
        iKey = key;
        Rewind();
    }
    uint32_t GetSize() const { return iSize; }
    // Back to the table's start, with no window, no sum and no failure.
    void Rewind() {
        iWindowStart = iWindowSize = 0;
        bSumming = bSumBroken = false;
        iSummed = iSum = 0;
        bReadFailed = bNoMemory = false;
    }
    // From now on, sums each byte the windows bring in, in table order.
    void StartSum() {
        assert(iWindowSize == 0);
        bSumming = true;
    }
    // Reads the rest of the table into the sum; `crc` receives the sum of the
    // whole table. False when a byte could not be read, or the windows left
    // a gap (the sum then covers less than the table).
    bool FinishSum(uint32_t& crc) {
        assert(bSumming);
        while (!bSumBroken && iSummed < iSize) {
            const uint32_t from = iSummed;
            if (!Need(from, std::min(kPiece, iSize - from))) return false;
            if (iSummed == from) bSumBroken = true;  // the window was there already
        }
        crc = iSum;
        return !bSumBroken;
    }
    // The table's bytes [offset, offset + count) (within the table), valid until
    // the next call; null when they could not be read (bReadFailed) or memory is
    // short (bNoMemory).
    const uint8_t* Need(uint32_t offset, uint32_t count) {
        assert(uint64_t(offset) + count <= iSize);
        if (offset >= iWindowStart && uint64_t(offset) + count <= uint64_t(iWindowStart) + iWindowSize)
            return oWindow.GetData() + (offset - iWindowStart);
        const uint32_t size = std::max(count, std::min(kPiece, iSize - offset));
        iWindowSize = 0;
        if (!oWindow.Reserve(size)) {
            bNoMemory = true;
            return nullptr;
        }
        if (size && !PRead(iFile, oWindow.GetData(), size, iStart + offset)) {
            bReadFailed = true;
            return nullptr;
        }
        PakFile::Scramble(oWindow.GetData(), size, iKey, offset & 3);
        iWindowStart = offset;
        iWindowSize = size;
        if (bSumming) {
            // Windows move forward and overlap at most by a record: what lies
            // past the bytes summed so far is new.
            if (offset > iSummed) {
                bSumBroken = true;
            } else if (offset + size > iSummed) {
                iSum = Crc32::Update(iSum, oWindow.GetData() + (iSummed - offset), offset + size - iSummed);
                iSummed = offset + size;
            }
        }
        return oWindow.GetData();
    }

    // Logs why Need gave no bytes for the pack at `path`; false, for the caller to return.
    bool ReportUnread(const char* path) const {
        if (bNoMemory)
            Log::ErrorF(Log::kLoadSave, "Not enough memory for the table of pack '%s'", path);
        else
            Log::WarningF(Log::kLoadSave, "Could not read the table of pack '%s'", path);
        return false;
    }

    bool bReadFailed = false;
    bool bNoMemory = false;

private:
    int iFile = -1;
    uint64_t iStart = 0;
    uint32_t iSize = 0;
    uint32_t iKey = 0;
    Buffer oWindow;
    uint32_t iWindowStart = 0;
    uint32_t iWindowSize = 0;
    bool bSumming = false;
    bool bSumBroken = false;
    uint32_t iSummed = 0;  // the sum covers the table's bytes [0, iSummed)
    uint32_t iSum = 0;
};

// ---------------------------------------------------------------- lifecycle

PakFile::PakFile() : bUsePakSystem(false) {}

PakFile::~PakFile() { Close(); }

void PakFile::Reset() {
    if (pMap) munmap(const_cast<uint8_t*>(pMap), size_t(iMapSize));
    pMap = nullptr;
    iMapSize = 0;
    if (iFile >= 0) ::close(iFile);
    iFile = -1;
    iReadIdentity = 0;
    aEntries.RemoveAll(true);
    aKeys.RemoveAll(true);
    oNames.Empty();
    aListedNames.RemoveAll(true);
    iVersion = kBuildVersion;
    iKey = 0;
    iStartOffset = 0;
    iDataBase = 0;
    iFileSize = 0;
}

void PakFile::SetFileName(const String& name) {
    sFileName = name;
    sShownFileName = PrintableText::Escape(name);
}

void PakFile::Close() {
    if (pRegisteredWith) pRegisteredWith->RemovePakFile(this);
    const bool wasOpen = iFile >= 0;
    Reset();
    if (wasOpen) Log::MessageF(Log::kNone, "Closed PAK '%s'", sShownFileName.GetBuffer());
}

// ---------------------------------------------------------------- scrambling

void PakFile::Scramble(uint8_t* data, uint32_t count, uint32_t key, uint32_t phase) {
    CopyDescrambled(data, data, count, count, KeyPattern(key, phase));
}

// ---------------------------------------------------------------- header and table

bool PakFile::ReadHeader(int file, const char* path, bool secondKind, uint32_t startOffset,
                         Header& h, TableStream& table) {
    struct stat st;
    if (fstat(file, &st) != 0 || !S_ISREG(st.st_mode)) {
        Log::WarningF(Log::kLoadSave, "Pack '%s' is not a regular file", path);
        return false;
    }
    h.fileSize = uint64_t(st.st_size);
    h.startOffset = startOffset;
    if (uint64_t(startOffset) + iHeaderSize > h.fileSize) {
        Log::WarningF(Log::kLoadSave, "Pack '%s' is too short for a header at offset %u", path,
                      startOffset);
        return false;
    }
    uint8_t raw[iHeaderSize];
    if (!PRead(file, raw, iHeaderSize, startOffset)) {
        Log::WarningF(Log::kLoadSave, "Could not read the header of pack '%s'", path);
        return false;
    }
    h.version = raw[0];
    const uint32_t labelLength = LE32(raw + 1);
    h.key = LE32(raw + 13);
    h.count = LE32(raw + 17);
    h.dataStart = LE32(raw + 21);
    h.base = uint64_t(startOffset) + h.dataStart;
    if (h.version == 0) {
        Log::WarningF(Log::kLoadSave, "Pack '%s' has no known version", path);
        return false;
    }
    if (labelLength != kLabelSize) {
        Log::WarningF(Log::kLoadSave, "Pack '%s' has a label length of %u, not 8", path, labelLength);
        return false;
    }
    if (h.dataStart < iHeaderSize) {
        Log::WarningF(Log::kLoadSave, "Pack '%s' has a data start of %u, inside its header", path,
                      h.dataStart);
        return false;
    }
    if (h.base > h.fileSize) {
        Log::WarningF(Log::kLoadSave, "Pack '%s' has a data start of %u, past the end of the file",
                      path, h.dataStart);
        return false;
    }
    const uint32_t tableSize = h.dataStart - iHeaderSize;
    if (h.count > tableSize / kEntryFixedSize) {
        Log::WarningF(Log::kLoadSave, "Pack '%s' declares %u entries, more than its table holds",
                      path, h.count);
        return false;
    }
    table.Open(file, uint64_t(startOffset) + iHeaderSize, tableSize, h.key);
    return true;
}

bool PakFile::TableSumMatches(const Header& h, uint32_t plainCrc, bool secondKind) {
    return h.version < 2 || plainCrc + (secondKind ? kSecondKindConstant : 0u) == h.key;
}

bool PakFile::CheckTable(const Header& h, TableStream& table, const char* path, bool secondKind) {
    // Read through once: the table must be there whole (and, from version 2
    // on, match its checksum) before any record counts.
    table.Rewind();
    table.StartSum();
    uint32_t plainCrc = 0;
    if (!table.FinishSum(plainCrc)) return table.ReportUnread(path);
    if (!TableSumMatches(h, plainCrc, secondKind)) {
        ReportSumMismatch(path, secondKind);
        return false;
    }
    return true;
}

void PakFile::ReportSumMismatch(const char* path, bool secondKind) {
    Log::WarningF(Log::kLoadSave, "Pack '%s' fails its table checksum (damaged, or not a %s-kind pack)", path,
                  secondKind ? "second" : "first");
}

template <typename Visit>
bool PakFile::ParseTable(const Header& h, TableStream& table, const char* path, bool quiet, Visit visit) {
    uint32_t pos = 0;
    for (uint32_t i = 0; i < h.count; ++i) {
        const uint8_t* record = nullptr;
        uint32_t n = 0;
        PakFileEntry e;
        if (!ReadRecord(h, table, path, quiet, i, pos, record, n) ||
            !ReadRecordFields(h, path, quiet, i, record + 4 + n, e) ||
            !visit(reinterpret_cast<const char*>(record + 4), n, e))
            return false;
        pos += kEntryFixedSize + n;
    }
    return true;
}

// ReadRecord and ReadRecordFields are inline, called once a record from
// ParseTable: a 20,000-entry table's load takes 9.2M instructions with them
// inlined, 9.6M with calls.
inline bool PakFile::ReadRecord(const Header& h, TableStream& table, const char* path, bool quiet, uint32_t i,
                         uint32_t pos, const uint8_t*& record, uint32_t& n) {
    const uint32_t size = table.GetSize();
    if (size - pos < 4) {
        if (!quiet)
            Log::WarningF(Log::kLoadSave, "Pack '%s': damaged entry table: it ends before entry %u of %u", path,
                          i + 1, h.count);
        return false;
    }
    // Unless the table is being summed in the same pass, it was read whole once
    // already: a read failing now means the file changed under us.
    const uint8_t* word = table.Need(pos, 4);
    if (!word) return quiet ? false : table.ReportUnread(path);
    n = LE32(word);
    if (uint64_t(n) + kEntryFixedSize > size - pos) {
        if (!quiet)
            Log::WarningF(Log::kLoadSave, "Pack '%s': damaged entry table: entry %u runs past the end of the table",
                          path, i + 1);
        return false;
    }
    // Each record still declared after this one takes its fixed bytes at the
    // least. A name that leaves no room for them is damage, and the names
    // block (sized from the count, see ReserveTable) only holds the names of
    // tables that pass this test.
    const uint64_t rest = uint64_t(h.count - i - 1) * kEntryFixedSize;
    if (uint64_t(n) + kEntryFixedSize + rest > size - pos) {
        if (!quiet)
            Log::WarningF(Log::kLoadSave,
                          "Pack '%s': damaged entry table: entry %u leaves no room for the %u after it", path, i + 1,
                          h.count - i - 1);
        return false;
    }
    record = table.Need(pos, kEntryFixedSize + n);
    if (!record) return quiet ? false : table.ReportUnread(path);
    // Names were Strings once, and a String takes such bytes as empty: a name
    // whose first byte is zero fails the load as it always has.
    if (n && record[4] == 0) {
        if (!quiet)
            Log::WarningF(Log::kLoadSave, "Pack '%s': damaged entry table: entry %u has a name that starts with 0",
                          path, i + 1);
        return false;
    }
    return true;
}

inline bool PakFile::ReadRecordFields(const Header& h, const char* path, bool quiet, uint32_t i, const uint8_t* fields,
                               PakFileEntry& e) {
    e.iDataOffset = LE32(fields);
    e.iStoredSize = LE32(fields + 4);
    e.iUncompressedSize = LE32(fields + 8);
    e.iChecksum = LE32(fields + 12);
    e.iFlags = LE16(fields + 16);
    if (h.base + e.iDataOffset + e.iStoredSize > h.fileSize) {
        if (!quiet) Log::WarningF(Log::kLoadSave, "Pack '%s': entry %u lies past the end of the file", path, i + 1);
        return false;
    }
    if (!(e.iFlags & kFlagStored) &&
        (e.iUncompressedSize > kMaxUncompressedSize ||
         (h.version >= 3 && e.iUncompressedSize > e.iStoredSize * kZlibMaxRatio + kZlibRatioSlack))) {
        if (!quiet)
            Log::WarningF(Log::kLoadSave, "Pack '%s': entry %u declares %u bytes from %u stored bytes", path, i + 1,
                          e.iUncompressedSize, e.iStoredSize);
        return false;
    }
    return true;
}

// ---------------------------------------------------------------- loading a table
//
// Invariant of a walk: aEntries holds the records walked so far, in file
// order, each checked against the file by ParseTable and its name in oNames
// (which the walk fills from its start, and which never moves: ReserveTable
// sized it for the whole table); walk.keys holds the keys of the entries
// [0, walk.keys.taken), taken while their records are still in cache. A table
// counts only once it is known whole and its checksum matches: the quick walk,
// which sums the table as it goes, only notes the entry searched for
// (walk.found); the careful walk checks the table before it starts.

// A load's walk through its table: what the load asks, which stays for both
// walks, and what a walk has taken, which Reset clears for the next one.
struct PakFile::TableWalk {
    static constexpr uint32_t kNoEntry = ~0u;
    // The keys are taken this many entries at a time, while their records are
    // in cache (a large table would otherwise be read from memory again).
    static constexpr uint32_t kKeyedTogether = 4096;

    TableWalk(const Header& h, TableStream& t, const char* shownPath, String* name, const String& nameSuffix)
        : header(h), table(t), path(shownPath), foundName(name), suffix(nameSuffix) {}

    const Header& header;
    TableStream& table;
    const char* path;   // the pack as log lines show it
    String* foundName;  // null, or the prefix of the name searched for
    const String& suffix;

    bool quiet = true;  // failures left unlogged, for the careful walk to tell
    bool searching = false;
    uint32_t found = kNoEntry;  // the entry whose name ends with the suffix
    IndexKeys keys;

    void Reset(bool quietWalk) {
        quiet = quietWalk;
        searching = foundName != nullptr;
        found = kNoEntry;
        keys.Reset();
    }
    bool EndsWithSuffix(const char* name, uint32_t n) const {
        const uint32_t s = suffix.GetCharCount();
        return n >= s && std::memcmp(name + n - s, suffix.GetBuffer(), s) == 0;
    }
    // The found name, cut by the prefix's length in front and by the suffix
    // and a separator behind.
    void TakeFoundName(const EntryName& name) const {
        const uint32_t cut = foundName->GetCharCount() + suffix.GetCharCount();
        const uint32_t n = name.GetCharCount();
        const uint32_t prefixLength = foundName->GetCharCount();
        foundName->Empty();
        if (n > cut) foundName->AddData(n - cut - 1, name.GetBuffer() + prefixLength);
        Log::MessageF(Log::kDebug, "Found entry for : %s", PrintableText::Escape(*foundName).GetBuffer());
    }
};

bool PakFile::LoadPakFile(const String& path, bool secondKind, String* foundName,
                          const String& suffix, uint32_t startOffset) {
    Reset();
    if (path.IsEmpty()) {
        Log::Warning(Log::kLoadSave, "Could not open a pack without a name");
        return false;
    }
    SetFileName(path);
    iFile = ::open(path.GetBuffer(), O_RDONLY | O_CLOEXEC);
    const char* p = sShownFileName.GetBuffer();
    if (iFile < 0) {
        Log::WarningF(Log::kLoadSave, "Could not open pack '%s'", p);
        return false;
    }
    iStartOffset = startOffset;
    iReadIdentity = gNextReadIdentity.fetch_add(1, std::memory_order_relaxed);
    Header h;
    TableStream table;
    if (!ReadHeader(iFile, p, secondKind, startOffset, h, table)) return false;
    iVersion = h.version;
    iKey = h.key;
    iDataBase = h.base;
    iFileSize = h.fileSize;
    MapFile();
    TableWalk walk(h, table, p, foundName, suffix);
    return TakeTable(walk, secondKind) && IndexTable(walk.keys);
}

bool PakFile::TakeTable(TableWalk& walk, bool secondKind) {
    // One walk sums the table and takes its records in the same pass. A walk
    // that stops early (a damaged record, a read that failed, memory short)
    // leaves it open whether the table is whole: the table is then walked
    // again the careful way, read whole and checked first, then taken record
    // by record, so that its failure is told as it always was.
    TableStream& table = walk.table;
    walk.Reset(true);
    table.StartSum();
    uint32_t plainCrc = 0;
    if (ReserveTable(walk) && WalkRecords(walk) && table.FinishSum(plainCrc)) {
        if (!TableSumMatches(walk.header, plainCrc, secondKind)) {
            ReportSumMismatch(walk.path, secondKind);
            return ForgetTable();
        }
        if (walk.found != TableWalk::kNoEntry) walk.TakeFoundName(aEntries[walk.found].sName);
        return true;
    }
    // Nothing of a table that fails its checksum counts; the file stays open
    // until Close, as for any damage the header shows.
    if (!CheckTable(walk.header, table, walk.path, secondKind)) return ForgetTable();
    walk.Reset(false);
    if (!ReserveTable(walk)) return false;
    table.Rewind();
    if (WalkRecords(walk)) return true;
    Reset();  // nothing of a refused table is kept
    return false;
}

bool PakFile::ReserveTable(TableWalk& walk) {
    // Sized from the count and the table, both checked against the file's
    // bytes by ReadHeader, and made once for both walks. The entries take one
    // growth for all (an array grows by 1,024 slots at a time past 1,024, which
    // would copy a large table over and over). The names with their
    // terminators take at most the table less 21 bytes of each declared record
    // (ParseTable refuses a table where a name would leave less for the
    // records after it): the block never moves while the entries point into it.
    const uint32_t count = walk.header.count;
    const uint64_t namesRoom = uint64_t(walk.table.GetSize()) - uint64_t(count) * (kEntryFixedSize - 1);
    const bool roomForTable = (count <= aEntries.GetCapacity() || aEntries.Grow(count - aEntries.GetCapacity())) &&
                              (namesRoom <= oNames.GetCapacity() || oNames.Reserve(uint32_t(namesRoom)));
    if (!roomForTable) {
        if (!walk.quiet) Log::ErrorF(Log::kLoadSave, "Not enough memory for the table of pack '%s'", walk.path);
        return false;
    }
    if (!walk.keys.Reserve(count)) {
        if (!walk.quiet) Log::ErrorF(Log::kLoadSave, "Not enough memory for the index of pack '%s'", walk.path);
        return false;
    }
    return true;
}

bool PakFile::WalkRecords(TableWalk& walk) {
    aEntries.RemoveAll(false);
    oNames.SetDataSize(0);
    return ParseTable(walk.header, walk.table, walk.path, walk.quiet,
                      [&](const char* name, uint32_t n, PakFileEntry& e) { return TakeRecord(walk, name, n, e); });
}

bool PakFile::TakeRecord(TableWalk& walk, const char* record, uint32_t n, PakFileEntry& e) {
    // ParseTable keeps the names within the block; the copy is bounded by
    // what was reserved all the same.
    const uint32_t namesEnd = oNames.GetSize();
    if (uint64_t(n) + 1 > oNames.GetCapacity() - namesEnd) {
        if (!walk.quiet)
            Log::WarningF(Log::kLoadSave, "Pack '%s': damaged entry table: its names do not fit", walk.path);
        return false;
    }
    char* const name = reinterpret_cast<char*>(oNames.GetData()) + namesEnd;
    std::memcpy(name, record, n);
    name[n] = 0;
    oNames.SetDataSize(namesEnd + n + 1);
    e.sName.pText = name;
    e.sName.iLength = n;
    e.iFlags |= kFlagChecksumIsContent;
    if (walk.searching && walk.EndsWithSuffix(name, n)) {
        walk.searching = false;
        walk.found = aEntries.GetCount();
        if (!walk.quiet) walk.TakeFoundName(e.sName);  // the careful walk checked the table first
    }
    if (aEntries.Add(std::move(e)) == Array<PakFileEntry>::kInvalidIndex) {
        if (!walk.quiet) Log::ErrorF(Log::kLoadSave, "Not enough memory for the table of pack '%s'", walk.path);
        return false;
    }
    if (aEntries.GetCount() - walk.keys.taken == TableWalk::kKeyedTogether)
        walk.keys.TakeUpTo(aEntries.GetItems(), aEntries.GetCount());
    return true;
}

bool PakFile::ForgetTable() {
    aEntries.RemoveAll(true);
    oNames.Empty();
    return false;
}

void PakFile::MapFile() {
    if (iFileSize == 0 || iFileSize > uint64_t(SIZE_MAX / 2) || !InstallBusHandler()) return;
    void* map = mmap(nullptr, size_t(iFileSize), PROT_READ, MAP_SHARED, iFile, 0);
    if (map == MAP_FAILED) return;  // reads stay positional
    pMap = static_cast<const uint8_t*>(map);
    iMapSize = iFileSize;
}

bool PakFile::IsValid(const String& path, bool secondKind, uint32_t startOffset) {
    if (path.IsEmpty()) return false;
    const int file = ::open(path.GetBuffer(), O_RDONLY | O_CLOEXEC);
    const String shown = PrintableText::Escape(path);
    const char* p = shown.GetBuffer();
    if (file < 0) {
        Log::WarningF(Log::kLoadSave, "Could not open pack '%s'", p);
        return false;
    }
    Header h;
    TableStream table;
    bool ok = ReadHeader(file, p, secondKind, startOffset, h, table) && CheckTable(h, table, p, secondKind);
    if (ok) {
        table.Rewind();
        ok = ParseTable(h, table, p, false, [](const char*, uint32_t, PakFileEntry&) { return true; });
    }
    ::close(file);
    return ok;
}

// ---------------------------------------------------------------- reads

bool PakFile::StoredSizesAgree(const PakFileEntry& entry) const {
    // A stored file is its stored bytes: a table that says otherwise would give
    // readers a size the bytes never reach.
    if (entry.iStoredSize == entry.iUncompressedSize) return true;
    Log::WarningF(Log::kLoadSave, "Entry '%s' of pack '%s' is stored with %u bytes but declares %u",
                  ShownEntry(entry).c_str(), sShownFileName.GetBuffer(), entry.iStoredSize,
                  entry.iUncompressedSize);
    return false;
}

uint32_t PakFile::WholePhase(const PakFileEntry& entry) const {
    if (iVersion >= 4) return 0;
    // One cycle from the first table byte through all the data.
    const uint64_t dataStart = iDataBase - iStartOffset;
    return uint32_t((dataStart - iHeaderSize + entry.iDataOffset) & 3);
}

bool PakFile::ReadStored(const PakFileEntry& entry, uint32_t from, uint32_t count, uint8_t* destination,
                         uint32_t scrambled, uint32_t phase) const {
    assert(uint64_t(from) + count <= entry.iStoredSize);
    if (count == 0) return true;
    scrambled = std::min(scrambled, count);
    const uint64_t position = iDataBase + entry.iDataOffset + from;
    if (pMap && position + count <= iMapSize &&
        GuardedCopy(CopyJob{destination, pMap + position, count, scrambled, KeyPattern(iKey, phase)}))
        return true;
    if (!ReadPositional(entry, position, count, destination)) return false;
    Scramble(destination, scrambled, iKey, phase);
    return true;
}

bool PakFile::ReadPositional(const PakFileEntry& entry, uint64_t position, uint32_t count,
                             uint8_t* destination) const {
    ReadScratch* scratch = count <= kSmallRead && iFile >= 0 ? ThreadScratch() : nullptr;
    if (scratch) {
        ReadScratch& s = *scratch;
        ReadWindow* window = nullptr;
        for (ReadWindow& w : s.windows)
            if (w.Holds(iReadIdentity, position, count)) window = &w;
        if (!window) {
            // Reading on from a window's end: a whole window ahead, for the
            // neighbours that follow; elsewhere only what is asked for, in the
            // window used least lately.
            bool onward = false;
            window = &s.windows[0];
            for (ReadWindow& w : s.windows) {
                if (w.Precedes(iReadIdentity, position)) {
                    window = &w;
                    onward = true;
                    break;
                }
                if (w.lastUse < window->lastUse) window = &w;
            }
            const uint64_t wanted = onward ? kWindowSize : count;
            const uint32_t size = uint32_t(std::min<uint64_t>(wanted, iFileSize - position));
            window->identity = 0;
            if (size < count || !PRead(iFile, window->bytes, size, position)) {
                Log::WarningF(Log::kLoadSave, "Could not read entry '%s' of pack '%s'", ShownEntry(entry).c_str(),
                              sShownFileName.GetBuffer());
                return false;
            }
            window->identity = iReadIdentity;
            window->start = position;
            window->size = size;
        }
        window->lastUse = ++s.uses;
        std::memcpy(destination, window->bytes + (position - window->start), count);
        return true;
    }
    if (iFile >= 0 && PRead(iFile, destination, count, position)) return true;
    Log::WarningF(Log::kLoadSave, "Could not read entry '%s' of pack '%s'", ShownEntry(entry).c_str(),
                  sShownFileName.GetBuffer());
    return false;
}

bool PakFile::InflateEntry(const PakFileEntry& entry, Buffer& output, bool fixedRoom, bool logFailure) const {
    ReadScratch& s = *ThreadScratch();
    const uint32_t stored = entry.iStoredSize;
    output.SetDataSize(0);
    if (!fixedRoom && !output.Reserve(entry.iUncompressedSize + 1)) {
        Log::ErrorF(Log::kLoadSave, "Not enough memory to read entry '%s' of pack '%s'",
                    ShownEntry(entry).c_str(), sShownFileName.GetBuffer());
        return false;
    }
    z_stream* z = s.Inflater();
    if (!z) {
        Log::ErrorF(Log::kLoadSave, "Not enough memory to read entry '%s' of pack '%s'",
                    ShownEntry(entry).c_str(), sShownFileName.GetBuffer());
        return false;
    }
    uint8_t* const out = output.GetData();
    z->next_out = out;
    z->avail_out = output.GetCapacity();
    const uint32_t phase = WholePhase(entry);
    // The stream: a 2-byte zlib header, raw deflate data, the Adler-32 of the
    // output (4 bytes, big-endian), then nothing. Inflating raw and checking
    // header and trailer here lets the output's checksum run on the vector kernel.
    constexpr uint32_t kZlibHeader = 2, kZlibTrailer = 4;
    uint8_t trailer[kZlibTrailer] = {};
    uint32_t trailerSize = 0;
    bool wellFormed = stored >= kZlibHeader + kZlibTrailer;
    uint32_t crc = 0;
    uint32_t adler = Adler32::kStart;
    int code = Z_OK;
    uint32_t done = 0;
    while (done < stored) {
        // Copied from the pack descrambled, then checksummed while in cache.
        const uint32_t n = std::min(kPieceSize, stored - done);
        if (!ReadStored(entry, done, n, s.piece, n, phase + done)) return false;
        crc = Crc32::Update(crc, s.piece, n);
        const bool first = done == 0;
        done += n;
        if (!wellFormed) continue;  // read on for the checksum only
        const uint8_t* in = s.piece;
        uint32_t left = n;
        if (first) {
            const uint32_t cmf = in[0], flg = in[1];
            // Deflate, a window of at most 32 KB, no preset dictionary.
            wellFormed = (cmf & 0x0F) == 8 && (cmf >> 4) <= 7 && (cmf * 256 + flg) % 31 == 0 && !(flg & 0x20);
            in += kZlibHeader;
            left -= kZlibHeader;
        }
        if (wellFormed && code != Z_STREAM_END) {
            z->next_in = const_cast<uint8_t*>(in);
            z->avail_in = left;
            const uLong before = z->total_out;
            // The last piece finishes the stream: zlib then skips copying the
            // output into its own window.
            code = inflate(z, done == stored ? Z_FINISH : Z_NO_FLUSH);
            adler = Adler32::Update(adler, out + before, size_t(z->total_out - before));
            if (code == Z_BUF_ERROR && done == stored) code = Z_DATA_ERROR;  // cut short, or no room
            // A damaged stream, or more output than the room (input left over
            // before the end): nothing after can help.
            wellFormed = code == Z_STREAM_END || (code == Z_OK && z->avail_in == 0);
            in = z->next_in;
            left = z->avail_in;
        }
        if (wellFormed && code == Z_STREAM_END) {
            wellFormed = left <= kZlibTrailer - trailerSize;
            if (wellFormed) {
                std::memcpy(trailer + trailerSize, in, left);
                trailerSize += left;
            }
        }
    }
    if (done == stored && crc != entry.iChecksum) {
        Log::WarningF(Log::kLoadSave, "Entry '%s' of pack '%s' fails its checksum",
                      ShownEntry(entry).c_str(), sShownFileName.GetBuffer());
        return false;
    }
    // The size the table declares is the size callers are told: a stream that
    // inflates to anything else is as damaged as one that does not inflate.
    const uint32_t expected = uint32_t(trailer[0]) << 24 | uint32_t(trailer[1]) << 16 |
                              uint32_t(trailer[2]) << 8 | uint32_t(trailer[3]);
    if (!wellFormed || code != Z_STREAM_END || trailerSize != kZlibTrailer || done != stored ||
        expected != adler || z->total_out != entry.iUncompressedSize) {
        if (logFailure) Log::Message(Log::kNone, "Decompression failed - file must be corrupted");
        return false;
    }
    output.SetDataSize(entry.iUncompressedSize);
    return true;
}

bool PakFile::DecodeEntry(const PakFileEntry& entry, Buffer& output, Buffer& raw, bool fixedRoom,
                          bool logFailure) const {
    const uint32_t stored = entry.iStoredSize;
    if (entry.iFlags & kFlagStored) {
        // The file's own bytes, scrambled in their first 4096.
        output.SetDataSize(0);
        if (!StoredSizesAgree(entry)) return false;
        if (fixedRoom ? output.GetCapacity() < stored : !output.Reserve(stored)) return false;
        // Read and checksummed a piece at a time, while the piece is in cache.
        uint32_t crc = 0;
        for (uint32_t done = 0; done < stored;) {
            const uint32_t n = std::min(kPieceSize, stored - done);
            uint8_t* piece = output.GetData() + done;
            const uint32_t scrambled = done < kScrambledPrefix ? kScrambledPrefix - done : 0;
            if (!ReadStored(entry, done, n, piece, scrambled, done)) return false;
            crc = Crc32::Update(crc, piece, n);
            done += n;
        }
        if (uint32_t(crc) != entry.iChecksum) {
            Log::WarningF(Log::kLoadSave, "Entry '%s' of pack '%s' fails its checksum",
                          ShownEntry(entry).c_str(), sShownFileName.GetBuffer());
            return false;
        }
        output.SetDataSize(stored);
        return true;
    }
    if (iVersion >= 3 && ThreadScratch()) return InflateEntry(entry, output, fixedRoom, logFailure);
    raw.SetDataSize(0);
    if (fixedRoom ? raw.GetCapacity() < stored : !raw.Reserve(stored)) return false;
    if (!ReadStored(entry, 0, stored, raw.GetData(), stored, WholePhase(entry))) return false;
    if (Crc32::Compute(stored, raw.GetData()) != entry.iChecksum) {
        Log::WarningF(Log::kLoadSave, "Entry '%s' of pack '%s' fails its checksum",
                      ShownEntry(entry).c_str(), sShownFileName.GetBuffer());
        return false;
    }
    output.SetDataSize(0);
    if (!fixedRoom && !output.Reserve(entry.iUncompressedSize + 1)) {
        Log::ErrorF(Log::kLoadSave, "Not enough memory to read entry '%s' of pack '%s'",
                    ShownEntry(entry).c_str(), sShownFileName.GetBuffer());
        return false;
    }
    uint32_t produced = output.GetCapacity();
    const bool ok = iVersion < 3
                        ? Compressor::DecompressUCL(raw.GetData(), stored, output.GetData(), &produced)
                        : Compressor::DecompressZLIB(raw.GetData(), stored, output.GetData(), &produced);
    // The size the table declares is the size callers are told: a stream that
    // inflates to anything else is as damaged as one that does not inflate.
    if (!ok || produced != entry.iUncompressedSize) {
        if (logFailure) Log::Message(Log::kNone, "Decompression failed - file must be corrupted");
        return false;
    }
    output.SetDataSize(produced);
    return true;
}

bool PakFile::ReadRange(const PakFileEntry& entry, Buffer& output, uint32_t start,
                        uint32_t length) const {
    if (length == 0 || (start != 0 && start <= kScrambledPrefix)) return false;
    const bool first = start == 0;
    if (entry.iFlags & kFlagStored) {
        if (!StoredSizesAgree(entry)) return false;
        if (!first && start >= entry.iStoredSize) return false;
        const uint32_t n = std::min(entry.iStoredSize - start, length);
        if (first) output.SetDataSize(0);
        const uint32_t at = output.GetSize();
        if (!output.AddData(n, nullptr)) return false;
        // Continuations start past the scrambled bytes.
        if (!ReadStored(entry, start, n, output.GetData() + at, first ? kScrambledPrefix : 0, 0)) {
            output.SetDataSize(at);
            return false;
        }
        return true;
    }
    // A compressed entry has no plain ranges on disk: decode it and cut.
    Buffer decoded;
    Buffer raw;
    if (!DecodeEntry(entry, decoded, raw, false, true)) return false;
    if (!first && start >= decoded.GetSize()) return false;
    const uint32_t n = std::min(decoded.GetSize() - start, length);
    if (first) output.SetDataSize(0);
    return output.AddData(n, decoded.GetData() + start);
}

bool PakFile::OpenFile(String& name, Buffer* output, uint32_t* uncompressedSize, uint32_t start,
                       uint32_t length) {
    if (!output || !IsUsingPakSystem()) return false;
    const PakFileEntry* e = FindEntryNormalised(name);
    if (!e) return false;
    bool ok;
    if (start == 0 && (length == 0 || iVersion <= 4)) {
        Buffer raw;
        ok = DecodeEntry(*e, *output, raw, false, true);
    } else if (iVersion <= 4) {
        ok = false;  // the first part already gave the whole file
    } else {
        ok = ReadRange(*e, *output, start, length);
    }
    if (!ok) return false;
    if (uncompressedSize) *uncompressedSize = e->iUncompressedSize;
    if (e->sName != name) name.SetData(e->sName.GetCharCount(), e->sName.GetBuffer());
    return true;
}

bool PakFile::StaticOpenFile(const String& name, Buffer* output, Buffer& scratch) {
    if (!output || !IsUsingPakSystem() || scratch.GetCapacity() < kStaticReadSize) return false;
    uint32_t length;
    const char* relative = RelativeName(name, length);
    const PakFileEntry* e = FindEntry(relative, length);
    if (!e || e->iStoredSize >= kStaticReadSize - 1 || e->iUncompressedSize >= kStaticReadSize - 1)
        return false;
    return DecodeEntry(*e, *output, scratch, true, false);
}

bool PakFile::OpenEntry(uint32_t index, Buffer* output) const {
    if (!output || index >= aEntries.GetCount()) return false;
    Buffer raw;
    return DecodeEntry(aEntries[index], *output, raw, false, true);
}

uint32_t PakFile::GetCRCFile(const String& name) const {
    if (!IsUsingPakSystem()) return 0;
    const PakFileEntry* e = FindEntryNormalised(name);
    return e && (e->iFlags & kFlagChecksumIsContent) ? e->iChecksum : 0;
}

}  // namespace EngineCore
}  // namespace Tarvex
