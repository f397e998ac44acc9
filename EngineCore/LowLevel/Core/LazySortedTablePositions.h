// LazySortedTablePositions<Tag>: where each entry of a LazySortedTable stands
// in key order while some wait in its tail, so that a read by position made
// between additions finds its entry without merging the tail (a merge moves
// the whole table: one per read made building a table quadratic).
//
// Slot g holds the tail entries whose keys fall in gap g (just before
// ordered entry g), then ordered entry g itself; slot n the tail entries
// after the last. Each slot's count tells how many tail entries it holds and
// whether a removal marked its ordered entry out. The slots go in blocks of
// kBlockSlots (8), and a Fenwick tree over the blocks keeps what each holds:
// position p is found by one descent of the tree to its block, then a scan
// of the block's counts (32 bytes side by side); a slot changes its count and
// climbs the tree. Each O(log n). The tree takes 4 bytes a block (40 KB at
// 80,000 entries, near the core) where one over the slots took 320 KB, whose
// lower levels and then the record apart from its leaf each missed the
// caches. The descent picks its way without a branch: at random, a branch
// was mispredicted at half the steps. The tail entries of a gap are kept in
// key order in a doubly linked list over their tail indices, whose ends lie
// apart from the counts (read only where a gap holds entries, and written
// without a read where one gets its first): the scan and an addition's count
// touch a line of counts, not one and a half of 12-byte records. Keys in any
// order leave about one in each gap; keys rising or falling within a gap go
// onto an end of its list at once; any other goes in after a walk of at most
// kMaxWalk entries, and is refused beyond (the table then merges, which
// empties every gap).
//
// Past the first core's cache (80 KB of samples, as every 8th radix, and
// 40 KB of tree at 80,000 entries, where 10,000 have 10 and 5 KB), each step of a bisection or of
// the descent waited for a load from the one before: both ask at each step
// for the two places the next step may read, and the descent asks for the
// counts of the four blocks it may end in two steps before its end.
//
// A new tail entry's gap is found by a bisection of the ordered entries'
// radixes (heads, or integer keys: 8 bytes each, 640 KB at 80,000, so its
// last steps missed the caches). The positions keep the radix of every
// kSampleEvery-th (16th) ordered entry (40 KB at 80,000, mostly near the
// core): the ordered entries' order cannot change while positions are built
// (only a merge moves them, and it drops the positions). Narrow bisects the
// samples, leaving a run of 15 radixes (two lines), which the table asks for
// early with the counts around it (Prefetch), while it copies the key.
// (Samples of samples, to bisect 1.3 KB first, measured no faster; every
// 16th radix rather than every 8th, 4 ns a tag less at 80,000.)
//
// Tags added one at a time in random order with an entry read by position
// after each (bench BM_TagTableBuildReading; loads of 7 to 10 on 8 cores):
// 245 ns a tag at 10,000 and 328 at 80,000 with the tree over slots and a
// bisection of all the heads; the blocks and samples, 239 and 304; the
// descent without a branch, 207 and 274; the bisections of the samples and
// of the run without one, 166 and 224. The same loop alone in a process
// (loads of 10 to 11, fastest of 14 runs each): 181 and 257 before the
// counts lay apart and the steps asked ahead, 180 and 238 after (the
// counts apart alone gained nothing, the descent asking ahead alone 3 ns);
// at a load of 1, fastest of 16: 171 and 228, with every 16th radix 173
// and 220 (172 and 241 before both).
//
// An addition's Insert waits (Defer) for the table's next read or change:
// the records of its gap were asked for when its key was narrowed, and a
// read descends the tree (Descend) while they arrive, then inserts it and
// corrects the spot it found without it (FindAfterInsert). Inserted at once,
// its gap's count and list ends were asked for some 50 ns before use, and
// past the caches each addition waited for them. With the run's middle line
// asked for too (the bisection reads it first), the merge asking ahead for
// the tail entries it takes and the read for its block's values (the bench,
// each side fastest of 6 turns, a load of 2): 187 and 237 ns a tag before,
// 184 and 227 after.
//
// What a tag costs more at 80,000 than at 10,000 (about 40 ns at a load of
// 2, 60 under a parallel build) is spread over every record that outgrows
// the core's 1 MB cache: timed apart under load, the addition's own work,
// its deferred insert, the read's descent and scan, and the merges each grew
// by 15 to 35 cycles a tag. None alone is worth much; the same loop in a
// driver with one of them left out (the hash slot, the filter word, the
// read's block and value, an insert's compare in a gap) was at most 3 ns a
// tag faster at 80,000. Measured and left out: a tree of 32-way nodes of
// running sums (three levels at both sizes) was 19 ns a tag faster at 10,000
// but 13 at 80,000, so the ratio rose (the bench, alternated, loads of 2 to
// 6: 1.26 to 1.35, against 1.20 to 1.24); blocks of 16 gaps, samples of
// every 32nd radix and a descent asking two levels ahead past 16 KB of tree
// gained nothing or lost (the driver). Nor, alternated with the table as it
// is (ratios idle, then under a parallel build at a load of 10): 16-bit gap
// counts (160 KB at 80,000; 1.20-1.27, 1.27-1.42 against 1.22, 1.26-1.32);
// blocks of 16 gaps with 16-bit counts and a branch-free scan of the block
// (1.22-1.31, 1.26-1.37, and 2-5 ns a tag slower at 10,000); no early fetch
// of the gap lists' ends (1.24-1.29 against 1.21-1.23); the read's gap
// found without branches before the deferred insert and its ends fetched
// early (1.23-1.35 against 1.22-1.32); huge pages for the heap (1.20-1.24
// against 1.22-1.24). A saving counts only if it is 1.25 times larger at
// 80,000 than at 10,000; what might be is fewer lines a tag, such as a copy
// of the values in the block records, which is a new layout.
//
// Promises:
//  - After Begin, Sample (optional), BeginOut/BeginAppend (tail entries in
//    key order) and Finish, and any changes made since through SetHeld,
//    Insert, Unlink and Renumber, Find(p) gives the entry at position p of
//    the key order, and Narrow bounds the first ordered entry of a radix.
//    A deferred addition is only held for the table, which inserts it
//    before any other change or read; dropping the positions drops it.
//  - Only Reserve allocates; Begin and Sample need the room Reserve made
//    (HasRoom).
#pragma once

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <cstring>

#include "EngineCore/LowLevel/Core/Array.h"

namespace Tarvex {
namespace EngineCore {

template <uint8_t Tag = kMemTagDefault>
class LazySortedTablePositions {
public:
    static constexpr uint32_t kNone = 0xFFFFFFFFu;
    static constexpr uint32_t kMaxWalk = 32;
    static constexpr uint32_t kBlockShift = 3;
    static constexpr uint32_t kBlockSlots = 1u << kBlockShift;
    static constexpr uint32_t kSampleShift = 4;
    static constexpr uint32_t kSampleEvery = 1u << kSampleShift;
    // An ordered entry's index, or a tail entry's.
    struct Place {
        bool ordered;
        uint32_t index;
    };

    LazySortedTablePositions() = default;
    LazySortedTablePositions(LazySortedTablePositions&& other) noexcept
        : tree(std::move(other.tree)), counts(std::move(other.counts)), ends(std::move(other.ends)),
          links(std::move(other.links)),
          samples(std::move(other.samples)), deferred(other.deferred), top(other.top), built(other.built) {
        other.built = false;
        other.deferred.entry = kNone;
    }

    // Room for positions over `ordered` entries and `waiting` tail entries;
    // false when memory runs out (what was there stays).
    bool Reserve(uint32_t ordered, uint32_t waiting) {
        return ReserveDoubling(tree, Blocks(ordered) + 1) && ReserveDoubling(counts, uint64_t(ordered) + 1) &&
               ReserveDoubling(ends, uint64_t(ordered) + 1) && ReserveDoubling(links, waiting) &&
               ReserveDoubling(samples, Samples(ordered));
    }
    bool HasRoom(uint32_t ordered, uint32_t waiting) const {
        return tree.GetCapacity() >= Blocks(ordered) + 1 && counts.GetCapacity() >= uint64_t(ordered) + 1 &&
               ends.GetCapacity() >= uint64_t(ordered) + 1 && links.GetCapacity() >= waiting &&
               samples.GetCapacity() >= Samples(ordered);
    }
    bool IsBuilt() const { return built; }
    // Forgets the positions (the table changed beyond what they follow).
    void Drop() {
        built = false;
        deferred.entry = kNone;
    }
    void Release() {
        tree.RemoveAll(true);
        counts.RemoveAll(true);
        ends.RemoveAll(true);
        links.RemoveAll(true);
        samples.RemoveAll(true);
        Drop();
    }

    // Starts over for `ordered` entries, all held, and empty gaps (room
    // made); no samples until Sample.
    void Begin(uint32_t ordered) {
        Drop();
        tree.RemoveAll(false);
        tree.AddEmpty(uint32_t(Blocks(ordered)) + 1, false);
        counts.RemoveAll(false);
        counts.AddEmpty(ordered + 1, false);
        std::memset(static_cast<void*>(counts.GetItems()), 0, sizeof(uint32_t) * (uint64_t(ordered) + 1));
        // A gap's ends are read only while it holds entries: left as they are.
        ends.RemoveAll(false);
        ends.AddEmpty(ordered + 1, false);
        samples.RemoveAll(false);
        top = 1;
        while (top * 2 < tree.GetCount()) top *= 2;
    }
    // Keeps the radix of every kSampleEvery-th of the `ordered` entries,
    // `radixOf(i)` giving entry i's (ascending with i).
    template <typename RadixOf>
    void Sample(uint32_t ordered, RadixOf radixOf) {
        samples.RemoveAll(false);
        samples.AddEmpty(uint32_t(Samples(ordered)), false);
        for (uint32_t i = 0; i < samples.GetCount(); ++i) samples[i] = radixOf(i << kSampleShift);
    }
    // The ordered entry at `index` is marked out.
    void BeginOut(uint32_t index) { counts[index] |= kOut; }
    // The tail entry `entry` goes in `gap`, after those given before it there.
    void BeginAppend(uint32_t entry, uint32_t gap) { Append(entry, gap); }
    // The blocks' sums over the slots given, then the tree's: O(n).
    void Finish() {
        const uint32_t size = tree.GetCount();
        std::memset(static_cast<void*>(tree.GetItems()), 0, sizeof(uint32_t) * size);
        for (uint32_t g = 0; g < counts.GetCount(); ++g) tree[(g >> kBlockShift) + 1] += Held(counts[g]);
        for (uint32_t i = 1; i < size; ++i) {
            const uint32_t parent = i + (i & (0u - i));
            if (parent < size) tree[parent] += tree[i];
        }
        built = true;
    }

    void SetHeld(uint32_t index, bool held) {
        if (held) {
            counts[index] &= ~kOut;
        } else {
            counts[index] |= kOut;
        }
        AddAt(index, held ? 1 : -1);
    }
    // Puts tail entry `entry` into `gap` in key order, `before(a, b)` telling
    // whether tail entry a goes before b; false, nothing changed, when that
    // takes a walk longer than kMaxWalk.
    template <typename Before>
    bool Insert(uint32_t entry, uint32_t gap, Before before);
    // Takes tail entry `entry` out of its gap.
    void Unlink(uint32_t entry);
    // Tail entry `from` now lives at `to` (whose own entry went).
    void Renumber(uint32_t from, uint32_t to);
    // An addition whose Insert waits for the table's next read or change:
    // tail entry `entry`, whose gap lies among ordered entries [first, last]
    // (Narrow's run). At most one; dropped with the positions.
    struct Deferred {
        uint32_t entry;
        uint32_t first;
        uint32_t last;
    };
    void Defer(uint32_t entry, uint32_t first, uint32_t last) { deferred = Deferred{entry, first, last}; }
    bool HasDeferred() const { return deferred.entry != kNone; }
    // The deferred addition, no longer waiting: the caller inserts it.
    Deferred TakeDeferred() {
        const Deferred taken = deferred;
        deferred.entry = kNone;
        return taken;
    }
    // Where the descent of the tree leaves a position: the slots of `block`
    // hold it, `rest` entries into them.
    struct Spot {
        uint32_t block;
        uint32_t rest;
    };
    Spot Descend(uint32_t position) const;
    // The entry at a spot Descend gave, the slots unchanged since.
    Place Scan(Spot spot) const;
    // The entry at `position` (below the table's count).
    Place Find(uint32_t position) const { return Scan(Descend(position)); }
    // The entry at `position`, Descend having given `spot` before one tail
    // entry went into `gap`: the blocks before the spot's may hold one more.
    Place FindAfterInsert(uint32_t position, Spot spot, uint32_t gap) const {
        if ((gap >> kBlockShift) < spot.block) {
            if (spot.rest == 0) return Find(position);  // now the last of a block before
            --spot.rest;
        }
        return Scan(spot);
    }
    // Narrows [0, ordered) to [first, last): the first ordered entry whose
    // radix is not below `radix` lies in it, or is `last`. All of it when
    // not sampled.
    void Narrow(uint64_t radix, uint32_t ordered, uint32_t& first, uint32_t& last) const {
        first = 0;
        last = ordered;
        const uint32_t sampled = samples.GetCount();
        if (sampled == 0) return;
        assert(sampled == Samples(ordered));
        Run(FirstNotBelow(samples.GetItems(), sampled, radix), ordered, first, last);
    }
    // The index of the first of `radixes[0, count)` (ascending) not below
    // `radix`, or count. No branch on the way: the way is at random, and a
    // branch mispredicted at half the steps of a bisection of the samples
    // cost more than their loads. Each step asks for both places the next
    // one may read (a prefetch past the end reads nothing).
    static uint32_t FirstNotBelow(const uint64_t* radixes, uint32_t count, uint64_t radix) {
        if (count == 0) return 0;
        uint32_t at = 0;
        for (uint32_t n = count; n > 1; n -= n / 2) {
            const uint32_t half = n / 2, ahead = (n - half) / 2;
            __builtin_prefetch(radixes + at + ahead);
            __builtin_prefetch(radixes + at + half + ahead);
            at += half & (0u - uint32_t(radixes[at + half] < radix));
        }
        return at + uint32_t(radixes[at] < radix);
    }
    // Of `items` sampled every kSampleEvery-th, sample j - 1 below a radix
    // and sample j not (or j the count of samples): the first item not
    // below it lies in [first, last), or is `last`.
    static void Run(uint32_t j, uint32_t items, uint32_t& first, uint32_t& last) {
        first = j == 0 ? 0 : ((j - 1) << kSampleShift) + 1;
        last = j == 0 ? 0 : uint32_t(std::min<uint64_t>(uint64_t(j) << kSampleShift, items));
    }
    // Starts fetching the counts and the list ends of the gaps before
    // ordered entries [first, last] (at most kSampleEvery of them: two lines
    // of counts, three of ends at most); the ends to be written.
    void Prefetch(uint32_t first, uint32_t last) const {
        __builtin_prefetch(counts.GetItems() + first);
        __builtin_prefetch(counts.GetItems() + last);
        __builtin_prefetch(ends.GetItems() + first, 1);
        __builtin_prefetch(ends.GetItems() + first + (last - first) / 2, 1);
        __builtin_prefetch(ends.GetItems() + last, 1);
    }

private:
    static constexpr uint32_t kOut = 0x80000000u;
    // A slot's count: its tail entries, kOut when its ordered entry is out.
    static uint32_t Entries(uint32_t count) { return count & ~kOut; }
    // The entries the slot holds: its tail entries, then its ordered one.
    static uint32_t Held(uint32_t count) { return Entries(count) + 1 - (count >> 31); }
    // The first and last tail entries of a gap, while it holds any.
    struct Ends {
        uint32_t first;
        uint32_t last;
    };
    struct Link {
        uint32_t gap;
        uint32_t prev;
        uint32_t next;
    };
    // Blocks over the ordered + 1 slots, and samples over the ordered entries.
    static uint64_t Blocks(uint32_t ordered) { return (uint64_t(ordered) + kBlockSlots) >> kBlockShift; }
    static uint64_t Samples(uint32_t ordered) { return (uint64_t(ordered) + kSampleEvery - 1) >> kSampleShift; }
    template <typename T>
    static bool ReserveDoubling(Array<T, Tag>& array, uint64_t count) {
        const uint32_t capacity = array.GetCapacity();
        if (count <= capacity) return true;
        if (count > 0xFFFFFFFEu) return false;
        const uint64_t wanted = std::max<uint64_t>(count, std::max(uint64_t(capacity) * 2, uint64_t(16)));
        return array.Grow(uint32_t(std::min<uint64_t>(wanted, 0xFFFFFFFEu)) - capacity);
    }
    // The link of `entry`, made within the room reserved.
    Link& LinkOf(uint32_t entry) {
        if (entry >= links.GetCount()) links.AddEmpty(entry + 1 - links.GetCount(), false);
        return links[entry];
    }
    // Slot `slot` holds `delta` more: its block and those after it in the tree.
    void AddAt(uint32_t slot, int32_t delta) {
        for (uint32_t i = (slot >> kBlockShift) + 1; i < tree.GetCount(); i += i & (0u - i)) tree[i] += uint32_t(delta);
    }
    void Append(uint32_t entry, uint32_t gap);
    // Links `entry` into `gap` just before `next` (not its first).
    void LinkBefore(uint32_t entry, uint32_t gap, uint32_t next);

    Array<uint32_t, Tag> tree;  // 1-based over the blocks: tree[0] unused
    Array<uint32_t, Tag> counts;  // by slot
    Array<Ends, Tag> ends;        // by slot
    Array<Link, Tag> links;     // by tail index
    Array<uint64_t, Tag> samples;  // every kSampleEvery-th ordered entry's radix
    Deferred deferred{kNone, 0, 0};
    uint32_t top = 1;  // the largest power of two below tree's count
    bool built = false;
};

template <uint8_t Tag>
void LazySortedTablePositions<Tag>::Append(uint32_t entry, uint32_t gap) {
    Ends& e = ends[gap];
    if (Entries(counts[gap]) == 0) {
        // Written, not read: an empty gap's ends are stale.
        LinkOf(entry) = Link{gap, kNone, kNone};
        e = Ends{entry, entry};
    } else {
        LinkOf(entry) = Link{gap, e.last, kNone};
        links[e.last].next = entry;
        e.last = entry;
    }
    ++counts[gap];
}

template <uint8_t Tag>
void LazySortedTablePositions<Tag>::LinkBefore(uint32_t entry, uint32_t gap, uint32_t next) {
    const uint32_t prev = links[next].prev;
    LinkOf(entry) = Link{gap, prev, next};
    links[prev].next = entry;
    links[next].prev = entry;
    ++counts[gap];
}

template <uint8_t Tag>
template <typename Before>
bool LazySortedTablePositions<Tag>::Insert(uint32_t entry, uint32_t gap, Before before) {
    if (Entries(counts[gap]) == 0 || before(ends[gap].last, entry)) {
        Append(entry, gap);
    } else if (Ends& e = ends[gap]; before(entry, e.first)) {
        LinkOf(entry) = Link{gap, kNone, e.first};
        links[e.first].prev = entry;
        e.first = entry;
        ++counts[gap];
    } else {
        // Between the ends: the first entry after it is at most `last`.
        uint32_t next = links[e.first].next;
        for (uint32_t steps = 1; before(next, entry); next = links[next].next)
            if (++steps > kMaxWalk) return false;
        LinkBefore(entry, gap, next);
    }
    AddAt(gap, 1);
    return true;
}

template <uint8_t Tag>
void LazySortedTablePositions<Tag>::Unlink(uint32_t entry) {
    const Link link = links[entry];
    Ends& e = ends[link.gap];
    if (link.prev == kNone) {
        e.first = link.next;
    } else {
        links[link.prev].next = link.next;
    }
    if (link.next == kNone) {
        e.last = link.prev;
    } else {
        links[link.next].prev = link.prev;
    }
    --counts[link.gap];
    AddAt(link.gap, -1);
}

template <uint8_t Tag>
void LazySortedTablePositions<Tag>::Renumber(uint32_t from, uint32_t to) {
    const Link link = links[from];
    links[to] = link;
    Ends& e = ends[link.gap];
    if (link.prev == kNone) {
        e.first = to;
    } else {
        links[link.prev].next = to;
    }
    if (link.next == kNone) {
        e.last = to;
    } else {
        links[link.next].prev = to;
    }
}

template <uint8_t Tag>
typename LazySortedTablePositions<Tag>::Spot LazySortedTablePositions<Tag>::Descend(uint32_t position) const {
    // The most blocks whose entries all lie before `position`.
    // Each step picks its way without a branch: the way is at random, and a
    // branch mispredicted at half the steps cost more than the whole descent.
    // It asks for both places the next step may read (past the tree's end,
    // a prefetch reads nothing).
    const uint32_t* sums = tree.GetItems();
    const uint32_t size = tree.GetCount();
    uint32_t block = 0, rest = position;
    for (uint32_t step = top; step != 0; step >>= 1) {
        const uint32_t next = block + step;
        __builtin_prefetch(sums + block + step / 2);
        __builtin_prefetch(sums + next + step / 2);
        if (step == 2) {  // the block is one of the next four
            __builtin_prefetch(counts.GetItems() + (block << kBlockShift));
            __builtin_prefetch(counts.GetItems() + ((block + 2) << kBlockShift));
        }
        const uint32_t held = next < size ? sums[next] : 0xFFFFFFFFu;
        const uint32_t take = 0u - uint32_t(held <= rest);  // all ones when the block goes before
        block += step & take;
        rest -= held & take;
    }
    return Spot{block, rest};
}

template <uint8_t Tag>
typename LazySortedTablePositions<Tag>::Place LazySortedTablePositions<Tag>::Scan(Spot spot) const {
    // The most slots of the block whose entries lie before the spot: the
    // slot after them, `at`, holds it, `rest` entries into it.
    uint32_t at = spot.block << kBlockShift, rest = spot.rest;
    for (uint32_t held = Held(counts[at]); held <= rest; held = Held(counts[++at])) rest -= held;
    assert(at < counts.GetCount());
    const uint32_t entries = Entries(counts[at]);
    if (rest >= entries) return Place{true, at};
    // In the gap: its list walked from the nearer end.
    uint32_t entry;
    if (rest < entries / 2) {
        for (entry = ends[at].first; rest > 0; --rest) entry = links[entry].next;
    } else {
        for (entry = ends[at].last, rest = entries - 1 - rest; rest > 0; --rest) entry = links[entry].prev;
    }
    return Place{false, entry};
}

}  // namespace EngineCore
}  // namespace Tarvex
