// SceneObjectArrays: one scene's packed copies of what its frame tests of each
// object (world box, world sphere, type mask, flags, runtime state, AI
// controller link and that controller's sole instance), so that activation
// and view tests and the AI walk stream through contiguous memory instead of
// loading whole objects.
//
// Promises:
//  - Entry i describes the object at position i of the scene's object table:
//    the scene inserts and removes entries where it inserts and removes table
//    entries, and rebuilds them all after a batch insertion. An object the
//    scene took out leaves its entry in place, as it leaves its table entry
//    (a null object), until the scene drops both in one pass (Compact).
//  - The objects stay the owners; these are caches with one writer, the scene,
//    which copies an object's fields whenever the object reports that its
//    bounds, type, flags, state, AI controller or that controller's
//    instances changed. Between writes
//    nothing here is stale: Matches(i, object) holds for every object the
//    scene holds.
//  - Indices past the count are refused by assertions; nothing here reads an
//    object except Write, Insert and Rebuild.
//  - Growth happens only when objects join; a frame allocates nothing.
// Main thread only, like the scene.
#pragma once

#include <cassert>
#include <cstdint>

#include "EngineCore/HighLevel/AI/AIController.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Box.h"
#include "EngineCore/LowLevel/Core/IntegerHashTable.h"
#include "EngineCore/LowLevel/Core/Sphere.h"

namespace Tarvex {
namespace EngineCore {

class SceneObjectArrays {
public:
    uint32_t GetCount() const { return aTypes.GetCount(); }

    // A new entry at `index` (0..count) copied from the object; false, with
    // nothing changed, when memory ran out.
    bool Insert(uint32_t index, const Object* object);
    void RemoveAt(uint32_t index);
    // Drops, in one pass, the entries at or past `from` whose object in
    // `objects` (the table's values, one per entry) is null; the others move
    // down in order. Nothing is allocated.
    void Compact(uint32_t from, Object* const* objects);
    // Empties the columns; `release` also returns their storage.
    void RemoveAll(bool release = true);
    // Room for `total` entries in every column; false when memory ran out.
    bool Reserve(uint32_t total);
    // `count` entries of nothing (zero bounds, type, flags and state, no
    // controller), for a batch whose objects each write their entry as they
    // join; room was reserved first, so nothing can fail. Only on empty
    // columns.
    void ResetTo(uint32_t count);
    // Every entry again from the table, in its order; room for the table's
    // count was reserved first, so nothing is allocated and nothing can fail.
    void Rebuild(const IntegerHashTable<Object*, kMemTagDefault>& table);

    // Copies every packed field of the object into entry `index`.
    void Write(uint32_t index, const Object* object) {
        assert(index < GetCount());
        aBoxes[index] = object->GetBoundingBox();
        aSpheres[index] = object->GetBoundingSphere();
        aTypes[index] = object->GetType();
        aFlags[index] = object->GetFlags();
        aStates[index] = object->GetRuntimeState();
        aControllers[index] = object->GetAIController();
        aSoleInstances[index] = SoleInstanceOf(object);
    }
    void WriteState(uint32_t index, uint32_t state) {
        assert(index < GetCount());
        aStates[index] = state;
    }
    // Whether entry `index` says what the object says (bitwise for the bounds).
    bool Matches(uint32_t index, const Object* object) const;

    const Box& GetBox(uint32_t index) const { return aBoxes[index]; }
    const Sphere& GetSphere(uint32_t index) const { return aSpheres[index]; }
    uint32_t GetType(uint32_t index) const { return aTypes[index]; }
    uint32_t GetFlags(uint32_t index) const { return aFlags[index]; }
    uint32_t GetState(uint32_t index) const { return aStates[index]; }
    // The object's AI controller (null without one): the frame's walk runs it
    // without loading the object's line that holds the link.
    AIController* GetController(uint32_t index) const { return aControllers[index]; }
    // The controller's sole instance (AIController::GetSoleInstance; null
    // without one): the walk runs it without loading the controller's line.
    AIInstance* GetSoleInstance(uint32_t index) const { return aSoleInstances[index]; }
    // The whole columns, for loops that stream them.
    const Box* GetBoxes() const { return aBoxes.GetItems(); }
    const Sphere* GetSpheres() const { return aSpheres.GetItems(); }
    const uint32_t* GetTypes() const { return aTypes.GetItems(); }
    const uint32_t* GetFlagsColumn() const { return aFlags.GetItems(); }
    const uint32_t* GetStates() const { return aStates.GetItems(); }

    // The iterator's kind rule on a type mask: every object for kTypeAll, the
    // objects of no kind for 0, else those sharing a bit with the mask.
    static bool KindMatches(uint32_t type, uint32_t mask) {
        return mask == Object::kTypeAll || (mask == 0 ? type == 0 : (type & mask) != 0);
    }

private:
    static AIInstance* SoleInstanceOf(const Object* object) {
        const AIController* controller = object->GetAIController();
        return controller ? controller->GetSoleInstance() : nullptr;
    }
    // Every column holds `count` entries within the room reserved: the
    // bounds constructed (zeros), the plain columns unset.
    void SetCountInRoom(uint32_t count);

    Array<Box, kMemTagDefault> aBoxes;
    Array<Sphere, kMemTagDefault> aSpheres;
    Array<uint32_t, kMemTagDefault> aTypes;
    Array<uint32_t, kMemTagDefault> aFlags;
    Array<uint32_t, kMemTagDefault> aStates;
    Array<AIController*, kMemTagDefault> aControllers;
    Array<AIInstance*, kMemTagDefault> aSoleInstances;
};

}  // namespace EngineCore
}  // namespace Tarvex
