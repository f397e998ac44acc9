// LazySortedTablePositions<Tag>: where each entry of a LazySortedTable stands
// in key order while some wait in its tail, so that a read by position made
// between additions finds its entry without merging the tail (a merge moves
// the whole table: one per read made building a table quadratic).
//
// Slot g holds the tail entries whose keys fall in gap g (just before
// ordered entry g), then ordered entry g itself; slot n the tail entries
// after the last. A Fenwick tree over the n + 1 slots keeps what each holds
// beyond the one ordered entry: its tail entries, less one when a removal
// marked its ordered entry out. Position p is found by one descent of the
// tree (each node's slots add one each) and a slot changes by one climb: each
// O(log n), over 4 bytes a slot. The tail entries of a gap are kept in key order in a doubly
// linked list over their tail indices. Keys in any order leave about one in
// each gap; keys rising or falling within a gap go onto an end of its list at
// once; any other goes in after a walk of at most kMaxWalk entries, and is
// refused beyond (the table then merges, which empties every gap).
//
// Promises:
//  - After Begin, BeginOut/BeginAppend (tail entries in key order) and
//    Finish, and any changes made since through SetHeld, Insert, Unlink and
//    Renumber, Find(p) gives the entry at position p of the key order.
//  - Only Reserve allocates; Begin needs the room Reserve made (HasRoom).
#pragma once

#include <algorithm>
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
    // An ordered entry's index, or a tail entry's.
    struct Place {
        bool ordered;
        uint32_t index;
    };

    LazySortedTablePositions() = default;
    LazySortedTablePositions(LazySortedTablePositions&& other) noexcept
        : tree(std::move(other.tree)), gaps(std::move(other.gaps)), links(std::move(other.links)), top(other.top),
          built(other.built) {
        other.built = false;
    }

    // Room for positions over `ordered` entries and `waiting` tail entries;
    // false when memory runs out (what was there stays).
    bool Reserve(uint32_t ordered, uint32_t waiting) {
        return ReserveDoubling(tree, uint64_t(ordered) + 2) && ReserveDoubling(gaps, uint64_t(ordered) + 1) &&
               ReserveDoubling(links, waiting);
    }
    bool HasRoom(uint32_t ordered, uint32_t waiting) const {
        return tree.GetCapacity() >= uint64_t(ordered) + 2 && gaps.GetCapacity() >= uint64_t(ordered) + 1 &&
               links.GetCapacity() >= waiting;
    }
    bool IsBuilt() const { return built; }
    // Forgets the positions (the table changed beyond what they follow).
    void Drop() { built = false; }
    void Release() {
        tree.RemoveAll(true);
        gaps.RemoveAll(true);
        links.RemoveAll(true);
        built = false;
    }

    // Starts over for `ordered` entries, all held, and empty gaps (room made).
    void Begin(uint32_t ordered) {
        built = false;
        tree.RemoveAll(false);
        tree.AddEmpty(ordered + 2, false);
        // What each slot holds beyond its entry, for now; the tree's sums
        // are made by Finish. tree[s + 1] is slot s's.
        std::memset(static_cast<void*>(tree.GetItems()), 0, sizeof(int32_t) * tree.GetCount());
        gaps.RemoveAll(false);
        gaps.AddEmpty(ordered + 1, false);
        for (uint32_t g = 0; g <= ordered; ++g) gaps[g] = Gap{kNone, kNone, 0};
        top = 1;
        while (top * 2 < tree.GetCount()) top *= 2;
    }
    // The ordered entry at `index` is marked out.
    void BeginOut(uint32_t index) { --tree[index + 1]; }
    // The tail entry `entry` goes in `gap`, after those given before it there.
    void BeginAppend(uint32_t entry, uint32_t gap) {
        Append(entry, gap);
        ++tree[gap + 1];
    }
    // The tree's sums over the counts given: O(n).
    void Finish() {
        const uint32_t size = tree.GetCount();
        for (uint32_t i = 1; i < size; ++i) {
            const uint32_t parent = i + (i & (0u - i));
            if (parent < size) tree[parent] += tree[i];
        }
        built = true;
    }

    void SetHeld(uint32_t index, bool held) { AddAt(index, held ? 1 : -1); }
    // Puts tail entry `entry` into `gap` in key order, `before(a, b)` telling
    // whether tail entry a goes before b; false, nothing changed, when that
    // takes a walk longer than kMaxWalk.
    template <typename Before>
    bool Insert(uint32_t entry, uint32_t gap, Before before);
    // Takes tail entry `entry` out of its gap.
    void Unlink(uint32_t entry);
    // Tail entry `from` now lives at `to` (whose own entry went).
    void Renumber(uint32_t from, uint32_t to);
    // The entry at `position` (below the table's count).
    Place Find(uint32_t position) const;

private:
    struct Gap {
        uint32_t first;
        uint32_t last;
        uint32_t count;
    };
    struct Link {
        uint32_t gap;
        uint32_t prev;
        uint32_t next;
    };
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
    void AddAt(uint32_t slot, int32_t delta) {
        for (uint32_t i = slot + 1; i < tree.GetCount(); i += i & (0u - i)) tree[i] += delta;
    }
    void Append(uint32_t entry, uint32_t gap);
    // Links `entry` into `gap` just before `next` (not its first).
    void LinkBefore(uint32_t entry, uint32_t gap, uint32_t next);

    Array<int32_t, Tag> tree;  // 1-based: tree[0] unused
    Array<Gap, Tag> gaps;
    Array<Link, Tag> links;  // by tail index
    uint32_t top = 1;        // the largest power of two below tree's count
    bool built = false;
};

template <uint8_t Tag>
void LazySortedTablePositions<Tag>::Append(uint32_t entry, uint32_t gap) {
    Gap& g = gaps[gap];
    LinkOf(entry) = Link{gap, g.last, kNone};
    if (g.last == kNone) {
        g.first = entry;
    } else {
        links[g.last].next = entry;
    }
    g.last = entry;
    ++g.count;
}

template <uint8_t Tag>
void LazySortedTablePositions<Tag>::LinkBefore(uint32_t entry, uint32_t gap, uint32_t next) {
    const uint32_t prev = links[next].prev;
    LinkOf(entry) = Link{gap, prev, next};
    links[prev].next = entry;
    links[next].prev = entry;
    ++gaps[gap].count;
}

template <uint8_t Tag>
template <typename Before>
bool LazySortedTablePositions<Tag>::Insert(uint32_t entry, uint32_t gap, Before before) {
    Gap& g = gaps[gap];
    if (g.count == 0 || before(g.last, entry)) {
        Append(entry, gap);
    } else if (before(entry, g.first)) {
        LinkOf(entry) = Link{gap, kNone, g.first};
        links[g.first].prev = entry;
        g.first = entry;
        ++g.count;
    } else {
        // Between the ends: the first entry after it is at most `last`.
        uint32_t next = links[g.first].next;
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
    Gap& g = gaps[link.gap];
    if (link.prev == kNone) {
        g.first = link.next;
    } else {
        links[link.prev].next = link.next;
    }
    if (link.next == kNone) {
        g.last = link.prev;
    } else {
        links[link.next].prev = link.prev;
    }
    --g.count;
    AddAt(link.gap, -1);
}

template <uint8_t Tag>
void LazySortedTablePositions<Tag>::Renumber(uint32_t from, uint32_t to) {
    const Link link = links[from];
    links[to] = link;
    Gap& g = gaps[link.gap];
    if (link.prev == kNone) {
        g.first = to;
    } else {
        links[link.prev].next = to;
    }
    if (link.next == kNone) {
        g.last = to;
    } else {
        links[link.next].prev = to;
    }
}

template <uint8_t Tag>
typename LazySortedTablePositions<Tag>::Place LazySortedTablePositions<Tag>::Find(uint32_t position) const {
    // The most slots whose entries all lie before `position`: the next slot,
    // `at`, holds it, `rest` entries into it.
    uint32_t at = 0, rest = position;
    for (uint32_t step = top; step != 0; step >>= 1) {
        const uint32_t next = at + step;
        if (next < tree.GetCount()) {
            const uint32_t held = uint32_t(int64_t(step) + tree[next]);
            if (held <= rest) {
                at = next;
                rest -= held;
            }
        }
    }
    const Gap& g = gaps[at];
    if (rest >= g.count) return Place{true, at};
    // In the gap: its list walked from the nearer end.
    uint32_t entry;
    if (rest < g.count / 2) {
        for (entry = g.first; rest > 0; --rest) entry = links[entry].next;
    } else {
        for (entry = g.last, rest = g.count - 1 - rest; rest > 0; --rest) entry = links[entry].prev;
    }
    return Place{false, entry};
}

}  // namespace EngineCore
}  // namespace Tarvex
