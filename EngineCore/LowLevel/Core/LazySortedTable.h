// LazySortedTable<K, V, Order, Tag>: a table that reads by position in the
// ascending key order of its sorted tables (IntegerHashTable64's for
// LazySortedTable64, StringHashTable's for String keys with StringKeyOrder),
// but takes additions and removals in constant time. A key that does not go
// after the last one waits in an unsorted tail, found through a small
// open-addressing hash; a key taken out of the ordered entries waits there
// too, as a mark over its entry. The tail is sorted and merged into the
// ordered entries in one backward pass (marked entries dropped) when it grows
// past a quarter of them. Adding or removing n keys in any order costs
// O(n log n) in all, where a sorted insertion or removal each shifts half the
// table every time.
//
// The count needs no merge: the ordered entries and the tail's, less twice
// the marks. Reads by position made between changes of the tail go through
// the positions (LazySortedTablePositions.h): a Fenwick tree over blocks of
// the gaps between the ordered entries, with samples of the ordered heads to
// find a new key's gap, set up at a read once the tail has changed after
// reads before, then kept by each addition and removal, O(log n) a read and
// a change (an addition's own gap is found and counted at the next read or
// change, whose work overlaps the misses of its records; one that would
// walk a long list merges there); the tail is merged when it fills, as
// without reads. A
// walk merges instead: at once when the last change was followed by one, or
// once its reads since the change have cost as much as a merge (kReadCost),
// so that each read after is a plain index. (A merge at each read made
// building a table quadratic: 7.6 s for 80,000 tags with a count read after
// each; with an entry read by position after each, now 0.06 s of thread
// time, at a load of 35 on 8 cores.)
//
// The ordered arrays double when they grow, so an entry is copied about once
// by growth, and each is moved about five times by merges. A longer tail (a
// merge at half of the ordered part, or all of it) moves entries fewer times
// but costs more: the tail's hash and its sort then span as much memory as
// the table, and every addition writes a hash slot at random in it, which
// misses the caches where the short tail's did not.
//
// Keys whose bytes live elsewhere (String) cost a cache miss or two at each
// step of a bisection, and the misses grow with the table. Such tables also
// keep a filter: two bits per key in one 64-bit word picked by the key's
// hash, set for every key in the ordered entries and the tail. A look-up of
// a key whose bits are not both set answers "absent" at once (a new tag is
// checked and added without any walk); a present key, or the odd absent one
// whose bits other keys set, is looked up as before. Bits are only ever
// added, so the filter cannot hide a key; keys taken out leave theirs set
// until the filter is rebuilt, which happens when it grows (at least 16 bits
// per key) and once as many keys have gone as remain.
//
// The tail is sorted by a radix pass over a number per entry, its head (below)
// or an integer key itself, in a pair of small arrays beside the tail: the
// passes read and write them in order, so the sort costs the same per key at
// any size where a comparison sort took log n steps a key (and more misses as
// the tail outgrew a cache). A tail already in order (keys added in ascending
// runs, as heap addresses often are) is not moved at all. Keys are compared
// only where their numbers tie. The tail and these arrays double when they
// grow, like the ordered ones.
//
// The merge of the tail, and a bisection, compare keys again and again. Where
// Order also gives Head (StringKeyOrder does), each key keeps its head beside
// it, in the tail entry and in an array next to the ordered keys: a number
// whose order never contradicts the keys' (a smaller head is a smaller key), so
// the key's bytes are read only when two heads are equal. The merge and the
// bisection then walk dense arrays, not blocks scattered over the heap.
//
// Order gives Less, Equal and Hash over keys and over whatever else a look-up
// takes (a C string for String keys): equal keys hash alike; Head, if given,
// is alike for equal keys.
//
// Promises:
//  - Every read by position (GetCount, GetKeyAt, GetValueAt, GetValues) sees
//    exactly the entries, in the order, that a table sorted at each addition
//    would hold after the same calls: keys unique and ascending. A walk that
//    reads GetCount at each step sees an addition made during the walk as an
//    insertion, as it would there. GetCount never merges; GetValues always
//    does (the values then lie in one array). A key or value read by
//    position stays where it is until the next change or read by position
//    (which may merge); a String key moved keeps its bytes where they were.
//  - A look-up by key (GetValue), Add and Remove answer for the tail (and
//    its marks) as well without merging it.
//  - Add and Remove reserve the room their merge will need, so the merge
//    (which may run inside a const read) neither allocates nor fails: keys
//    and values move (a String moves without allocating). Add returns false
//    with nothing changed when memory runs out, also when a key's own copy
//    fails; Remove then takes the entry out at once. Room is kept between
//    merges: once grown, steady use allocates nothing. The filter's room is
//    reserved alike; it is never written by a read. The positions' room is
//    reserved alike once reads by position meet a tail; a read that finds
//    none merges instead.
//  - Pointer values are never freed.
// Reads are const but may merge (mutable state): one thread only, as for every
// engine table.
#pragma once

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/HashTable.h"
#include "EngineCore/LowLevel/Core/LazySortedTablePositions.h"
#include "EngineCore/LowLevel/Core/RadixSort.h"
#include "EngineCore/LowLevel/Core/SlotHash.h"
#include "EngineCore/LowLevel/Core/String.h"

namespace Tarvex {
namespace EngineCore {

// Whether Order gives a head for keys of type K.
template <typename Order, typename K, typename = void>
struct OrderHasHead : std::false_type {};
template <typename Order, typename K>
struct OrderHasHead<Order, K, decltype(void(Order::Head(std::declval<const K&>())))> : std::true_type {};

template <typename K, typename V, typename Order, uint8_t Tag = kMemTagDefault>
class LazySortedTable {
public:
    LazySortedTable() = default;
    LazySortedTable(const LazySortedTable&) = delete;
    LazySortedTable& operator=(const LazySortedTable&) = delete;
    // Takes the other's entries, tail included; the other is left empty.
    LazySortedTable(LazySortedTable&& other) noexcept
        : ordered(std::move(other.ordered)),
          tail(std::move(other.tail)),
          ranks(std::move(other.ranks)),
          spareRanks(std::move(other.spareRanks)),
          slots(std::move(other.slots)),
          filter(std::move(other.filter)),
          generation(other.generation),
          slotShift(other.slotShift),
          filterShift(other.filterShift),
          filterStale(other.filterStale),
          positions(std::move(other.positions)),
          marks(other.marks),
          epochReads(other.epochReads),
          lastEpochReads(other.lastEpochReads),
          positionsWanted(other.positionsWanted) {
        other.marks = 0;
        other.epochReads = 0;
        other.lastEpochReads = 0;
        other.positionsWanted = false;
        other.generation = 1;
        other.slotShift = 32;
        other.filterShift = 32;
        other.filterStale = 0;
    }

    // Adds (key, value); false when the key is present or memory runs out.
    bool Add(const K& key, const V& value);
    // Adds (keys[i], values[i]) for i < count with one sort and one merge; the
    // outcome of adding them one by one (keys present and later repeats are
    // skipped). False, the table unchanged, when memory runs out.
    bool AddBatch(const K* keys, const V* values, uint32_t count);
    // Takes the key out; an absent key does nothing.
    template <typename Q>
    void Remove(const Q& key);
    // Removes every entry; `release` also returns the storage.
    void RemoveAll(bool release = true);

    // The entries held: the ordered ones and the tail's, less twice the
    // marks (each stands for an ordered entry taken out).
    uint32_t GetCount() const { return ordered.GetCount() + tail.GetCount() - 2 * marks; }
    const K& GetKeyAt(uint32_t index) const {
        const Place place = Locate(index, true);
        return place.ordered ? ordered.keys[place.index] : tail[place.index].key;
    }
    const V& GetValueAt(uint32_t index) const {
        const Place place = Locate(index, false);
        return place.ordered ? ordered.values[place.index] : tail[place.index].value;
    }
    // The GetCount() values in key order, for a walk that reads them all: one
    // merge check, not one per read. Valid until the next Add, AddBatch,
    // Remove or RemoveAll (which may move or reorder them).
    const V* GetValues() const {
        epochReads += ordered.GetCount() + tail.GetCount();  // a read of them all
        Settle();
        return ordered.values.GetItems();
    }
    // The value of `key`, or null when absent; leaves the tail as it is.
    template <typename Q>
    const V* GetValue(const Q& key) const;
    // Entries still waiting in the tail.
    uint32_t GetPendingCount() const { return tail.GetCount(); }

private:
    static constexpr bool kHeaded = OrderHasHead<Order, K>::value;
    // Integer keys ordered as numbers are their own radix: equal numbers are
    // equal keys.
    static constexpr bool kIntegerKeys = std::is_same<Order, NumericKeyOrder<K>>::value;
    struct NoHead {};
    using Head = std::conditional_t<kHeaded, uint64_t, NoHead>;
    struct Entry {
        K key;
        V value;
        uint32_t mix;  // Mix(key): the hash slot and the filter bits
        // A mark: the ordered entry of this key is taken out (no other tail
        // entry shares a key with the ordered ones).
        bool removed = false;
        Head head{};  // takes no more room than the padding when unheaded
    };
    // A tail entry's place in the sort: its radix (the head, an integer key,
    // or 0 for other orders, whose keys then all tie) and its index.
    struct Rank {
        uint64_t radix;
        uint32_t index;
    };
    // The ordered entries: keys unique and ascending, their values, and in
    // step with them the heads (when headed: a bisection and the merge walk
    // them, not the keys' scattered bytes) and the mixes (when filtered: the
    // filter is set again from them without reading the keys). Arrays not
    // kept stay empty. Every change that moves an entry is made here, so the
    // four never fall out of step.
    struct OrderedEntries {
        Array<K, Tag> keys;
        Array<V, Tag> values;
        Array<uint64_t, Tag> heads;
        Array<uint32_t, Tag> mixes;

        uint32_t GetCount() const { return keys.GetCount(); }
        Head HeadAt(uint32_t index) const {
            if constexpr (kHeaded) {
                return heads[index];
            } else {
                (void)index;
                return Head{};
            }
        }
        // Room for `count` entries in every array kept, doubled at least. An
        // array grown alone only holds spare room: nothing to undo on failure.
        bool Reserve(uint32_t count) {
            uint32_t capacity = std::min(keys.GetCapacity(), values.GetCapacity());
            if (kHeaded) capacity = std::min(capacity, heads.GetCapacity());
            if (kFiltered) capacity = std::min(capacity, mixes.GetCapacity());
            if (count <= capacity) return true;
            const uint64_t wanted = std::max<uint64_t>(count, std::max(uint64_t(capacity) * 2, uint64_t(16)));
            const uint32_t target = uint32_t(std::min<uint64_t>(wanted, 0xFFFFFFFEu));
            return GrowTo(keys, target) && GrowTo(values, target) && (!kHeaded || GrowTo(heads, target)) &&
                   (!kFiltered || GrowTo(mixes, target));
        }
        // Appends an entry (room reserved); false, nothing added, when the
        // key's copy failed.
        bool Append(const K& key, const V& value, const Head& head, uint32_t mix) {
            const uint32_t n = keys.GetCount();
            keys.Add(key);
            if (!CopiedFaithfully(keys[n], key)) {
                keys.RemoveAt(n);
                return false;
            }
            values.Add(value);
            if constexpr (kHeaded) heads.Add(head);
            if constexpr (kFiltered) mixes.Add(mix);
            (void)head;
            (void)mix;
            return true;
        }
        // `count` entries more at the end, for Move and Take to fill (room
        // reserved: nothing is allocated).
        void Extend(uint32_t count) {
            keys.AddEmpty(count, false);
            values.AddEmpty(count, false);
            if constexpr (kHeaded) heads.AddEmpty(count, false);
            if constexpr (kFiltered) mixes.AddEmpty(count, false);
        }
        void Move(uint32_t to, uint32_t from) {
            keys[to] = std::move(keys[from]);
            values[to] = std::move(values[from]);
            if constexpr (kHeaded) heads[to] = heads[from];
            if constexpr (kFiltered) mixes[to] = mixes[from];
        }
        // Moves a tail entry in at `to`.
        void Take(uint32_t to, Entry& entry) {
            keys[to] = std::move(entry.key);
            values[to] = std::move(entry.value);
            if constexpr (kHeaded) heads[to] = entry.head;
            if constexpr (kFiltered) mixes[to] = entry.mix;
        }
        void Erase(uint32_t at, uint32_t count) {
            keys.RemoveAt(at, count);
            values.RemoveAt(at, count);
            if constexpr (kHeaded) heads.RemoveAt(at, count);
            if constexpr (kFiltered) mixes.RemoveAt(at, count);
        }
        void Clear(bool release) {
            keys.RemoveAll(release);
            values.RemoveAll(release);
            heads.RemoveAll(release);
            mixes.RemoveAll(release);
        }

    private:
        template <typename T>
        static bool GrowTo(Array<T, Tag>& array, uint32_t target) {
            return array.GetCapacity() >= target || array.Grow(target - array.GetCapacity());
        }
    };
    // Tails this short are sorted by comparisons: a radix sort's counts cost more.
    static constexpr uint32_t kMinRadixSort = 256;
    // A hash slot is in use while its stamp equals the table's generation, so
    // that a merge empties every slot by counting up.
    struct Slot {
        uint32_t stamp;
        uint32_t index;  // in the tail
    };
    static constexpr uint32_t kMinTail = 64;
    static constexpr uint32_t kMinSlots = 128;
    // Keys compared in place (integers) are bisected as cheaply as a filter
    // is read: only keys that live out of line get one.
    static constexpr bool kFiltered = !std::is_trivially_copyable<K>::value;
    static constexpr uint32_t kMinFilterWords = 16;
    static constexpr uint32_t kMaxFilterWords = 1u << 24;  // 128 MB: 64M keys at 16 bits

    void Settle() const {
        if (__builtin_expect(tail.GetCount() != 0, 0)) Merge();
    }
    using Positions = LazySortedTablePositions<Tag>;
    using Place = typename Positions::Place;
    // A read through the positions costs about as much as this many steps
    // of a merge: the reads made since the tail last changed pay for a merge
    // once they reach the table's size divided by it.
    static constexpr uint32_t kReadCost = 32;
    // Where the entry at `position` is, whose key (`key`) or value the
    // caller reads: in the ordered entries once the tail is merged (or
    // empty), else through the positions.
    Place Locate(uint32_t position, bool key) const {
        ++epochReads;
        if (__builtin_expect(tail.GetCount() == 0, 1)) return Place{true, position};
        return LocateWithTail(position, key);
    }
    // The tail changes: the reads made since are counted anew.
    void NewEpoch() {
        lastEpochReads = epochReads;
        epochReads = 0;
    }
    __attribute__((noinline)) Place LocateWithTail(uint32_t position, bool key) const;
    // Starts fetching the keys (`key`) or the values of the ordered entries
    // of a block of the positions' slots.
    void PrefetchBlock(uint32_t block, bool key) const {
        const uint32_t n = ordered.GetCount();
        const uint32_t first = block << Positions::kBlockShift;
        if (first >= n) return;
        const uint32_t last = std::min(first + Positions::kBlockSlots, n) - 1;
        if (key) {
            __builtin_prefetch(ordered.keys.GetItems() + first);
            __builtin_prefetch(ordered.keys.GetItems() + (first + last) / 2);
            __builtin_prefetch(ordered.keys.GetItems() + last);
        } else {
            __builtin_prefetch(ordered.values.GetItems() + first);
            __builtin_prefetch(ordered.values.GetItems() + last);
        }
    }
    // Inserts the addition the positions hold deferred (HasDeferred),
    // merging instead when its gap's list would take too long a walk: the
    // gap it went into, or Positions::kNone. Callers ask first, inline: a
    // call at each addition cost tables without reads 3 to 5%.
    uint32_t PlaceDeferred() const;
    // Sets the positions up for the table as it stands; false without room.
    bool BuildPositions() const;
    // Room for the positions with `waiting` tail entries, once reads by
    // position have met a tail; the positions are dropped when it fails.
    void ReservePositions(uint32_t waiting);
    // Whether tail entry a goes before tail entry b.
    bool TailBefore(uint32_t a, uint32_t b) const {
        return HeadLess(tail[a].head, tail[a].key, tail[b].head, tail[b].key);
    }
    // The ordered entries [first, last) among which the lower bound of `key`
    // (of that head) lies, or is `last`: one run between two samples of the
    // positions, while they are built or being built, else all of them.
    template <typename Q>
    void Narrow(const Head& head, const Q& key, uint32_t& first, uint32_t& last) const {
        if constexpr (kHeaded) {
            positions.Narrow(head, ordered.GetCount(), first, last);
        } else if constexpr (kIntegerKeys) {
            positions.Narrow(uint64_t(key), ordered.GetCount(), first, last);
        } else {
            (void)head;
            (void)key;
            first = 0;
            last = ordered.GetCount();
        }
    }
    // Starts fetching what LowerBound and the positions' Insert read for a
    // key narrowed to [first, last): a run of 15 radixes spans three lines
    // at most of its starting places, and the bisection reads the middle one
    // first (unasked, it missed there three times in four).
    void PrefetchRun(uint32_t first, uint32_t last) const {
        const uint32_t middle = first + (std::max(first, last) - first) / 2;
        const uint32_t end = std::max(first, last) - (last > first);
        if constexpr (kHeaded) {
            __builtin_prefetch(ordered.heads.GetItems() + first);
            __builtin_prefetch(ordered.heads.GetItems() + middle);
            __builtin_prefetch(ordered.heads.GetItems() + end);
        } else if constexpr (kIntegerKeys) {
            __builtin_prefetch(ordered.keys.GetItems() + first);
            __builtin_prefetch(ordered.keys.GetItems() + middle);
            __builtin_prefetch(ordered.keys.GetItems() + end);
        }
        positions.Prefetch(first, last);
    }
    // How many ordered keys go before `key` (of that head), Narrow having
    // given [first, last).
    template <typename Q>
    uint32_t LowerBound(const Head& head, const Q& key, uint32_t first, uint32_t last) const;
    // FindSorted for a key Narrow gave [first, last).
    template <typename Q>
    bool FindSortedIn(const Head& head, const Q& key, uint32_t first, uint32_t last, uint32_t& index) const {
        index = LowerBound(head, key, first, last);
        return index < ordered.GetCount() && Order::Equal(ordered.keys[index], key);
    }
    // Sorts the tail and merges it into the ordered arrays.
    __attribute__((noinline)) void Merge() const;
    // How many ranks ahead the merge asks for a tail entry. (32 or 64 ahead,
    // both lines of an entry that spans two, or the ordered arrays' streams
    // asked for 64 entries ahead: no faster at 80,000 tags, where a warm
    // merge takes 9 to 10 cycles an entry as at 10,000.)
    static constexpr uint32_t kMergeAhead = 16;
    // Fills `ranks` with the tail's entries in key order (stable: equal keys
    // keep their order in the tail).
    void SortTail() const;
    // Sorts ranks[0, count) by radix, stably, through spareRanks.
    void RadixSort(uint32_t count) const;
    // Merges the tail's entries, in the order of `ranks` (which may leave
    // some out), into the ordered arrays from the back, in place.
    void MergeSortedTail() const;
    template <typename Q>
    bool FindSorted(const Q& key, uint32_t& index) const;
    // The slot holding `key` (true), or the empty slot where it would go.
    template <typename Q>
    bool FindSlot(const Q& key, uint32_t mix, uint32_t& slot) const;
    // The empty slot where a key of that mix goes, known not to be in the
    // tail: the probe reads no tail entry.
    uint32_t FreeSlot(uint32_t mix) const {
        const uint32_t mask = slots.GetCount() - 1;
        uint32_t i = Home(mix);
        while (slots[i].stamp == generation) i = (i + 1) & mask;
        return i;
    }
    // The key's hash spread over 32 bits: equal keys mix alike. An integer
    // key is its own hash, and the kind tables' are addresses a factory
    // stride apart: mixed once they bunch in the slots, twice they spread as
    // random keys would (SlotHash.h). Other keys' hashes (a string's) are
    // spread already and keep one multiply: a second one showed in a tag
    // table's look-ups of absent tags, which the filter answers in a few
    // nanoseconds.
    template <typename Q>
    static uint32_t Mix(const Q& key) {
        if constexpr (std::is_integral<K>::value) {
            return uint32_t(SpreadSlotKey(uint64_t(Order::Hash(key))) >> 32);
        } else {
            return uint32_t((uint64_t(Order::Hash(key)) * 0x9E3779B97F4A7C15ull) >> 32);
        }
    }
    uint32_t Home(uint32_t mix) const { return mix >> slotShift; }
    static uint64_t FilterBits(uint32_t mix) { return (1ull << (mix & 63)) | (1ull << ((mix >> 6) & 63)); }
    // False when no key of that mix is in the table (always true unfiltered).
    bool MayHold(uint32_t mix) const {
        if constexpr (kFiltered) {
            // No filter yet: nothing was added since the storage went.
            if (filter.GetCount() == 0) return false;
            const uint64_t bits = FilterBits(mix);
            return (filter[mix >> filterShift] & bits) == bits;
        } else {
            (void)mix;
            return true;
        }
    }
    // Sets the bits of a key that enters the table.
    void Note(uint32_t mix) {
        if constexpr (kFiltered) {
            filter[mix >> filterShift] |= FilterBits(mix);
        } else {
            (void)mix;
        }
    }
    // Counts a key that left the table; the filter is rebuilt once as many
    // have left as remain.
    void NoteGone() {
        if constexpr (kFiltered) {
            if (++filterStale > std::max(kMinTail, ordered.GetCount() + tail.GetCount())) Refilter();
        }
    }
    // Room in the filter for `count` keys at 16 bits each at least.
    bool ReserveFilter(uint32_t count);
    // Sets the filter from the keys in the table alone.
    void Refilter();
    // Room for `count` tail entries in the hash (at most half full).
    bool ReserveSlots(uint32_t count);
    // Room for `count` tail entries: the entries, their hash, their sort.
    bool ReserveTail(uint32_t count);
    // Room in `array` for `count` items, doubled at least.
    template <typename T>
    static bool ReserveDoubling(Array<T, Tag>& array, uint32_t count) {
        const uint32_t capacity = array.GetCapacity();
        if (count <= capacity) return true;
        const uint64_t wanted = std::max<uint64_t>(count, std::max(uint64_t(capacity) * 2, uint64_t(16)));
        return array.Grow(uint32_t(std::min<uint64_t>(wanted, 0xFFFFFFFEu)) - capacity);
    }
    // Empties a slot, moving later entries of its cluster back into the gap.
    void EraseSlot(uint32_t hole);
    // Takes the tail entry of `slot` out (the last one fills its place).
    void EraseTailEntry(uint32_t slot);
    // Marks the ordered entry at `index` (of that mix) as taken out; false
    // when there is no memory for the mark.
    bool MarkRemoved(uint32_t index, uint32_t mix);
    bool TailFull() const { return tail.GetCount() > std::max(kMinTail, ordered.GetCount() / 4); }
    // A key type that allocates when copied (String) comes out of a failed
    // copy empty, which would break the uniqueness and the order.
    static bool CopiedFaithfully(const K& copy, const K& key) {
        if constexpr (std::is_trivially_copyable<K>::value) {
            (void)copy;
            (void)key;
            return true;
        } else {
            return Order::Equal(copy, key);
        }
    }
    template <typename Q>
    static Head HeadOf(const Q& key) {
        if constexpr (kHeaded) {
            return Order::Head(key);
        } else {
            (void)key;
            return Head{};
        }
    }
    // Less over keys with their heads: the keys themselves only on a tie.
    template <typename A, typename B>
    static bool HeadLess(const Head& ha, const A& a, const Head& hb, const B& b) {
        if constexpr (kHeaded) {
            if (ha != hb) return ha < hb;
        } else {
            (void)ha;
            (void)hb;
        }
        return Order::Less(a, b);
    }
    static uint64_t RadixOf(const Entry& entry) {
        if constexpr (kHeaded) {
            return entry.head;
        } else if constexpr (kIntegerKeys) {
            return uint64_t(entry.key);
        } else {
            (void)entry;
            return 0;
        }
    }
    // The order of two tail entries: by radix, then by key where radixes tie,
    // then by their place in the tail (the sort is stable).
    bool RankLess(const Rank& a, const Rank& b) const {
        if (a.radix != b.radix) return a.radix < b.radix;
        if constexpr (!kIntegerKeys) {
            const K& ka = tail[a.index].key;
            const K& kb = tail[b.index].key;
            if (Order::Less(ka, kb)) return true;
            if (Order::Less(kb, ka)) return false;
        }
        return a.index < b.index;
    }
    // Whether the tail entry of `rank` goes before the ordered entry at `index`.
    bool GoesBefore(const Rank& rank, uint32_t index) const {
        if constexpr (kIntegerKeys) {
            return rank.radix < uint64_t(ordered.keys[index]);
        } else {
            if constexpr (kHeaded) {
                if (rank.radix != ordered.heads[index]) return rank.radix < ordered.heads[index];
            }
            return Order::Less(tail[rank.index].key, ordered.keys[index]);
        }
    }

    mutable OrderedEntries ordered;
    mutable Array<Entry, Tag> tail;
    // The tail's sort: the ranks in key order, and the radix sort's other
    // buffer; both hold room for the whole tail, so a merge allocates nothing.
    mutable Array<Rank, Tag> ranks;
    mutable Array<Rank, Tag> spareRanks;
    mutable Array<Slot, Tag> slots;
    Array<uint64_t, Tag> filter;
    mutable uint32_t generation = 1;
    uint32_t slotShift = 32;
    uint32_t filterShift = 32;
    uint32_t filterStale = 0;  // keys gone since the filter was set
    // Reads by position between merges; kept while the tail does not change
    // beyond what they follow (a merge drops them).
    mutable Positions positions;
    mutable uint32_t marks = 0;             // tail entries that are marks
    // Reads by position since the tail last changed, and between the two
    // changes before: a walk over the table reads many, a caller reading
    // between additions few.
    mutable uint32_t epochReads = 0;
    mutable uint32_t lastEpochReads = 0;
    mutable bool positionsWanted = false;  // reads between changes met a tail: keep room
};

template <typename K, typename V, typename Order, uint8_t Tag>
template <typename Q>
bool LazySortedTable<K, V, Order, Tag>::FindSorted(const Q& key, uint32_t& index) const {
    const K* k = ordered.keys.GetItems();
    uint32_t first = 0, last = ordered.GetCount();
    if constexpr (kHeaded) {
        // The keys of an equal head, usually none or one; their bytes decide
        // only among several.
        const uint64_t head = Order::Head(key);
        const uint64_t* h = ordered.heads.GetItems();
        first = uint32_t(std::lower_bound(h, h + last, head) - h);
        if (first == last || h[first] != head) return false;
        if (first + 1 == last || h[first + 1] != head) {
            if (!Order::Equal(k[first], key)) return false;
            index = first;
            return true;
        }
        last = uint32_t(std::upper_bound(h + first, h + last, head) - h);
    }
    const K* end = k + last;
    const K* at = std::lower_bound(k + first, end, key, [](const K& a, const Q& b) { return Order::Less(a, b); });
    if (at == end || !Order::Equal(*at, key)) return false;
    index = uint32_t(at - k);
    return true;
}

template <typename K, typename V, typename Order, uint8_t Tag>
template <typename Q>
uint32_t LazySortedTable<K, V, Order, Tag>::LowerBound(const Head& head, const Q& key, uint32_t first,
                                                      uint32_t last) const {
    const K* k = ordered.keys.GetItems();
    const uint32_t n = ordered.GetCount();
    if constexpr (kHeaded) {
        // Only keys of an equal head need their bytes compared. The keys of
        // an equal head follow the first, found by steps that double from it.
        const uint64_t* h = ordered.heads.GetItems();
        first += Positions::FirstNotBelow(h + first, last - first, head);
        if (first == n || h[first] != head) return first;
        uint32_t low = first + 1, high = low;  // h[low - 1] is the head; h[high] is not below it
        for (uint32_t step = 1; high < n && h[high] == head; step *= 2) {
            low = high + 1;
            high = uint32_t(std::min<uint64_t>(uint64_t(high) + step, n));
        }
        last = uint32_t(std::upper_bound(h + low, h + high, head) - h);
    } else {
        (void)head;
    }
    return uint32_t(std::lower_bound(k + first, k + last, key, [](const K& a, const Q& b) { return Order::Less(a, b); }) -
                    k);
}

template <typename K, typename V, typename Order, uint8_t Tag>
typename LazySortedTable<K, V, Order, Tag>::Place LazySortedTable<K, V, Order, Tag>::LocateWithTail(
    uint32_t position, bool key) const {
    // A walk merges (at once, when the last one did: the reads after are
    // then the cheapest); reads between changes of the tail, a few each
    // time, set the positions up and keep them.
    const uint64_t size = uint64_t(ordered.GetCount()) + tail.GetCount();
    const bool walk = uint64_t(epochReads) * kReadCost >= size;
    const bool between = lastEpochReads != 0 && uint64_t(lastEpochReads) * kReadCost < size;
    positionsWanted = positionsWanted || between;
    if (!walk && (positions.IsBuilt() || (between && BuildPositions()))) {
        // The descent first: the records of a deferred addition's gap, asked
        // for by Add, arrive meanwhile. The entry is most likely an ordered
        // one of the block found, whose key or value is asked for at once
        // (a tag added and a value read: 175 and 221 ns a tag at 10,000 and
        // 80,000 without, 171 and 214 with, alternated at a load of 5).
        const typename Positions::Spot spot = positions.Descend(position);
        PrefetchBlock(spot.block, key);
        if (!positions.HasDeferred()) return positions.Scan(spot);
        const uint32_t gap = PlaceDeferred();
        if (gap != Positions::kNone) return positions.FindAfterInsert(position, spot, gap);
    }
    Merge();
    return Place{true, position};
}

template <typename K, typename V, typename Order, uint8_t Tag>
uint32_t LazySortedTable<K, V, Order, Tag>::PlaceDeferred() const {
    assert(positions.HasDeferred());
    const typename Positions::Deferred added = positions.TakeDeferred();
    const Entry& entry = tail[added.entry];
    const uint32_t gap = LowerBound(entry.head, entry.key, added.first, added.last);
    // A gap whose keys come in no order merges rather than walk its list.
    const auto before = [this](uint32_t a, uint32_t b) { return TailBefore(a, b); };
    if (positions.Insert(added.entry, gap, before)) return gap;
    Merge();
    return Positions::kNone;
}

template <typename K, typename V, typename Order, uint8_t Tag>
bool LazySortedTable<K, V, Order, Tag>::BuildPositions() const {
    const uint32_t n = ordered.GetCount();
    if (!positions.HasRoom(n, tail.GetCount())) return false;
    // The tail in key order (Add reserved the room), so that each gap's
    // entries go onto its end.
    SortTail();
    positions.Begin(n);
    if constexpr (kHeaded) {
        positions.Sample(n, [this](uint32_t i) { return ordered.heads[i]; });
    } else if constexpr (kIntegerKeys) {
        positions.Sample(n, [this](uint32_t i) { return uint64_t(ordered.keys[i]); });
    }
    for (uint32_t i = 0; i < ranks.GetCount(); ++i) {
        const Rank& rank = ranks[i];
        const Entry& entry = tail[rank.index];
        uint32_t at;
        if (!entry.removed) {
            uint32_t first, last;
            Narrow(entry.head, entry.key, first, last);
            positions.BeginAppend(rank.index, LowerBound(entry.head, entry.key, first, last));
        } else if (FindSorted(entry.key, at)) {
            positions.BeginOut(at);
        }
    }
    ranks.RemoveAll(false);
    positions.Finish();
    return true;
}

template <typename K, typename V, typename Order, uint8_t Tag>
void LazySortedTable<K, V, Order, Tag>::ReservePositions(uint32_t waiting) {
    if (positionsWanted && !positions.Reserve(ordered.GetCount() + waiting, waiting)) positions.Drop();
}

template <typename K, typename V, typename Order, uint8_t Tag>
template <typename Q>
bool LazySortedTable<K, V, Order, Tag>::FindSlot(const Q& key, uint32_t mix, uint32_t& slot) const {
    assert(slots.GetCount() != 0);
    const uint32_t mask = slots.GetCount() - 1;
    const Slot* s = slots.GetItems();
    for (uint32_t i = Home(mix);; i = (i + 1) & mask) {
        if (s[i].stamp != generation) {
            slot = i;
            return false;
        }
        if (Order::Equal(tail[s[i].index].key, key)) {
            slot = i;
            return true;
        }
    }
}

template <typename K, typename V, typename Order, uint8_t Tag>
template <typename Q>
const V* LazySortedTable<K, V, Order, Tag>::GetValue(const Q& key) const {
    const uint32_t mix = Mix(key);
    if (!MayHold(mix)) return nullptr;
    uint32_t at, slot;
    if (FindSorted(key, at)) return tail.GetCount() && FindSlot(key, mix, slot) ? nullptr : &ordered.values[at];
    if (tail.GetCount() && FindSlot(key, mix, slot)) return &tail[slots[slot].index].value;
    return nullptr;
}

template <typename K, typename V, typename Order, uint8_t Tag>
bool LazySortedTable<K, V, Order, Tag>::ReserveSlots(uint32_t count) {
    if (uint64_t(count) * 2 <= slots.GetCount()) return true;
    uint32_t size = std::max(kMinSlots, slots.GetCount());
    uint32_t bits = 0;
    while ((1u << bits) < size) ++bits;
    while (uint64_t(count) * 2 > (uint64_t(1) << bits)) ++bits;
    if (bits > 31) return false;
    Array<Slot, Tag> grown;
    if (grown.AddEmpty(1u << bits, true) == Array<Slot, Tag>::kInvalidIndex) return false;
    slots = static_cast<Array<Slot, Tag>&&>(grown);
    slotShift = 32 - bits;
    generation = 1;
    for (uint32_t i = 0; i < tail.GetCount(); ++i) {
        uint32_t slot;
        FindSlot(tail[i].key, tail[i].mix, slot);
        slots[slot] = Slot{generation, i};
    }
    return true;
}

template <typename K, typename V, typename Order, uint8_t Tag>
bool LazySortedTable<K, V, Order, Tag>::ReserveTail(uint32_t count) {
    return ReserveSlots(count) && ReserveDoubling(tail, count) && ReserveDoubling(ranks, count) &&
           ReserveDoubling(spareRanks, count);
}

template <typename K, typename V, typename Order, uint8_t Tag>
bool LazySortedTable<K, V, Order, Tag>::ReserveFilter(uint32_t count) {
    if constexpr (kFiltered) {
        const uint32_t words = filter.GetCount();
        if (uint64_t(count) <= uint64_t(words) * 4 || words == kMaxFilterWords) return true;
        // Grown to 32 bits per key or more, so that it lasts while the table doubles.
        uint32_t size = std::max(kMinFilterWords, words);
        while (size < kMaxFilterWords && uint64_t(size) * 2 < count) size *= 2;
        Array<uint64_t, Tag> grown;
        if (grown.AddEmpty(size, true) == Array<uint64_t, Tag>::kInvalidIndex) return false;
        filter = static_cast<Array<uint64_t, Tag>&&>(grown);
        filterShift = 32 - uint32_t(__builtin_ctz(size));
        Refilter();
    } else {
        (void)count;
    }
    return true;
}

template <typename K, typename V, typename Order, uint8_t Tag>
void LazySortedTable<K, V, Order, Tag>::Refilter() {
    if constexpr (kFiltered) {
        std::memset(static_cast<void*>(filter.GetItems()), 0, size_t(filter.GetCount()) * sizeof(uint64_t));
        for (uint32_t i = 0; i < ordered.GetCount(); ++i) Note(ordered.mixes[i]);
        // Marks stand for ordered keys, noted above.
        for (uint32_t i = 0; i < tail.GetCount(); ++i)
            if (!tail[i].removed) Note(tail[i].mix);
        filterStale = 0;
    }
}

template <typename K, typename V, typename Order, uint8_t Tag>
bool LazySortedTable<K, V, Order, Tag>::Add(const K& key, const V& value) {
    if (positions.HasDeferred()) PlaceDeferred();
    const uint32_t n = ordered.GetCount();
    const uint32_t waiting = tail.GetCount();
    const uint32_t mix = Mix(key);
    const Head head = HeadOf(key);
    if (waiting == 0 && (n == 0 || HeadLess(ordered.HeadAt(n - 1), ordered.keys[n - 1], head, key))) {
        // In order already (so absent): straight onto the end.
        if (!ordered.Reserve(n + 1) || !ReserveFilter(n + 1) || !ordered.Append(key, value, head, mix)) return false;
        Note(mix);
        return true;
    }
    // What this addition reads at random, asked for at once so that the
    // misses overlap (in a table past the caches, one after another they
    // were most of its cost): the filter's word and the hash slot, then,
    // while positions are built, the run of heads and the gaps among which
    // the new tail entry goes (found through the samples, in the caches).
    if (kFiltered && filter.GetCount()) __builtin_prefetch(filter.GetItems() + (mix >> filterShift));
    if (waiting) __builtin_prefetch(slots.GetItems() + Home(mix));
    uint32_t first = 0, last = n;
    if (positions.IsBuilt()) {
        Narrow(head, key, first, last);
        PrefetchRun(first, last);
    }
    const bool known = MayHold(mix);
    uint32_t at, slot;
    // While positions are built, in the run asked for above: about one new
    // tag in 140 gets past the filter, and a bisection of all the heads
    // (640 KB at 80,000) missed the caches at most of its steps.
    if (known && (positions.IsBuilt() ? FindSortedIn(head, key, first, last, at) : FindSorted(key, at))) {
        // Taken out and not merged yet: back in its place, the mark gone.
        if (!waiting || !FindSlot(key, mix, slot)) return false;
        ordered.values[at] = value;
        if (positions.IsBuilt()) positions.SetHeld(at, true);
        EraseTailEntry(slot);  // a new epoch
        return true;
    }
    if (known && waiting && FindSlot(key, mix, slot)) return false;
    if (!ordered.Reserve(n + waiting + 1) || !ReserveTail(waiting + 1) || !ReserveFilter(n + waiting + 1))
        return false;
    Entry entry{key, value, mix, false, head};
    if (!CopiedFaithfully(entry.key, key)) return false;
    ReservePositions(waiting + 1);
    if (tail.Add(std::move(entry)) == Array<Entry, Tag>::kInvalidIndex) return false;
    // Known absent above: the first free slot of its probe.
    slots[FreeSlot(mix)] = Slot{generation, waiting};
    Note(mix);
    NewEpoch();
    if (TailFull()) {
        Merge();
    } else if (positions.IsBuilt()) {
        // Its gap is found and its list and counts changed at the next read
        // or change, whose own work (a read's descent) overlaps their misses.
        positions.Defer(waiting, first, last);
    }
    return true;
}

template <typename K, typename V, typename Order, uint8_t Tag>
bool LazySortedTable<K, V, Order, Tag>::AddBatch(const K* keys, const V* values, uint32_t count) {
    if (count == 0) return true;
    Settle();  // the tail then holds the batch alone: no hash needed
    const uint32_t n = ordered.GetCount();
    if (count > 0xFFFFFFFEu - n) return false;
    // Every allocation first, so that nothing changes when one fails.
    if (!ordered.Reserve(n + count) || !ReserveFilter(n + count)) return false;
    if constexpr (kIntegerKeys) {
        // Keys rising, all after the last one held (objects made at rising
        // addresses, as a refilled scene's are): each goes onto the end, as
        // Add would put it, without the tail's copy, its sort and the merge.
        bool rising = n == 0 || Order::Less(ordered.keys[n - 1], keys[0]);
        for (uint32_t i = 1; rising && i < count; ++i) rising = Order::Less(keys[i - 1], keys[i]);
        if (rising) {
            // Room reserved above: nothing is allocated.
            for (uint32_t i = 0; i < count; ++i) {
                ordered.Append(keys[i], values[i], HeadOf(keys[i]), Mix(keys[i]));
                Note(Mix(keys[i]));
            }
            return true;
        }
    }
    if (!ReserveDoubling(tail, count) || !ReserveDoubling(ranks, count) || !ReserveDoubling(spareRanks, count))
        return false;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t at;
        const uint32_t mix = Mix(keys[i]);
        if (MayHold(mix) && FindSorted(keys[i], at)) continue;
        tail.Add(Entry{keys[i], values[i], mix, false, HeadOf(keys[i])});
        if (!CopiedFaithfully(tail[tail.GetCount() - 1].key, keys[i])) {
            tail.RemoveAll(false);
            return false;
        }
    }
    // Repeats within the batch: the first one wins, as one by one (the sort
    // is stable); the others are left out of the merge.
    SortTail();
    Rank* order = ranks.GetItems();
    uint32_t kept = 0;
    for (uint32_t i = 0; i < ranks.GetCount(); ++i) {
        if (kept && order[kept - 1].radix == order[i].radix &&
            (kIntegerKeys || Order::Equal(tail[order[kept - 1].index].key, tail[order[i].index].key)))
            continue;
        order[kept++] = order[i];
        Note(tail[order[i].index].mix);
    }
    ranks.RemoveAt(kept, ranks.GetCount() - kept);
    MergeSortedTail();
    return true;
}

template <typename K, typename V, typename Order, uint8_t Tag>
void LazySortedTable<K, V, Order, Tag>::EraseSlot(uint32_t hole) {
    const uint32_t mask = slots.GetCount() - 1;
    for (uint32_t j = (hole + 1) & mask; slots[j].stamp == generation; j = (j + 1) & mask) {
        // The entry at j may fill the hole unless its home lies cyclically in (hole, j].
        const uint32_t home = Home(tail[slots[j].index].mix);
        const bool stays = hole <= j ? (hole < home && home <= j) : (hole < home || home <= j);
        if (!stays) {
            slots[hole] = slots[j];
            hole = j;
        }
    }
    slots[hole].stamp = 0;
}

template <typename K, typename V, typename Order, uint8_t Tag>
template <typename Q>
void LazySortedTable<K, V, Order, Tag>::Remove(const Q& key) {
    if (positions.HasDeferred()) PlaceDeferred();
    const uint32_t mix = Mix(key);
    if (!MayHold(mix)) return;
    uint32_t at, slot;
    const bool sorted = FindSorted(key, at);
    if (tail.GetCount() && FindSlot(key, mix, slot)) {
        if (!sorted) {
            EraseTailEntry(slot);
            NoteGone();
        }  // else marked already
        return;
    }
    if (!sorted) return;
    if (!MarkRemoved(at, mix)) {
        // No memory for the mark: out at once.
        ordered.Erase(at, 1);
        positions.Drop();
    }
    NoteGone();
}

template <typename K, typename V, typename Order, uint8_t Tag>
bool LazySortedTable<K, V, Order, Tag>::MarkRemoved(uint32_t index, uint32_t mix) {
    const uint32_t waiting = tail.GetCount();
    // The merge makes room for every tail entry, marks included.
    if (!ordered.Reserve(ordered.GetCount() + waiting + 1) || !ReserveTail(waiting + 1)) return false;
    Entry entry{ordered.keys[index], V(), mix, true, ordered.HeadAt(index)};
    if (!CopiedFaithfully(entry.key, ordered.keys[index])) return false;
    ReservePositions(waiting + 1);
    if (tail.Add(std::move(entry)) == Array<Entry, Tag>::kInvalidIndex) return false;
    // The key has no tail entry (Remove looked): the first free slot.
    slots[FreeSlot(mix)] = Slot{generation, waiting};
    ++marks;
    NewEpoch();
    if (positions.IsBuilt()) positions.SetHeld(index, false);
    if (TailFull()) Merge();
    return true;
}

template <typename K, typename V, typename Order, uint8_t Tag>
void LazySortedTable<K, V, Order, Tag>::EraseTailEntry(uint32_t slot) {
    // The last tail entry takes the removed one's place; its slot follows.
    const uint32_t index = slots[slot].index;
    const uint32_t last = tail.GetCount() - 1;
    NewEpoch();
    if (tail[index].removed) {
        --marks;
    } else if (positions.IsBuilt()) {
        positions.Unlink(index);
    }
    if (index != last) {
        uint32_t lastSlot;
        FindSlot(tail[last].key, tail[last].mix, lastSlot);
        slots[lastSlot].index = index;
        if (positions.IsBuilt() && !tail[last].removed) positions.Renumber(last, index);
        tail[index] = std::move(tail[last]);
    }
    EraseSlot(slot);  // reads the tail's keys: before the last entry goes
    tail.RemoveAt(last);
    // The ordered entries may change with no tail: the positions follow no more.
    if (last == 0) positions.Drop();
}

template <typename K, typename V, typename Order, uint8_t Tag>
void LazySortedTable<K, V, Order, Tag>::RemoveAll(bool release) {
    ordered.Clear(release);
    tail.RemoveAll(release);
    marks = 0;
    epochReads = lastEpochReads = 0;
    positions.Drop();
    if (release) {
        positions.Release();
        positionsWanted = false;
    }
    ranks.RemoveAll(release);
    spareRanks.RemoveAll(release);
    filterStale = 0;
    if (release) {
        slots.RemoveAll(true);
        slotShift = 32;
        generation = 1;
        filter.RemoveAll(true);
        filterShift = 32;
        return;
    }
    if (++generation == 0) {
        std::memset(static_cast<void*>(slots.GetItems()), 0, size_t(slots.GetCount()) * sizeof(Slot));
        generation = 1;
    }
    if (filter.GetCount())
        std::memset(static_cast<void*>(filter.GetItems()), 0, size_t(filter.GetCount()) * sizeof(uint64_t));
}

template <typename K, typename V, typename Order, uint8_t Tag>
void LazySortedTable<K, V, Order, Tag>::Merge() const {
    SortTail();
    MergeSortedTail();
}

template <typename K, typename V, typename Order, uint8_t Tag>
void LazySortedTable<K, V, Order, Tag>::SortTail() const {
    const uint32_t count = tail.GetCount();
    // Add reserved this room: no allocation.
    ranks.RemoveAll(false);
    ranks.AddEmpty(count, false);
    Rank* order = ranks.GetItems();
    const Entry* entries = tail.GetItems();
    bool inOrder = true;
    for (uint32_t i = 0; i < count; ++i) {
        order[i] = Rank{RadixOf(entries[i]), i};
        inOrder = inOrder && (i == 0 || order[i - 1].radix <= order[i].radix);
    }
    const auto less = [this](const Rank& a, const Rank& b) { return RankLess(a, b); };
    if (!inOrder && count < kMinRadixSort) {
        std::sort(order, order + count, less);
        return;
    }
    if (!inOrder) {
        RadixSort(count);
        order = ranks.GetItems();
    }
    if constexpr (!kIntegerKeys) {
        // Runs of equal radixes, in tail order: their keys decide.
        ForEachRadixTie(order, count, [&](Rank* tie, uint32_t n) { std::sort(tie, tie + n, less); });
    }
}

template <typename K, typename V, typename Order, uint8_t Tag>
void LazySortedTable<K, V, Order, Tag>::RadixSort(uint32_t count) const {
    spareRanks.RemoveAll(false);
    spareRanks.AddEmpty(count, false);
    // The sorted ranks end in `ranks`, whichever buffer holds them.
    if (RadixSortByRadix(ranks.GetItems(), spareRanks.GetItems(), count) != ranks.GetItems())
        std::swap(ranks, spareRanks);
    spareRanks.RemoveAll(false);
}

template <typename K, typename V, typename Order, uint8_t Tag>
void LazySortedTable<K, V, Order, Tag>::MergeSortedTail() const {
    const uint32_t waiting = ranks.GetCount();
    const uint32_t n = ordered.GetCount();
    ordered.Extend(waiting);  // Add reserved this room: nothing is allocated
    Entry* entries = tail.GetItems();
    const Rank* order = ranks.GetItems();
    const uint32_t end = n + waiting;
    uint32_t from = n, next = waiting, to = end;
    while (next > 0) {
        const Rank& rank = order[next - 1];
        if (from > 0 && GoesBefore(rank, from - 1)) {
            ordered.Move(--to, --from);
            continue;
        }
        Entry& entry = entries[rank.index];
        // Tail entries are taken in key order, at random in the tail: each
        // asks for the one kMergeAhead ranks on.
        if (next > kMergeAhead) __builtin_prefetch(entries + order[next - 1 - kMergeAhead].index);
        if (entry.removed) {
            // The ordered entry of the mark's key: both go.
            assert(from > 0 && Order::Equal(ordered.keys[from - 1], entry.key));
            --from;
            --next;
        } else {
            --next;
            ordered.Take(--to, entry);
        }
    }
    if (to != from) {
        // Marks dropped entries: what was merged closes the gap above the
        // entries that stayed, and the spare ones at the end go.
        for (uint32_t i = to; i < end; ++i, ++from) ordered.Move(from, i);
        ordered.Erase(from, end - from);
    }
    tail.RemoveAll(false);
    ranks.RemoveAll(false);
    marks = 0;
    positions.Drop();
    if (++generation == 0) {
        std::memset(static_cast<void*>(slots.GetItems()), 0, size_t(slots.GetCount()) * sizeof(Slot));
        generation = 1;
    }
}

// The scene's kind tables: keyed by address, read in address order.
template <typename V, uint8_t Tag = kMemTagDefault>
using LazySortedTable64 = LazySortedTable<uint64_t, V, NumericKeyOrder<uint64_t>, Tag>;

// Strings by address (a scene's first tag of each object) are compiled once,
// optimised, in LazySortedTable.cpp: a caller built without optimisation (the
// tests are) would otherwise bring its own copy, which the linker may keep
// for the engine too.
extern template class LazySortedTable<uint64_t, String, NumericKeyOrder<uint64_t>, kMemTagDefault>;
extern template const String* LazySortedTable64<String>::GetValue<uint64_t>(const uint64_t&) const;
extern template void LazySortedTable64<String>::Remove<uint64_t>(const uint64_t&);
extern template bool LazySortedTable64<String>::FindSorted<uint64_t>(const uint64_t&, uint32_t&) const;
extern template bool LazySortedTable64<String>::FindSlot<uint64_t>(const uint64_t&, uint32_t, uint32_t&) const;

}  // namespace EngineCore
}  // namespace Tarvex
