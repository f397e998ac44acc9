#include "EngineCore/LowLevel/Core/StringBatchOrder.h"

#include <algorithm>
#include <cstring>

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/RadixSort.h"
#include "EngineCore/LowLevel/Core/StringHashTable.h"

namespace Tarvex {
namespace EngineCore {

namespace {

// A key's place in the sort: the number that orders it at the current depth,
// the one that orders it among equals at the next depth (read with the first,
// while the key's bytes are at hand, so that most ties are settled without
// reading the key again), and its index in the batch (which also keeps equal
// numbers in batch order).
struct Rank {
    uint64_t radix;
    uint64_t next;
    uint32_t index;
};

// Runs this short are sorted by comparisons: a radix sort's counts cost more.
constexpr uint32_t kMinRadixSort = 256;
// The bytes a head holds, past which equal heads read further.
constexpr uint32_t kHeadBytes = 7;

bool RankLess(const Rank& a, const Rank& b) {
    return a.radix != b.radix ? a.radix < b.radix : a.index < b.index;
}

// Ranks in batch order within equal radixes come out so, by either sort; the
// sorted run is in `ranks` or `spare`, whichever is returned.
Rank* SortRunIn(Rank* ranks, Rank* spare, uint32_t n) {
    if (n < kMinRadixSort) {
        std::sort(ranks, ranks + n, RankLess);
        return ranks;
    }
    return RadixSortByRadix(ranks, spare, n);
}

// SortRunIn, the sorted run back in `ranks`.
void SortRun(Rank* ranks, Rank* spare, uint32_t n) {
    const Rank* sorted = SortRunIn(ranks, spare, n);
    if (sorted != ranks) std::memcpy(static_cast<void*>(ranks), sorted, size_t(n) * sizeof(Rank));
}

// The eight raw bytes of the key from `at` on as a big-endian number, zeros
// past its end: at equal lengths and equal bytes before `at`, a smaller
// number is a smaller key.
uint64_t BytesAt(const String& key, uint32_t at) {
    const uint32_t length = key.GetLength();
    const char* bytes = key.GetBuffer();
    uint64_t v = 0;
    if (at + 8 <= length) {
        static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the first byte read is the lowest");
        std::memcpy(&v, bytes + at, 8);
        return __builtin_bswap64(v);
    }
    for (uint32_t i = 0; i < 8; ++i) v = (v << 8) | (at + i < length ? uint8_t(bytes[at + i]) : 0u);
    return v;
}

// Where the caller wants the repeats marked: the sorted ranks' first and the
// marks (null when not wanted), one per rank.
struct RepeatMarks {
    const Rank* first;
    uint8_t* marks;
    // Every rank of the run but its first repeats the one before it.
    void MarkRun(const Rank* run, uint32_t n) const {
        if (marks && n > 1) std::memset(marks + (run - first) + 1, 1, n - 1);
    }
};

// Orders ranks whose keys share their raw length (below 255) and their first
// `at` bytes, each holding its next eight bytes in `next`: by those, then
// each tie eight bytes further.
void OrderTies(const String* keys, Rank* ranks, Rank* spare, uint32_t n, uint32_t at, const RepeatMarks& repeats) {
    const uint32_t length = keys[ranks[0].index].GetLength();
    if (at >= length) {
        repeats.MarkRun(ranks, n);  // equal keys: batch order stands
        return;
    }
    for (uint32_t i = 0; i < n; ++i) {
        ranks[i].radix = ranks[i].next;
        ranks[i].next = at + 8 < length ? BytesAt(keys[ranks[i].index], at + 8) : 0;
    }
    SortRun(ranks, spare, n);
    ForEachRadixTie(ranks, n, [&](Rank* tie, uint32_t m) { OrderTies(keys, tie, spare, m, at + 8, repeats); });
}

bool IsStrictlyIncreasing(const String* keys, uint32_t count) {
    for (uint32_t i = 1; i < count; ++i)
        if (!StringKeyOrder::Less(keys[i - 1], keys[i])) return false;
    return true;
}

}  // namespace

bool StringBatchOrder::Sort(const String* keys, uint32_t count, uint32_t* order, uint8_t* repeats) {
    // A batch written in key order (a saved table) is only checked.
    if (IsStrictlyIncreasing(keys, count)) {
        for (uint32_t i = 0; i < count; ++i) order[i] = i;
        if (repeats && count) std::memset(repeats, 0, count);
        return true;
    }
    Array<Rank> ranks;
    Array<Rank> spare;
    if (ranks.AddEmpty(count, false) == Array<Rank>::kInvalidIndex ||
        spare.AddEmpty(count, false) == Array<Rank>::kInvalidIndex)
        return false;
    for (uint32_t i = 0; i < count; ++i)
        ranks[i] = Rank{StringKeyOrder::Head(keys[i]), BytesAt(keys[i], kHeadBytes), i};
    // The whole batch is not copied back: the ties are ordered where it lies,
    // the other buffer their spare.
    Rank* r = SortRunIn(ranks.GetItems(), spare.GetItems(), count);
    Rank* rest = r == ranks.GetItems() ? spare.GetItems() : ranks.GetItems();
    // Keys that differ in their heads differ: only ties can hold repeats.
    const RepeatMarks marks{r, repeats};
    if (repeats) std::memset(repeats, 0, count);
    ForEachRadixTie(r, count, [&](Rank* tie, uint32_t m) {
        const uint32_t length = uint32_t(tie[0].radix >> 56);
        if (length == 0xFF) {
            // Keys of 255 raw bytes or more share one head whatever their lengths.
            auto compare = [keys](const Rank& a, const Rank& b) {
                return StringKeyOrder::Compare(StringKeyOrder::Of(keys[a.index]), StringKeyOrder::Of(keys[b.index]));
            };
            std::sort(tie, tie + m, [&compare](const Rank& a, const Rank& b) {
                const int c = compare(a, b);
                return c != 0 ? c < 0 : a.index < b.index;
            });
            if (repeats)
                for (uint32_t i = 1; i < m; ++i) repeats[(tie - r) + i] = compare(tie[i - 1], tie[i]) == 0;
        } else if (length > kHeadBytes + 1) {
            OrderTies(keys, tie, rest, m, kHeadBytes, marks);
        } else {
            marks.MarkRun(tie, m);  // a head holds the whole of a shorter key: equal heads are equal keys
        }
    });
    for (uint32_t i = 0; i < count; ++i) order[i] = r[i].index;
    return true;
}

}  // namespace EngineCore
}  // namespace Tarvex
