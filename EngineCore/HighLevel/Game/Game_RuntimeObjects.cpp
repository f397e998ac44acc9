// Game: runtime objects, the objects the game creates while it runs (players'
// main objects and cameras, objects scripts make from models). Their
// identifiers carry the top bit, which no scene-file object has; the counter
// hands them out from 0x80000008 and never wraps back below that.
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/HighLevel/Object/ObjectGroupAttributes.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/LowLevel/Core/Log.h"

namespace Tarvex {
namespace EngineCore {

namespace {

const char kIDInUse[] = "Could not create a runtime object : ID already in use...";

}  // namespace

// The next identifier of the counter; false (warned) once the counter has
// run past 0xFFFFFFFF, so no identifier without the runtime bit is handed out.
static bool TakeRuntimeID(uint32_t& counter, uint32_t& id) {
    if (counter < Game::kFirstRuntimeObjectID) {
        Log::Warning(Log::kDebug, "Could not create a runtime object : no runtime identifier left...");
        return false;
    }
    id = counter++;
    return true;
}

Object* Game::CreateRuntimeObject(ObjectModel* model, uint32_t id) {
    if (id == kRuntimeIDBit) {
        if (!TakeRuntimeID(iNextRuntimeObjectID, id)) return nullptr;
    } else if (!(id & kRuntimeIDBit)) {
        Log::Warning(Log::kDebug, "Trying to create a runtime object without the ID runtime flag... ignored");
        return nullptr;
    } else if (id + 1 > iNextRuntimeObjectID) {
        iNextRuntimeObjectID = id + 1;
    }
    ObjectFactory* factory = ObjectFactory::GetKernelFactory();
    Object* object = factory ? factory->CreateObject(model, id) : nullptr;
    if (!object) {
        Log::Warning(Log::kDebug, "Could not create a runtime object : model not found or object pool is full...");
        return nullptr;
    }
    if (!AddRuntimeObjectRecursive(id, object)) {
        Log::Warning(Log::kDebug, kIDInUse);
        object->Release();
        return nullptr;
    }
    // The table's reference keeps it alive.
    object->Release();
    return object;
}

bool Game::AddRuntimeObjectRecursive(uint32_t id, Object* object) {
    if (!object) return false;
    // What this call listed, so that a failure deep in a group leaves nothing.
    Array<uint32_t, kMemTagDefault> added;
    if (ListRuntimeObject(id, object, added)) return true;
    for (uint32_t i = added.GetCount(); i-- > 0;) {
        Object* held = GetRuntimeObject(added[i]);
        UnlistRuntimeObject(added[i]);
        if (held) held->Release();
    }
    return false;
}

bool Game::ListRuntimeObject(uint32_t id, Object* object, Array<uint32_t, kMemTagDefault>& added) {
    Object** left = oRuntimeObjects.GetValue(id);
    if (left && !*left) {
        // The entry an object taken out under this identifier left behind.
        *left = object;
        --iRemovedRuntimeObjects;
    } else if (left || !oRuntimeObjects.Add(id, object)) {
        Log::Warning(Log::kDebug, kIDInUse);
        return false;
    }
    object->AddRef();
    if (added.Add(id) == added.kInvalidIndex) {
        UnlistRuntimeObject(id);
        object->Release();
        return false;
    }
    if (!object->HasType(Object::kTypeGroup)) return true;
    ObjectGroupAttributes* members = object->GetGroupAttributes();
    // Depth-first in member order: a nested group's members are numbered
    // right after it, before the next member of the outer group.
    for (uint32_t i = 0; members && i < members->GetSubObjectCount(); ++i) {
        Object* member = members->GetSubObjectAt(i);
        if (!member) continue;
        uint32_t memberID;
        if (!TakeRuntimeID(iNextRuntimeObjectID, memberID)) return false;
        member->SetID(memberID);
        if (!ListRuntimeObject(memberID, member, added)) return false;
    }
    return true;
}

void Game::DestroyRuntimeObject(uint32_t id, bool deferred) {
    if (!(id & kRuntimeIDBit)) {
        Log::Warning(Log::kDebug, "Trying to delete a non-runtime object... ignored");
        return;
    }
    Object* const* listed = oRuntimeObjects.GetValue(id);
    Object* object = listed ? *listed : nullptr;
    if (!object) return;
    if (deferred) {
        object->SetRuntimeState(object->GetRuntimeState() | Object::kStateQueuedForDestruction);
        if (aRuntimeObjectsToDestroy.Add(id) == aRuntimeObjectsToDestroy.kInvalidIndex)
            Log::Warning(Log::kDebug, "Could not queue a runtime object for destruction (out of memory)");
        return;
    }
    if (object->GetRuntimeState() & Object::kStateActive) {
        object->SetRuntimeState(object->GetRuntimeState() & ~uint32_t(Object::kStateActive));
        object->OnDeactivate();
    }
    if (Scene* scene = object->GetScene()) scene->RemoveObject(object);
    UnlistRuntimeObject(id);
    if (object->HasType(Object::kTypeGroup)) {
        if (ObjectGroupAttributes* members = object->GetGroupAttributes()) {
            for (uint32_t i = 0; i < members->GetSubObjectCount(); ++i) {
                Object* member = members->GetSubObjectAt(i);
                if (!member) continue;
                member->AddRef();
                DestroyRuntimeObject(member->GetID(), false);
                member->Release();
            }
        }
    }
    object->Release();
}

void Game::UnlistRuntimeObject(uint32_t id) {
    uint32_t index;
    if (!oRuntimeObjects.SearchIndex(id, index) || !oRuntimeObjects.GetValueAt(index)) return;
    if (index + 1 == oRuntimeObjects.GetCount()) {
        oRuntimeObjects.RemoveAt(index);
        return;
    }
    oRuntimeObjects.GetValueAt(index) = nullptr;
    ++iRemovedRuntimeObjects;
    if (!iRuntimeObjectWalks && iRemovedRuntimeObjects * 2 > oRuntimeObjects.GetCount()) DropUnlistedRuntimeObjects();
}

void Game::DropUnlistedRuntimeObjects() {
    oRuntimeObjects.RemoveIf([](uint32_t, Object* object) { return !object; });
    iRemovedRuntimeObjects = 0;
}

void Game::DestroyRuntimeObjectsIn(bool all, const Scene* scene) {
    // Destruction leaves null entries while the walk runs, so positions hold;
    // an object made meanwhile under a higher identifier is met further on.
    ++iRuntimeObjectWalks;
    for (uint32_t i = 0; i < oRuntimeObjects.GetCount(); ++i) {
        Object* object = oRuntimeObjects.GetValueAt(i);
        if (!object || (!all && object->GetScene() != scene)) continue;
        const uint32_t id = oRuntimeObjects.GetKeyAt(i);
        DestroyRuntimeObject(id, false);
        // A key without the runtime bit cannot be listed, but never keep one.
        if (all && i < oRuntimeObjects.GetCount() && oRuntimeObjects.GetValueAt(i) == object &&
            oRuntimeObjects.GetKeyAt(i) == id) {
            oRuntimeObjects.GetValueAt(i) = nullptr;
            ++iRemovedRuntimeObjects;
            object->Release();
        }
    }
    if (--iRuntimeObjectWalks == 0 && iRemovedRuntimeObjects) DropUnlistedRuntimeObjects();
}

void Game::DestroyAllRuntimeObjects() {
    // In ascending identifier order, as taking the first entry again and
    // again did, without moving the table's tail at each object: 80,000
    // objects took 7 s to go that way. Objects made while others go are
    // destroyed by the next walk.
    while (GetRuntimeObjectCount()) DestroyRuntimeObjectsIn(true, nullptr);
    oRuntimeObjects.RemoveAll(true);
    iRemovedRuntimeObjects = 0;
    aRuntimeObjectsToDestroy.RemoveAll(true);
    iNextRuntimeObjectID = kFirstRuntimeObjectID;
}

Object* Game::GetObject(uint32_t sceneID, uint32_t objectID) const {
    if (sceneID == 0) return GetRuntimeObject(objectID);
    Scene* scene = GetReferencedScene(sceneID);
    if (!scene || !(scene->GetStateFlags() & Scene::kStateLoaded)) return nullptr;
    return scene->GetObject(objectID);
}

void Game::FlushRuntimeObjectDestructionQueue() {
    while (!aRuntimeObjectsToDestroy.IsEmpty()) {
        const uint32_t last = aRuntimeObjectsToDestroy.GetCount() - 1;
        const uint32_t id = aRuntimeObjectsToDestroy[last];
        aRuntimeObjectsToDestroy.RemoveAt(last);
        DestroyRuntimeObject(id, false);
    }
}

}  // namespace EngineCore
}  // namespace Tarvex
