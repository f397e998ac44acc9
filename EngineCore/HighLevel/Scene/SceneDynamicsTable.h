// SceneDynamicsTable: the objects of one scene that carry a rigid-body
// controller, keyed by object identifier, which the dynamics manager walks
// around each step so that bodies are stepped in the same order on every run.
//
// The identifiers are the keys of a LazySortedTable64: an object joining
// goes onto the end when its identifier is the highest (objects made at run
// time are), else waits in the table's tail; an object leaving is marked over
// its entry rather than shifting every entry after it, and the marks are
// merged out with the tail once it holds a quarter of the entries. Taking n
// bodies out one by one, in any order, thus costs about n look-ups and a few
// passes, where a sorted array shifted the entries after each one (a game's
// 100,000 rigid bodies took 1.0-1.1 s of thread time to go, now 0.11 s).
//
// Promises:
//  - Every read (the count, by position, all objects at once) sees the
//    entries in ascending identifier order, exactly as a table sorted at each
//    change would hold them; an identifier is held at most once.
//  - GetObjects merges at most once, then hands out one plain array: the
//    step's walk is a pass over it, valid until the next change.
//  - Look-ups by identifier, additions and removals never merge; their room is
//    reserved as they go, so a merge (inside a const read) never allocates.
// Main thread only, like its scene.
#pragma once

#include <cstdint>

#include "EngineCore/LowLevel/Core/LazySortedTable.h"

namespace Tarvex {
namespace EngineCore {

class Object;

class SceneDynamicsTable {
public:
    // Adds the object under its identifier; false when the identifier is held
    // already (the entry stays as it is) or memory runs out.
    bool Add(uint32_t id, Object* object) { return oEntries.Add(id, object); }
    // Adds (ids[i], objects[i]) for i < count as one batch, as if one by one
    // (held identifiers and later repeats skipped); false, the table
    // unchanged, when memory runs out.
    bool AddBatch(const uint32_t* ids, Object* const* objects, uint32_t count);
    // Takes the identifier's entry out; an absent one does nothing.
    void Remove(uint32_t id) {
        if (oEntries.GetCount()) oEntries.Remove(uint64_t(id));
    }
    // Takes the identifier's entry out only while it holds `object`.
    void RemoveObject(uint32_t id, const Object* object);
    // Removes every entry; `release` also returns the storage.
    void RemoveAll(bool release = true) { oEntries.RemoveAll(release); }

    uint32_t GetCount() const { return oEntries.GetCount(); }
    // The object held under the identifier, or null.
    Object* GetObject(uint32_t id) const;
    // By position in identifier order.
    uint32_t GetKeyAt(uint32_t index) const { return uint32_t(oEntries.GetKeyAt(index)); }
    Object* GetValueAt(uint32_t index) const { return oEntries.GetValueAt(index); }
    // The GetCount() objects in identifier order, for a walk over them all.
    Object* const* GetObjects() const { return oEntries.GetValues(); }

private:
    LazySortedTable64<Object*, kMemTagDefault> oEntries;
};

}  // namespace EngineCore
}  // namespace Tarvex
