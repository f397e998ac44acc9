#include "EngineCore/LowLevel/Core/PakFile.h"

#include <fcntl.h>
#include <setjmp.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <zlib.h>

#include <algorithm>
#include <iterator>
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
#include "EngineCore/LowLevel/Core/Memory.h"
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

// The large blocks a load fills at once (the entry list, the names, the
// index) are often fresh pages from the system (the C heap hands the largest
// block it is asked for straight from the system, and gives it back when
// freed), each 4 KB page a fault of its own when first written: where a fault
// costs tens of microseconds (in a virtual machine above all) that outweighed
// the load itself, and grew faster than the table. Huge pages, where the
// system gives them, make that one fault per 2 MB; blocks of a few of them
// ask for them. The huge page a block starts in is shared with what lies
// before it and was touched already (the heap writes a header in front of
// each block), so it would still come 4 KB at a time: it is made a huge one
// at once, where the system can (Linux 6.1 on; it refuses a page that is not
// all in one mapping, and older systems refuse the request), unless the
// block's part of it is in memory already (see HeadInMemory).
#if defined(__linux__) && defined(MADV_HUGEPAGE)
// The pages of [first, end) (end at a huge page's start) are all in memory,
// as they are when the heap hands out a block again (each load of a pack of
// one size gets the blocks the last one freed): making the huge page they lie
// in a huge one would then save no fault, yet it takes a fresh huge page each
// time, which the system may have to compact memory for (a millisecond or
// more at any table size, tens when memory is short).
bool HeadInMemory(uintptr_t first, uintptr_t end) {
    static const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
    unsigned char resident[512];  // a 2 MB huge page in 4 KB pages, or fewer larger ones
    first &= ~(page - 1);
    const size_t pages = size_t((end - first) / page);
    if (pages == 0 || pages > sizeof resident) return false;
    if (mincore(reinterpret_cast<void*>(first), pages * page, resident) != 0) return false;
    for (size_t i = 0; i < pages; ++i)
        if (!(resident[i] & 1)) return false;
    return true;
}
#endif

void AdviseHugePages(const void* block, size_t size) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr uintptr_t kHuge = uintptr_t(2) << 20;
#ifdef MADV_COLLAPSE
    constexpr int kCollapse = MADV_COLLAPSE;
#else
    constexpr int kCollapse = 25;
#endif
    if (size < 2 * kHuge) return;
    const uintptr_t start = reinterpret_cast<uintptr_t>(block);
    const uintptr_t begin = (start + kHuge - 1) & ~(kHuge - 1);
    const uintptr_t end = (start + size) & ~(kHuge - 1);
    madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
    if (begin != start && !HeadInMemory(start, begin))
        madvise(reinterpret_cast<void*>(begin - kHuge), kHuge, kCollapse);
#else
    (void)block;
    (void)size;
#endif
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

// Sorts the `n` keys (n >= 2) at `keys` by the lower three bytes of their crc,
// equal ones keeping their order, into `keys` or `other` (n keys, overwritten);
// returns which. Runs of a few keys go by insertion; longer ones a byte at a
// time from the lowest (a byte all keys share is skipped).
template <typename Key>
Key* SortLowBytes(Key* keys, Key* other, uint32_t n) {
    constexpr uint32_t kByInsertion = 16;
    if (n <= kByInsertion) {
        for (uint32_t i = 1; i < n; ++i) {
            const Key k = keys[i];
            uint32_t j = i;
            for (; j > 0 && (keys[j - 1].crc & 0xFFFFFF) > (k.crc & 0xFFFFFF); --j) keys[j] = keys[j - 1];
            keys[j] = k;
        }
        return keys;
    }
    uint32_t counts[3][256] = {};
    for (uint32_t i = 0; i < n; ++i)
        for (int digit = 0; digit < 3; ++digit) ++counts[digit][(keys[i].crc >> (8 * digit)) & 0xFF];
    Key* from = keys;
    Key* to = other;
    for (int digit = 0; digit < 3; ++digit) {
        uint32_t* count = counts[digit];
        if (count[(from[0].crc >> (8 * digit)) & 0xFF] == n) continue;
        uint32_t start = 0;
        for (int b = 0; b < 256; ++b) {
            const uint32_t c = count[b];
            count[b] = start;
            start += c;
        }
        for (uint32_t i = 0; i < n; ++i) to[count[(from[i].crc >> (8 * digit)) & 0xFF]++] = from[i];
        std::swap(from, to);
    }
    return from;
}

// Sorts the `n` keys at `keys` by their crc, equal crcs keeping the order they
// came in; `scratch` (n keys) is overwritten. Linear in the count, where a
// comparison sort grows with its logarithm: one pass spreads the keys by
// their top byte, then each of those 256 runs, small enough at any table size
// to stay in cache, is sorted by its lower bytes. A radix pass over the whole
// table per byte would go through memory four times once the table outgrows
// the cache. `tops` holds how many keys have each top byte when the caller
// counted them as it made the keys (null: counted here, a pass more).
// `sorted(run, count)` is called on each run of one top byte once it stands
// sorted in `keys`, in order: keys of one crc are all in one run, and the run
// is still in cache, where a pass over the whole table after the sort would
// read it from memory again. With `spreadRoom`, the keys were spread by their
// top byte as the caller took them, the run of top byte b at scratch +
// b * spreadRoom, tops[b] keys in the order they came (see SpreadRoom): the
// pass that spreads them is skipped, and `keys` is only written.
template <typename Key, typename Sorted>
void SortByCrc(Key* keys, Key* scratch, uint32_t n, const uint32_t* tops, uint32_t spreadRoom, Sorted sorted) {
    assert(!spreadRoom || tops);
    if (n < 2 && !spreadRoom) {
        if (n) sorted(keys, n);
        return;
    }
    uint32_t start[257] = {};
    if (tops) {
        std::memcpy(start + 1, tops, 256 * sizeof(uint32_t));
    } else {
        for (uint32_t i = 0; i < n; ++i) ++start[(keys[i].crc >> 24) + 1];
    }
    if (!spreadRoom && start[(keys[0].crc >> 24) + 1] == n) {
        if (SortLowBytes(keys, scratch, n) != keys) std::memcpy(keys, scratch, size_t(n) * sizeof(Key));
        sorted(keys, n);
        return;
    }
    for (int b = 0; b < 256; ++b) start[b + 1] += start[b];
    assert(start[256] == n);
    if (!spreadRoom) {
        uint32_t next[256];
        std::memcpy(next, start, sizeof(next));
        for (uint32_t i = 0; i < n; ++i) scratch[next[keys[i].crc >> 24]++] = keys[i];
    }
    for (int b = 0; b < 256; ++b) {
        const uint32_t first = start[b], count = start[b + 1] - first;
        if (count == 0) continue;
        Key* const from = spreadRoom ? scratch + size_t(b) * spreadRoom : scratch + first;
        assert(!spreadRoom || count <= spreadRoom);
        // The run's keys are in cache: copying them back costs little.
        const Key* run = count > 1 ? SortLowBytes(from, keys + first, count) : from;
        if (run != keys + first) std::memcpy(keys + first, run, size_t(count) * sizeof(Key));
        sorted(keys + first, count);
    }
}

// Room for each run of one top byte when `n` name keys are spread as they are
// taken, straight into the runs SortByCrc sorts, instead of into a list in
// file order that a pass of its own would spread once the walk is over (a
// large table's list is out of cache by then: that pass read it from memory,
// and cost more per key the larger the table). The room is the share of a
// run where the top bytes are evenly spread, as a checksum's are, and a margin
// four times the spread of a run's size; 0 (no spreading) for a table small
// enough to stay in cache. Names whose keys crowd one top byte outgrow it,
// and the keys are then taken into the list in file order after all.
#if defined(TVX_FUZZING)
// Fuzzed packs are small: spreading from a few dozen entries lets the fuzzer
// reach the spread runs and their fallback, whose logic is the same at any size.
constexpr uint32_t kSpreadFrom = 48;
#else
constexpr uint32_t kSpreadFrom = 16384;
#endif
inline uint32_t SpreadRoom(uint32_t n) {
    if (n < kSpreadFrom) return 0;
    const uint32_t share = n / 256;
    uint32_t root = 1;
    while ((root + 1) * (root + 1) <= share) ++root;
    return share + 4 * root + 16;
}

// Entry `i` (not the first) has the checksum and data offset of the entry
// before it in file order: whether its checksum tells its content apart is
// whatever it is for that entry (see MarkContentChecksums).
template <typename Entry>
inline bool RepeatsPrevious(const Entry* entries, uint32_t i) {
    return i && entries[i].iChecksum == entries[i - 1].iChecksum &&
           entries[i].iDataOffset == entries[i - 1].iDataOffset;
}

// For the entries [first, end): each one's index with the crc of its name in
// `byName` (at its index), or while `spreadRoom` is not 0 in the run of its
// top byte at `spread` + top byte * spreadRoom (see SpreadRoom; a key that
// finds its run full sets `spreadRoom` to 0 and `spreadStop` to its index, and
// it and the keys after it go to `byName`), and, unless `byChecksum` is null,
// its index with its checksum appended to `byChecksum` at `checksumCount`
// unless it repeats the entry before it (RepeatsPrevious); each list's keys
// counted by their top byte in `nameTops` and `checksumTops` (256 counts each,
// added to), for SortByCrc.
template <typename Entry, typename Key>
void TakeKeys(const Entry* entries, uint32_t first, uint32_t end, Key* byName, uint32_t* nameTops,
              Key* spread, uint32_t& spreadRoom, uint32_t& spreadStop, Key* byChecksum, uint32_t* checksumTops,
              uint32_t& checksumCount) {
    for (uint32_t i = first; i < end; ++i) {
        const auto& name = entries[i].sName;
        const uint32_t crc = Crc32::Compute(name.GetCharCount(), name.GetBuffer());
        const uint32_t top = crc >> 24;
        if (spreadRoom) {
            if (nameTops[top] < spreadRoom) {
                spread[size_t(top) * spreadRoom + nameTops[top]++] = Key{crc, i};
                continue;
            }
            spreadRoom = 0;
            spreadStop = i;
        }
        byName[i] = Key{crc, i};
        ++nameTops[top];
    }
    if (byChecksum)
        for (uint32_t i = first; i < end; ++i) {
            if (RepeatsPrevious(entries, i)) continue;
            byChecksum[checksumCount++] = Key{entries[i].iChecksum, i};
            ++checksumTops[entries[i].iChecksum >> 24];
        }
}

// An entry's name as a log line shows it.
template <typename Entry>
std::string ShownEntry(const Entry& entry) {
    return PrintableText::Escape(entry.sName.GetBuffer(), entry.sName.GetCharCount());
}

int CompareName(const char* a, uint32_t aLength, const char* b, uint32_t bLength) {
    const int c = std::memcmp(a, b, std::min(aLength, bLength));
    if (c) return c;
    return aLength < bLength ? -1 : aLength > bLength ? 1 : 0;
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

// The block the index is made in (see LoadPakFile): lists of `count` keys
// (the scratch may be longer), huge pages asked for. Freed unless its first
// list is given away.
class PakFile::IndexLists {
public:
    KeyIndex* byName = nullptr;  // the block's start
    KeyIndex* scratch = nullptr;
    // Null when memory was short for it: no checksum is then told apart from
    // another.
    KeyIndex* byChecksum = nullptr;

    ~IndexLists() { Memory::FreePrefixed(byName, sizeof(KeyIndex)); }
    // False when memory is short for the keys and the scratch, which holds
    // `scratchCount` keys (at least `count`).
    bool Allocate(uint32_t count, uint32_t scratchCount) {
        assert(!byName && count && scratchCount >= count);
        for (uint32_t lists = 3; lists >= 2 && !byName; --lists) {
            const uint64_t keys = uint64_t(lists - 1) * count + scratchCount;
            if (keys > UINT32_MAX) continue;
            byName = static_cast<KeyIndex*>(
                Memory::AllocPrefixed(uint32_t(keys), sizeof(KeyIndex), kMemTagDefault, __FILE__, __LINE__));
            if (!byName) continue;
            AdviseHugePages(byName, size_t(keys) * sizeof(KeyIndex));
            scratch = byName + count;
            if (lists == 3) byChecksum = scratch + scratchCount;
        }
        return byName != nullptr;
    }
    // Makes the first `count` keys the storage of `keys` (which owns none),
    // the rest of the block given back where the heap allows.
    void GiveKeys(Array<KeyIndex>& keys, uint32_t count) {
        assert(byName && count);
        void* shrunk = Memory::ReallocPrefixed(byName, count, sizeof(KeyIndex));
        if (shrunk) byName = static_cast<KeyIndex*>(shrunk);
        keys.AdoptStorage(byName, Memory::PrefixedCapacity(byName));
        byName = scratch = byChecksum = nullptr;
        keys.AddEmpty(count, false);  // within its room
    }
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
    const uint32_t size = table.GetSize();
    uint32_t pos = 0;
    // Unless the table is being summed in the same pass, it was read whole once
    // already: a read failing now means the file changed under us.
    auto unread = [&]() { return quiet ? false : table.ReportUnread(path); };
    for (uint32_t i = 0; i < h.count; ++i) {
        if (size - pos < 4) {
            if (!quiet)
                Log::WarningF(Log::kLoadSave, "Pack '%s': damaged entry table: it ends before entry %u of %u",
                              path, i + 1, h.count);
            return false;
        }
        const uint8_t* word = table.Need(pos, 4);
        if (!word) return unread();
        const uint32_t n = LE32(word);
        if (uint64_t(n) + kEntryFixedSize > size - pos) {
            if (!quiet)
                Log::WarningF(Log::kLoadSave,
                              "Pack '%s': damaged entry table: entry %u runs past the end of the table", path,
                              i + 1);
            return false;
        }
        // Each record still declared after this one takes its fixed bytes at
        // the least. A name that leaves no room for them is damage, and the
        // names block (sized from the count, see LoadPakFile) only holds the
        // names of tables that pass this test.
        const uint64_t rest = uint64_t(h.count - i - 1) * kEntryFixedSize;
        if (uint64_t(n) + kEntryFixedSize + rest > size - pos) {
            if (!quiet)
                Log::WarningF(Log::kLoadSave,
                              "Pack '%s': damaged entry table: entry %u leaves no room for the %u after it",
                              path, i + 1, h.count - i - 1);
            return false;
        }
        const uint8_t* p = table.Need(pos, kEntryFixedSize + n);
        if (!p) return unread();
        // Names were Strings once, and a String takes such bytes as empty: a
        // name whose first byte is zero fails the load as it always has.
        if (n && p[4] == 0) {
            if (!quiet)
                Log::WarningF(Log::kLoadSave,
                              "Pack '%s': damaged entry table: entry %u has a name that starts with 0", path,
                              i + 1);
            return false;
        }
        const uint8_t* fields = p + 4 + n;
        PakFileEntry e;
        e.iDataOffset = LE32(fields);
        e.iStoredSize = LE32(fields + 4);
        e.iUncompressedSize = LE32(fields + 8);
        e.iChecksum = LE32(fields + 12);
        e.iFlags = LE16(fields + 16);
        if (h.base + e.iDataOffset + e.iStoredSize > h.fileSize) {
            if (!quiet)
                Log::WarningF(Log::kLoadSave, "Pack '%s': entry %u lies past the end of the file", path,
                              i + 1);
            return false;
        }
        if (!(e.iFlags & kFlagStored) &&
            (e.iUncompressedSize > kMaxUncompressedSize ||
             (h.version >= 3 &&
              e.iUncompressedSize > e.iStoredSize * kZlibMaxRatio + kZlibRatioSlack))) {
            if (!quiet)
                Log::WarningF(Log::kLoadSave,
                              "Pack '%s': entry %u declares %u bytes from %u stored bytes", path, i + 1,
                              e.iUncompressedSize, e.iStoredSize);
            return false;
        }
        if (!visit(reinterpret_cast<const char*>(p + 4), n, e)) return false;
        pos += kEntryFixedSize + n;
    }
    return true;
}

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

    // The blocks below are sized from the count and the table, both checked
    // against the file's bytes by ReadHeader, and made once for both walks.
    // The names with their terminators take at most the table less 21 bytes
    // of each declared record (ParseTable refuses a table where a name would
    // leave less for the records after it): the block never moves while the
    // entries point into it.
    const uint64_t namesRoom = uint64_t(table.GetSize()) - uint64_t(h.count) * (kEntryFixedSize - 1);
    // The index is made in one block of three lists of a key per entry: the
    // keys of the names (sorted, they are the index), the scratch both sorts
    // use (a large table's name keys are spread into it as they are taken,
    // with some room to spare: see SpreadRoom) and the checksums' order. One
    // block, not three: the pages at the ends of a large block, which it
    // shares with its neighbours, are not huge ones, and a fresh small page
    // costs many times its share of a huge one.
    IndexLists lists;
    const uint32_t spreadRoom = SpreadRoom(h.count);
    auto reserve = [&](bool quiet) {
        // The count is checked against the table's size: one growth for every
        // entry (an array grows by 1,024 slots at a time past 1,024, which
        // would copy a large table over and over).
        if (h.count > aEntries.GetCapacity()) {
            if (!aEntries.Grow(h.count - aEntries.GetCapacity())) {
                if (!quiet) Log::ErrorF(Log::kLoadSave, "Not enough memory for the table of pack '%s'", p);
                return false;
            }
            AdviseHugePages(aEntries.GetItems(), size_t(aEntries.GetCapacity()) * sizeof(PakFileEntry));
        }
        if (namesRoom > oNames.GetCapacity()) {
            if (!oNames.Reserve(uint32_t(namesRoom))) {
                if (!quiet) Log::ErrorF(Log::kLoadSave, "Not enough memory for the table of pack '%s'", p);
                return false;
            }
            AdviseHugePages(oNames.GetData(), size_t(namesRoom));
        }
        if (h.count && !lists.byName && !lists.Allocate(h.count, std::max(h.count, 256 * spreadRoom))) {
            if (!quiet) Log::ErrorF(Log::kLoadSave, "Not enough memory for the index of pack '%s'", p);
            return false;
        }
        return true;
    };

    const uint32_t prefixLength = foundName ? foundName->GetCharCount() : 0;
    const uint32_t suffixLength = suffix.GetCharCount();
    auto takeFoundName = [&](const char* name, uint32_t n) {
        foundName->Empty();
        if (n > prefixLength + suffixLength)
            foundName->AddData(n - prefixLength - suffixLength - 1, name + prefixLength);
        Log::MessageF(Log::kDebug, "Found entry for : %s", PrintableText::Escape(*foundName).GetBuffer());
    };
    // The entry whose name was searched for, taken once the table is known to
    // be whole when it was found in a walk that checks it on the way.
    constexpr uint32_t kNoEntry = ~0u;
    uint32_t found = kNoEntry;
    // The keys are taken a few thousand entries at a time, while their records
    // are in cache (a large table would otherwise be read from memory again),
    // in a loop of their own, where the names' checksums overlap one another.
    uint32_t keyed = 0;
    uint32_t checksumKeys = 0;
    uint32_t nameTops[256], checksumTops[256];
    // The name keys go straight into their runs while they fit (see SpreadRoom).
    uint32_t spreading = spreadRoom, spreadStop = 0;
    auto keyUpTo = [&](uint32_t end) {
        TakeKeys(aEntries.GetItems(), keyed, end, lists.byName, nameTops, lists.scratch, spreading, spreadStop,
                 lists.byChecksum, checksumTops, checksumKeys);
        keyed = end;
    };
    constexpr uint32_t kKeyedTogether = 4096;
    // Walks the records into the entries, the names block and the keys;
    // `quiet` leaves failures unlogged, for the careful walk to tell.
    auto walk = [&](bool quiet) {
        aEntries.RemoveAll(false);
        oNames.SetDataSize(0);
        keyed = checksumKeys = 0;
        spreading = spreadRoom;
        spreadStop = 0;
        std::fill(std::begin(nameTops), std::end(nameTops), 0u);
        std::fill(std::begin(checksumTops), std::end(checksumTops), 0u);
        found = kNoEntry;
        char* const names = reinterpret_cast<char*>(oNames.GetData());
        uint32_t namesEnd = 0;
        const uint32_t namesCapacity = oNames.GetCapacity();
        bool searching = foundName != nullptr;
        return ParseTable(h, table, p, quiet, [&](const char* record, uint32_t n, PakFileEntry& e) {
            // ParseTable keeps the names within the block; the copy is bounded by
            // what was reserved all the same.
            if (uint64_t(n) + 1 > namesCapacity - namesEnd) {
                if (!quiet)
                    Log::WarningF(Log::kLoadSave, "Pack '%s': damaged entry table: its names do not fit", p);
                return false;
            }
            char* const name = names + namesEnd;
            std::memcpy(name, record, n);
            name[n] = 0;
            namesEnd += n + 1;
            oNames.SetDataSize(namesEnd);
            e.sName.pText = name;
            e.sName.iLength = n;
            e.iFlags |= kFlagChecksumIsContent;
            if (searching && n >= suffixLength &&
                std::memcmp(name + n - suffixLength, suffix.GetBuffer(), suffixLength) == 0) {
                searching = false;
                if (quiet)
                    found = aEntries.GetCount();
                else
                    takeFoundName(name, n);
            }
            if (aEntries.Add(std::move(e)) == Array<PakFileEntry>::kInvalidIndex) {
                if (!quiet) Log::ErrorF(Log::kLoadSave, "Not enough memory for the table of pack '%s'", p);
                return false;
            }
            if (aEntries.GetCount() - keyed == kKeyedTogether) keyUpTo(aEntries.GetCount());
            return true;
        });
    };
    // Nothing of a table that fails its checksum counts; the file stays open
    // until Close, as for any damage the header shows.
    auto forgetTable = [&]() {
        aEntries.RemoveAll(true);
        oNames.Empty();
        return false;
    };
    // One walk sums the table and takes its records in the same pass. A walk
    // that stops early (a damaged record, a read that failed, memory short)
    // leaves it open whether the table is whole: the table is then walked
    // again the careful way, read whole and checked first, then taken record
    // by record, so that its failure is told as it always was.
    table.StartSum();
    uint32_t plainCrc = 0;
    if (reserve(true) && walk(true) && table.FinishSum(plainCrc)) {
        if (!TableSumMatches(h, plainCrc, secondKind)) {
            ReportSumMismatch(p, secondKind);
            return forgetTable();
        }
        if (found != kNoEntry) {
            const EntryName& name = aEntries[found].sName;
            takeFoundName(name.GetBuffer(), name.GetCharCount());
        }
    } else {
        if (!CheckTable(h, table, p, secondKind)) return forgetTable();
        if (!reserve(false)) return false;
        table.Rewind();
        if (!walk(false)) {
            Reset();  // nothing of a refused table is kept
            return false;
        }
    }
    if (h.count == 0) return true;
    keyUpTo(aEntries.GetCount());
    if (spreadRoom && !spreading) {
        // A run outgrew its room: the keys spread before it go to the list in
        // file order as well (the counts stand).
        const PakFileEntry* entries = aEntries.GetItems();
        for (uint32_t i = 0; i < spreadStop; ++i)
            lists.byName[i] =
                KeyIndex{Crc32::Compute(entries[i].sName.GetCharCount(), entries[i].sName.GetBuffer()), i};
    }
    if (!BuildIndex(lists.byName, lists.scratch, nameTops, spreading)) return false;
    if (lists.byChecksum)
        MarkContentChecksums(lists.byChecksum, lists.scratch, h.count, checksumKeys, checksumTops);
    lists.GiveKeys(aKeys, aEntries.GetCount());
    return true;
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

// ---------------------------------------------------------------- index

bool PakFile::BuildIndex(KeyIndex* keys, KeyIndex* scratch, const uint32_t* tops, uint32_t spreadRoom) {
    const uint32_t n = aEntries.GetCount();
    const PakFileEntry* entries = aEntries.GetItems();
    auto nameOf = [entries](const KeyIndex& k) -> const EntryName& { return entries[k.entry].sName; };
    // By crc, then name, then file order: the keys come in file order, so a
    // stable sort by crc leaves only the (rare) runs of one crc to order by name.
    auto byNameThenOrder = [&](const KeyIndex& a, const KeyIndex& b) {
        const EntryName& x = nameOf(a);
        const EntryName& y = nameOf(b);
        const int c = CompareName(x.GetBuffer(), x.GetCharCount(), y.GetBuffer(), y.GetCharCount());
        return c ? c < 0 : a.entry < b.entry;
    };
    // A repeated name is served from its first record; names that share a key
    // with another name stay apart (lookups compare the names).
    uint32_t repeated = 0;
    uint32_t sharing = 0;
    SortByCrc(keys, scratch, n, tops, spreadRoom, [&](KeyIndex* run, uint32_t count) {
        for (uint32_t i = 0; i < count;) {
            uint32_t j = i + 1;
            while (j < count && run[j].crc == run[i].crc) ++j;
            if (j - i > 1) {
                std::sort(run + i, run + j, byNameThenOrder);
                for (uint32_t k = i + 1; k < j; ++k) {
                    const EntryName& a = nameOf(run[k]);
                    const EntryName& b = nameOf(run[k - 1]);
                    if (CompareName(a.GetBuffer(), a.GetCharCount(), b.GetBuffer(), b.GetCharCount()) == 0) {
                        ++repeated;
                        run[k].entry = run[k - 1].entry;  // marks the later record as a repeat
                    } else {
                        ++sharing;
                    }
                }
            }
            i = j;
        }
    });
    if (sharing)
        Log::WarningF(Log::kLoadSave, "Pack '%s': %u names share their key with another name",
                      sShownFileName.GetBuffer(), sharing);
    if (repeated == 0) return true;
    Log::WarningF(Log::kLoadSave, "Pack '%s': %u entries repeat an earlier name and are ignored",
                  sShownFileName.GetBuffer(), repeated);
    // Keep the first record of each name, in file order, and index again.
    Array<uint8_t> keep;
    if (keep.AddEmpty(n, true) == Array<uint8_t>::kInvalidIndex) return false;
    for (uint32_t i = 0; i < n; ++i) keep[keys[i].entry] = 1;
    Array<PakFileEntry> kept;
    if (!kept.Grow(n - repeated)) return false;
    for (uint32_t i = 0; i < n; ++i)
        if (keep[i] && kept.Add(std::move(aEntries[i])) == Array<PakFileEntry>::kInvalidIndex) return false;
    aEntries = std::move(kept);
    uint32_t keptTops[256] = {};
    uint32_t noChecksums = 0, noSpread = 0, noStop = 0;
    TakeKeys(aEntries.GetItems(), 0, aEntries.GetCount(), keys, keptTops, static_cast<KeyIndex*>(nullptr), noSpread,
             noStop, static_cast<KeyIndex*>(nullptr), static_cast<uint32_t*>(nullptr), noChecksums);
    return BuildIndex(keys, scratch, keptTops, 0);
}

void PakFile::MarkContentChecksums(KeyIndex* byChecksum, KeyIndex* scratch, uint32_t parsed, uint32_t listed,
                                   const uint32_t* tops) {
    const uint32_t n = aEntries.GetCount();
    const PakFileEntry* entries = aEntries.GetItems();
    // Repeated names dropped since the parse: the order is taken again.
    if (n != parsed) {
        listed = 0;
        for (uint32_t i = 0; i < n; ++i)
            if (!RepeatsPrevious(entries, i)) byChecksum[listed++] = KeyIndex{entries[i].iChecksum, i};
        tops = nullptr;
    }
    // By checksum, then file order (the order they come in). An entry whose
    // checksum an earlier entry holds at another offset cannot be told apart
    // by its checksum, nor can any entry after it with that checksum.
    uint32_t cleared = 0;
    SortByCrc(byChecksum, scratch, listed, tops, 0, [&](const KeyIndex* order, uint32_t count) {
        for (uint32_t i = 0; i < count;) {
            uint32_t j = i + 1;
            if (j == count || order[j].crc != order[i].crc) {
                i = j;  // a checksum of its own: nothing to read
                continue;
            }
            const uint32_t firstOffset = aEntries[order[i].entry].iDataOffset;
            bool mixed = false;
            for (; j < count && order[j].crc == order[i].crc; ++j) {
                PakFileEntry& e = aEntries[order[j].entry];
                if (e.iDataOffset != firstOffset) mixed = true;
                if (mixed) {
                    e.iFlags = uint16_t(e.iFlags & ~kFlagChecksumIsContent);
                    ++cleared;
                }
            }
            i = j;
        }
    });
    // The entries left out of the list (runs of one checksum at one offset,
    // such as empty or merged files side by side: a table of them is read
    // through once less) stand as the entry before them. Only a standing lost
    // has to be passed on, which a pack rarely has.
    if (cleared == 0 || listed == n) return;
    for (uint32_t i = 1; i < n; ++i)
        if (RepeatsPrevious(entries, i) && !(entries[i - 1].iFlags & kFlagChecksumIsContent))
            aEntries[i].iFlags = uint16_t(aEntries[i].iFlags & ~kFlagChecksumIsContent);
}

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
            if (k.crc != c) return k.crc < c;
            const EntryName& s = entries[k.entry].sName;
            return CompareName(s.GetBuffer(), s.GetCharCount(), name, length) < 0;
        });
    if (at == aKeys.end() || at->crc != crc) return nullptr;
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
