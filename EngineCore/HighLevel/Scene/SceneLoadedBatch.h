// Scene::LoadedBatch: the objects of a loaded list that AddObject will take,
// gathered while each object is read, so that the scene enters their
// identifiers, kinds and dynamics into its tables as one batch each.
//
// Promises:
//  - Walk mirrors AddObject's own walk: the object, then its members in
//    order, each group's after it; the first member refused ends the walk of
//    that whole object. An identifier is refused when it is 0, held by the
//    scene or taken by an object walked before.
//  - Out of memory on the way the batch closes (`open` false), and AddObject
//    inserts the whole list one by one.
//  - Entered answers true only for the batch's next object, in order, whose
//    kinds and dynamics controller are those it was read with, once every
//    kind and dynamics entry went in; it is inline, since every loaded object
//    asks it as it joins.
// Main thread only, like the scene; the loader's own (Scene_File.cpp and the
// join in Scene.cpp).
#pragma once

#include <cstdint>

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectGroupAttributes.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/IntegerSlotMap.h"

namespace Tarvex {
namespace EngineCore {

// The identifiers taken so far, in one block (not a heap block each), and the
// objects that will join, each with its kind and kDynamic when it has a
// dynamics controller: read while the read holds the object, since a large
// file's objects no longer fit the caches and every further visit of one
// costs a miss.
struct Scene::LoadedBatch {
    static constexpr uint32_t kDynamic = 0x80000000u;
    static_assert(Object::kBlockCount < 31, "kind bits stay clear of kDynamic");

    // Room for `count` objects; none (every Visit a no-op) when `count` is 0.
    // Short of memory on the way the batch closes, and AddObject inserts the
    // whole list one by one.
    LoadedBatch(const Scene& owner, uint32_t count) : scene(owner), reserve(count) {
        if (!count) return;
        ids.Grow(count);
        objects.Grow(count);
        traits.Grow(count);
        open = true;
    }
    // AddObject's own walk: the object, then its members in order, each group's
    // after it; the first member refused ends the walk of that whole object.
    void Visit(Object* o) {
        if (open) Walk(o);
    }
    bool Walk(Object* o) {
        const uint32_t id = o->GetID();
        if (id == 0 || scene.GetObject(id) || !Take(id)) return false;
        if (ids.Add(id) == ids.kInvalidIndex || objects.Add(o) == objects.kInvalidIndex ||
            traits.Add(TraitsOf(o)) == traits.kInvalidIndex) {
            open = false;  // out of memory: the identifiers taken no longer match the batch
            return false;
        }
        if (!o->HasType(Object::kTypeGroup)) return true;
        ObjectGroupAttributes* block = o->GetGroupAttributes();
        for (uint32_t i = 0; block && i < block->GetSubObjectCount(); ++i)
            if (!Walk(block->GetSubObjectAt(i))) return false;
        return true;
    }

    // The kind bits, and kDynamic with a dynamics controller.
    static uint32_t TraitsOf(const Object* o) {
        return o->GetType() | ((o->GetFlags() & Object::kFlagHasDynController) ? kDynamic : 0u);
    }

    // Whether `o` is the next object of the batch to join and its entries in
    // the kind and dynamics tables are in place and still match it. Objects
    // join in the batch's order (AddObject walks as Walk does); any other one,
    // or one whose kinds or dynamics changed since it was read, is not.
    bool Entered(const Object* o) {
        if (!kindsEntered || joined >= objects.GetCount() || objects[joined] != o) return false;
        return traits[joined++] == TraitsOf(o);
    }

    // Takes `id` unless an object walked before took it. While identifiers come
    // in increasing order (as a saved list writes them) none can have been
    // taken, and no set is needed; the first one out of order fills the set
    // with every identifier so far, and the set answers from then on.
    bool Take(uint32_t id) {
        if (!hashed) {
            if (id > last) {
                last = id;
                return true;
            }
            hashed = true;
            bool filled = taken.Reserve(reserve > ids.GetCount() ? reserve : ids.GetCount() + 1);
            for (uint32_t i = 0; filled && i < ids.GetCount(); ++i) filled = taken.Add(ids[i], true);
            if (!filled) {
                open = false;  // out of memory: AddObject inserts them one by one
                return false;
            }
        }
        return !taken.Find(id) && taken.Add(id, true);
    }

    const Scene& scene;
    const uint32_t reserve;
    bool open = false;
    bool hashed = false;  // whether `taken` holds the identifiers taken
    // Whether every object's kind and dynamics entries went in
    // (PreInsertLoadedObjects), and how many objects joined since (Entered).
    bool kindsEntered = false;
    uint32_t joined = 0;
    uint32_t last = 0;    // the highest identifier taken, before `taken` is filled
    IntegerSlotMap<uint32_t, bool> taken;
    Array<uint32_t, kMemTagDefault> ids;
    ObjectList objects;
    Array<uint32_t, kMemTagDefault> traits;
};

inline bool Scene::JoinsWithKindsEntered(const Object* object) {
    return pJoiningBatch && pJoiningBatch->Entered(object);
}

}  // namespace EngineCore
}  // namespace Tarvex
