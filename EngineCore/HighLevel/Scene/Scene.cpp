// Scene: life, object set, identifiers, names, tags, players, the fast-access
// cache and the object model made from the scene's objects.
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneLightmapManager.h"
#include "EngineCore/HighLevel/Scene/SceneSoundManager.h"

#include <algorithm>
#include <cstdlib>

#include "EngineCore/HighLevel/Animation/AnimController.h"
#include "EngineCore/HighLevel/Dynamics/SceneDynamicsManager.h"
#include "EngineCore/HighLevel/Model/ObjectModel.h"
#include "EngineCore/HighLevel/Model/ObjectModelFactory.h"
#include "EngineCore/HighLevel/Object/ObjectEditionHook.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/HighLevel/Object/ObjectGroupAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectRefresh.h"
#include "EngineCore/HighLevel/Scene/SceneEditionHook.h"
#include "EngineCore/HighLevel/Scene/SceneFactory.h"
#include "EngineCore/HighLevel/Scene/SceneLoadedBatch.h"
#include "EngineCore/HighLevel/Scene/SceneNavigationManager.h"
#include "EngineCore/HighLevel/Scene/SceneOcean.h"
#include "EngineCore/HighLevel/Scene/SceneOceanSurface.h"
#include "EngineCore/HighLevel/Scene/SceneSectorManager.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/Kernel/KernelParticleUpdater.h"
#include "EngineCore/LowLevel/Core/Log.h"

namespace Tarvex {
namespace EngineCore {

namespace {

constexpr uint32_t kListRoom = 64;

inline uint64_t AddressKey(const Object* o) { return uint64_t(reinterpret_cast<uintptr_t>(o)); }

}  // namespace

template class LazySortedTable<String, Object*, StringKeyOrder, kMemTagDefault>;

// ---------------------------------------------------------------------------
// Life

Scene::Scene() {
    iHeaderKind = uint8_t(Kernel::GetInstance()->GetResourceHeaderKind());
    aWorkList.Grow(kListRoom);
    aSensorList.Grow(kListRoom);
    aSweep.Grow(kListRoom);
    // Managers in the order music, navigation, dynamics, lightmaps, sectors,
    // then the editor's in editor mode only.
    pSoundManager = TVX_NEW(SceneSoundManager, kMemTagSounds);
    if (pSoundManager) pSoundManager->SetScene(this);
    pNavigationManager = TVX_NEW(SceneNavigationManager, kMemTagNavigation);
    if (pNavigationManager) pNavigationManager->SetScene(this);
    pDynamicsManager = new SceneDynamicsManager();
    if (pDynamicsManager) pDynamicsManager->SetScene(this);
    pLightmapManager = TVX_NEW(SceneLightmapManager, kMemTagDefault);
    if (pLightmapManager) pLightmapManager->SetScene(this);
    pSectorManager = TVX_NEW(SceneSectorManager, kMemTagSectoring);
    if (pSectorManager) pSectorManager->SetScene(this);
    if (Kernel::GetInstance()->GetMode() == Kernel::kModeEditor)
        if (const SceneEditionHook* hook = SceneEditionHook::Get()) pEditionManager = hook->Create(this);
    pOcean = TVX_NEW(SceneOcean, kMemTagDefault);
    pOceanSurface = TVX_NEW(SceneOceanSurface, kMemTagDefault);
}

Scene::~Scene() {
    StopPreloading();
    Clear();
    if (pEditionManager) SceneEditionHook::Get()->Destroy(pEditionManager);
    pEditionManager = nullptr;
    TVX_DELETE(pNavigationManager);
    pNavigationManager = nullptr;
    delete pDynamicsManager;
    pDynamicsManager = nullptr;
    TVX_DELETE(pLightmapManager);
    pLightmapManager = nullptr;
    TVX_DELETE(pSectorManager);
    pSectorManager = nullptr;
    TVX_DELETE(pOceanSurface);
    pOceanSurface = nullptr;
    TVX_DELETE(pOcean);
    pOcean = nullptr;
    TVX_DELETE(pSoundManager);
    pSoundManager = nullptr;
    if (!sName.IsEmpty()) Log::MessageF(Log::kNone, "Closed Scene '%s'", sName.GetBuffer());
    if (SceneFactory* factory = GetFactory()) factory->RemoveScene(this);
}

SceneFactory* Scene::GetFactory() { return SceneFactory::GetKernelFactory(); }

bool Scene::SetPersistant(const String& name) {
    SceneFactory* factory = GetFactory();
    return factory && factory->SetScenePersistant(this, name);
}

void Scene::Clear() {
    RemoveAllPlayers();
    if (pActiveCamera) {
        Object* camera = pActiveCamera;
        pActiveCamera = nullptr;
        camera->Release();
    }
    Hold(pBackgroundTexture, nullptr);
    for (Resource*& face : apSkyBoxFaces) Hold(face, nullptr);
    iSkyBoxColor = 0x7F7F7FFFu;
    oEnvironment.Reset();
    Kernel* kernel = Kernel::GetInstance();
    if (kernel->GetSceneToRenderOnMainRenderTarget() == this) kernel->SetSceneToRenderOnMainRenderTarget(nullptr);
    RemoveAllObjects();
    if (pEditionManager) SceneEditionHook::Get()->Clear(*pEditionManager);
    ClearFastAccessCacheForObject();
    DestroyTerrain();
    if (pDynamicsManager) pDynamicsManager->Clear();
    if (pNavigationManager) pNavigationManager->Clear();
    if (pLightmapManager) pLightmapManager->Clear();
    if (pSectorManager) pSectorManager->Clear();
    DestroyOcean();
    if (pSoundManager) pSoundManager->Clear();
    iNextObjectID = 1;
    iStateFlags = 0;
}

void Scene::Reinit() {
    Log::MessageF(Log::kLoadSave, "Reinitializing scene '%s'", sName.GetBuffer());
    constexpr uint32_t kAhead = 4;  // objects whose lines are asked for in advance
    for (uint32_t i = 0; Compact(), i < oObjects.GetCount(); ++i) {
        Object* o = oObjects.GetValueAt(i);
        if (i + kAhead < oObjects.GetCount()) oObjects.GetValueAt(i + kAhead)->PrefetchReinitData();
        o->Reinit();
        if (pSectorManager) pSectorManager->UpdateObject(o);
    }
    if (pDynamicsManager) pDynamicsManager->Reinit();
    if (pSoundManager) pSoundManager->Reinit();
    Log::MessageF(Log::kNone, "Scene '%s' reinitialized", sName.GetBuffer());
}

// ---------------------------------------------------------------------------
// Object set

void Scene::RefreshHierarchy(Object* object, bool keepTransform) {
    RefreshObjectHierarchy(object, keepTransform);
}

bool Scene::AddObject(Object* object, bool newID) {
    if (!object) return false;
    const uint32_t id = newID ? iNextObjectID++ : object->GetID();
    if (id == 0) {
        Log::Warning(Log::kNone, "Skipping object with invalid ID");
        return false;
    }
    uint32_t index;
    if (bJoiningLoaded && JoinedAt(id, object, index)) {
        iLastFoundIndex = index;
        return JoinObject(object, id, newID);
    }
    return InsertObject(object, id, newID);
}

bool Scene::InsertObject(Object* object, uint32_t id, bool newID) {
    uint32_t index;
    // Room for as many again at a time, as the packed columns grow: a scene
    // built one object at a time would otherwise copy its table at every
    // fixed growth step. Reserving changes no key (they are read-only only to
    // keep their order).
    const uint32_t held = oObjects.GetCount();
    ObjectTable::KeyArray& keys = const_cast<ObjectTable::KeyArray&>(oObjects.GetKeys());
    ObjectTable::ValueArray& values = oObjects.GetValues();
    if (held >= 1024 && held == keys.GetCapacity()) keys.Grow(held);
    if (values.GetCapacity() < keys.GetCapacity()) values.Grow(keys.GetCapacity() - values.GetCapacity());
    if (oObjects.Add(id, object)) {
        // New identifiers go last: no search for those.
        index = oObjects.GetCount() - 1;
        if (oObjects.GetKeyAt(index) != id) oObjects.SearchIndex(id, index);
        if (!oPacked.Insert(index, object)) {
            oObjects.RemoveAt(index);
            Log::Warning(Log::kNone, "Out of memory adding an object to the scene");
            return false;
        }
        iLastFoundIndex = index;
    } else {
        if (!oObjects.SearchIndex(id, index)) return false;
        Object*& held = oObjects.GetValueAt(index);
        if (!held) {
            // The place an object taken out under this identifier left: this
            // one takes it, where a table that had shifted would insert it.
            held = object;
            oPacked.Write(index, object);
            --iRemovedEntries;
        } else if (!bJoiningLoaded || held != object) {
            return false;  // taken: no change
        }
        iLastFoundIndex = index;
    }
    return JoinObject(object, id, newID);
}

bool Scene::JoinedAt(uint32_t id, const Object* object, uint32_t& index) const {
    // A loaded list joins in table order, mostly: the entry after the last
    // one found, or that one itself, before a search.
    const uint32_t n = oObjects.GetCount();
    for (uint32_t at : {iLastFoundIndex + 1, iLastFoundIndex})
        if (at < n && oObjects.GetKeyAt(at) == id && oObjects.GetValueAt(at) == object) {
            index = at;
            return true;
        }
    return false;
}

bool Scene::JoinObject(Object* object, uint32_t id, bool newID) {
    // A loaded object reports several changes while it joins (its scene, its
    // bounds, its hierarchy): one write of its entry when it has joined covers
    // them, whichever way AddObject ends from here.
    struct JoinReport {
        Scene& scene;
        Object* object;
        const Object* outer;
        ~JoinReport() {
            if (scene.pJoining != object) return;
            scene.pJoining = outer;
            scene.OnObjectChanged(object);
        }
    } joinReport{*this, object, pJoining};
    if (bJoiningLoaded) pJoining = object;
    object->SetID(id);
    object->SetScene(this);
    OnObjectChanged(object);  // whatever changed between the insertion and now
    // Editor objects join the default layer; runtime objects stay off the layers.
    if (pEditionManager && object->GetEditionData() && !(id & kRuntimeIDBit))
        SceneEditionHook::Get()->AddToDefaultLayer(*pEditionManager, object);
    // An object of the loaded batch had its transform computed while it was
    // read, its lines in cache (LoadObjectList): the refresh below keeps it
    // unless something changed it since. Any other object is computed anew.
    const bool batched = JoinsWithKindsEntered(object);
    if (!batched) {
        object->GetTransform().SetDirty();
        UpdateFastAccessCacheForObject(object);
    }
    if (object->HasType(Object::kTypeGroup) && !AddGroupObjectSubObjects(object, newID)) {
        Log::Warning(Log::kNone, "Could not add group object sub objects");
        return false;
    }
    // A runtime object shows its first pose at once.
    if ((id & kRuntimeIDBit) && object->GetAnimController())
        object->GetAnimController()->RunOneFrame(0.0f, nullptr, true);
    RefreshHierarchy(object, batched);
    if ((object->GetFlags() & Object::kFlagDistanceClipping) && pActiveCamera) {
        const Vector3 p = pActiveCamera->GetTransform().ComputeGlobalTranslation();
        object->UpdateDistanceClipping((object->GetBoundingSphere().vCenter - p).GetLength(), 1000.0f);
    }
    if (pSectorManager) pSectorManager->UpdateObject(object);
    return true;
}

bool Scene::FindObjectIndex(const Object* object, uint32_t& index) const {
    // An object reports several changes in a row (joining, moving): the last
    // one found answers at once, else a search by identifier.
    const uint32_t n = oObjects.GetCount();
    if (iLastFoundIndex < n && oObjects.GetValueAt(iLastFoundIndex) == object) {
        index = iLastFoundIndex;
        return true;
    }
    if (oObjects.SearchIndex(object->GetID(), index) && oObjects.GetValueAt(index) == object) {
        iLastFoundIndex = index;
        return true;
    }
    // Only an object whose identifier no longer matches its key (CheckIntegrity
    // reports those) or one on its way out gets here; the one being detached
    // is known to be gone.
    if (object == pLeaving || object->GetScene() != this) return false;
    for (index = 0; index < oObjects.GetCount(); ++index)
        if (oObjects.GetValueAt(index) == object) return true;
    return false;
}

void Scene::OnObjectChanged(const Object* object) {
    if (object == pJoining) return;  // written once it has joined
    uint32_t index;
    if (FindObjectIndex(object, index)) oPacked.Write(index, object);
}

bool Scene::AddGroupObjectSubObjects(Object* group, bool newID) {
    ObjectGroupAttributes* block = group ? group->GetGroupAttributes() : nullptr;
    if (!block) return true;
    for (uint32_t i = 0; i < block->GetSubObjectCount(); ++i)
        if (!AddObject(block->GetSubObjectAt(i), newID)) return false;
    return true;
}

bool Scene::RemoveObject(Object* object) {
    if (!object) return false;
    const uint32_t id = object->GetID();
    uint32_t index;
    if (!oObjects.SearchIndex(id, index) || oObjects.GetValueAt(index) != object) {
        Log::WarningF(Log::kNone, "Trying to remove an object which is not in the scene (ID:%x)", id);
        return false;
    }
    // Off its layer and out of every editor selection before it may go away.
    if (pEditionManager) SceneEditionHook::Get()->OnObjectRemoved(*pEditionManager, object);
    if (const String* tag = GetObjectTag(object)) {
        const String copy(*tag);  // the entry goes with the tag
        RemoveObjectTag(copy);
    }
    TakeOutAt(index);
    if (object->HasType(Object::kTypeGroup))
        if (ObjectGroupAttributes* group = object->GetGroupAttributes())
            for (uint32_t i = 0; i < group->GetSubObjectCount(); ++i) RemoveObject(group->GetSubObjectAt(i));
    oDynamicsObjects.Remove(id);
    const Object* const leaving = pLeaving;
    pLeaving = object;
    object->SetScene(nullptr);  // may destroy the object: its address is only a key below
    pLeaving = leaving;
    RemoveFastAccessCacheForObject(object);
    return true;
}

void Scene::TakeOutAt(uint32_t index) {
    if (index + 1 == oObjects.GetCount()) {
        oObjects.RemoveAt(index);
        oPacked.RemoveAt(index);
        return;
    }
    // A shift of the tail here made taking n objects out, oldest first,
    // n^2 / 2 moves of nine columns: 80,000 runtime objects took 7 s to go.
    oObjects.GetValueAt(index) = nullptr;
    if (!iRemovedEntries || index < iFirstRemovedEntry) iFirstRemovedEntry = index;
    ++iRemovedEntries;
}

void Scene::DropRemovedEntries() {
    const uint32_t from = iFirstRemovedEntry, n = oObjects.GetCount();
    ObjectTable::KeyArray& keys = const_cast<ObjectTable::KeyArray&>(oObjects.GetKeys());
    ObjectTable::ValueArray& values = oObjects.GetValues();
    oPacked.Compact(from, values.GetItems());  // reads the nulls before they move
    uint32_t kept = from;
    for (uint32_t i = from; i < n; ++i) {
        if (!values[i]) continue;
        keys[kept] = keys[i];  // order kept: the keys stay ascending
        values[kept] = values[i];
        ++kept;
    }
    keys.RemoveAt(kept, n - kept);
    values.RemoveAt(kept, n - kept);
    iRemovedEntries = 0;
    iFirstRemovedEntry = 0;
    iLastFoundIndex = 0;
}

Object* Scene::CreateObject(uint32_t type) {
    ObjectFactory* factory = Object::GetFactory();
    Object* o = factory ? factory->CreateObject(type, 0) : nullptr;
    if (o && AddObject(o)) o->Release();
    return o;
}

Object* Scene::CreateObject(const Object* source) {
    ObjectFactory* factory = Object::GetFactory();
    Object* o = factory ? factory->CreateObject(source, 0) : nullptr;
    if (o && AddObject(o)) o->Release();
    return o;
}

Object* Scene::CreateObject(ObjectModel* model) {
    ObjectFactory* factory = Object::GetFactory();
    Object* o = factory ? factory->CreateObject(model, 0) : nullptr;
    if (o && AddObject(o)) o->Release();
    return o;
}

bool Scene::RemoveAllObjects() {
    if (KernelParticleUpdater* updater = Kernel::GetInstance()->GetParticleUpdater()) updater->Flush();
    if (pEditionManager) SceneEditionHook::Get()->OnAllObjectsRemoved(*pEditionManager);  // while every object is alive
    // Take the table first: a detached object may be destroyed, and a group's
    // destruction detaches members still listed here.
    Compact();
    ObjectTable objects(static_cast<ObjectTable&&>(oObjects));
    oObjects.RemoveAll(true);
    oPacked.RemoveAll(true);
    oDynamicsObjects.RemoveAll(true);
    // The camera and the tags hold references of their own; they go first so
    // that the detaches below are the last releases.
    RemoveAllObjectTags();
    if (pActiveCamera) {
        Object* camera = pActiveCamera;
        pActiveCamera = nullptr;
        camera->Release();
    }
    // Hold every object while all are detached, so that no object is destroyed
    // while a group still lists it.
    for (uint32_t i = 0; i < objects.GetCount(); ++i) objects.GetValueAt(i)->AddRef();
    for (uint32_t i = 0; i < objects.GetCount(); ++i) objects.GetValueAt(i)->SetScene(nullptr);
    // In any order: the factory makes its next objects in its free slots from
    // the lowest address up, so a scene filled again gets them at rising
    // addresses and its kind tables take each at their end.
    for (uint32_t i = 0; i < objects.GetCount(); ++i) objects.GetValueAt(i)->Release();
    objects.RemoveAll(true);
    for (KindTable& table : aKindTables) table.RemoveAll(false);
    iNextObjectID = 1;
    return true;
}

bool Scene::RemoveCollected() {
    bool result = true;
    // Hold them: removing a group takes its members, which may also be listed.
    for (Object* o : aWorkList) o->AddRef();
    for (Object* o : aWorkList)
        if (o->GetScene() == this && !RemoveObject(o)) result = false;
    for (Object* o : aWorkList) o->Release();
    aWorkList.RemoveAll(false);
    return result;
}

bool Scene::RemoveAllTemporaryObjects() {
    aWorkList.RemoveAll(false);
    Compact();
    for (uint32_t i = 0; i < oObjects.GetCount(); ++i) {
        Object* o = oObjects.GetValueAt(i);
        if (IsTemporary(o) && !(o->GetFlags() & Object::kFlagHasParent)) aWorkList.Add(o);
    }
    return RemoveCollected();
}

bool Scene::RemoveAllImportedObjects() {
    aWorkList.RemoveAll(false);
    Compact();
    for (uint32_t i = 0; i < oObjects.GetCount(); ++i) {
        Object* o = oObjects.GetValueAt(i);
        const ObjectEditionData* data = o->GetEditionData();
        if (data && ObjectEditionHook::Get()->IsImported(*data) &&
            !(o->GetFlags() & Object::kFlagHasParent))
            aWorkList.Add(o);
    }
    return RemoveCollected();
}

// ---------------------------------------------------------------------------
// Transforms, bounds and sectors

void Scene::UpdateAllObjects(bool placeInSectors) {
    aWorkList.RemoveAll(false);
    constexpr uint32_t kAhead = 4;  // objects whose lines are asked for in advance
    // The flags, kinds and state come from the packed columns, which say what
    // the objects say (entry i is the object at i): an object that needs
    // nothing costs the line of its transform's flags, not its first line too.
    for (uint32_t i = 0; Compact(), i < oObjects.GetCount(); ++i) {
        Object* o = oObjects.GetValueAt(i);
        if (i + kAhead < oObjects.GetCount()) oObjects.GetValueAt(i + kAhead)->PrefetchUpdateCheck();
        assert(oPacked.GetFlags(i) == o->GetFlags() && oPacked.GetType(i) == o->GetType() &&
               oPacked.GetState(i) == o->GetRuntimeState());
        if (oPacked.GetFlags(i) & Object::kFlagHasParent) continue;
        Transform& t = o->GetTransform();
        bool changed = false;
        if (!t.IsUpToDate()) {
            t.Update();
            changed = true;
        }
        if (oPacked.GetType(i) & Object::kTypeGroup)
            if (ObjectGroupAttributes* group = o->GetGroupAttributes()) {
                const bool force = changed;
                for (uint32_t m = 0; m < group->GetSubObjectCount(); ++m)
                    changed |= group->GetSubObjectAt(m)->Update(force);
            }
        if (changed) {
            o->OnUpdate();
            o->UpdateBoundingBox();
            if (placeInSectors) aWorkList.Add(o);
        } else if (oPacked.GetState(i) & Object::kStateBoundsOutOfDate) {
            o->UpdateBoundingBox();
        }
    }
    // The changed objects and their direct members find their sectors again.
    if (pSectorManager && placeInSectors)
        for (Object* o : aWorkList) {
            pSectorManager->UpdateObject(o);
            if (o->HasType(Object::kTypeGroup))
                if (ObjectGroupAttributes* group = o->GetGroupAttributes())
                    for (uint32_t m = 0; m < group->GetSubObjectCount(); ++m)
                        pSectorManager->UpdateObject(group->GetSubObjectAt(m));
        }
    aWorkList.RemoveAll(false);
}

void Scene::ForceUpdateAllObjectsSectors() {
    if (!pSectorManager) return;
    for (uint32_t i = 0; Compact(), i < oObjects.GetCount(); ++i) pSectorManager->UpdateObject(oObjects.GetValueAt(i));
}

bool Scene::AreSectorsOverlapping(uint32_t a, uint32_t b) const {
    return !pSectorManager || pSectorManager->AreSectorsOverlapping(a, b);
}

// ---------------------------------------------------------------------------
// Identifiers and names

void Scene::ComputeNextValidObjectID() {
    Compact();
    const uint32_t n = oObjects.GetCount();
    iNextObjectID = n ? oObjects.GetKeyAt(n - 1) + 1 : 1;
}

bool Scene::CheckIntegrity(bool correct) {
    bool ok = true;
    Compact();
    for (uint32_t i = 0; i < oObjects.GetCount(); ++i) {
        Object* o = oObjects.GetValueAt(i);
        const uint32_t key = oObjects.GetKeyAt(i);
        if (o->GetID() == key) continue;
        if (correct) {
            o->SetID(key);
            Log::Warning(Log::kLoadSave, "Found bad object SceneID, problem corrected");
        } else {
            Log::Warning(Log::kLoadSave, "Found bad object SceneID, problem not corrected");
            ok = false;
        }
    }
    return ok;
}

String Scene::GenerateValidObjectName(const String& base) {
    if (base.IsEmpty()) return String("New Object");
    String stem = base;
    if (base.GetCharCount() >= 3) {
        const int32_t at = base.FindLast(" (");
        if (at >= 0) stem = base.Left(uint32_t(at));
    }
    aWorkList.RemoveAll(false);
    if (!SearchObjectsWitchNameBeginsWith(Object::kTypeAll, stem, aWorkList, true)) return stem;
    const uint32_t stemLength = stem.GetCharCount();
    uint32_t n = 0;
    for (const Object* o : aWorkList) {
        const String& name = ObjectEditionHook::Get()->GetName(*o->GetEditionData());
        const uint32_t length = name.GetCharCount();
        if (length <= stemLength) continue;
        const char* rest = name.GetBuffer() + stemLength;
        const uint32_t restLength = length - stemLength;
        if (restLength < 3 || rest[0] != ' ' || rest[1] != '(' || rest[restLength - 1] != ')') continue;
        const uint32_t value = uint32_t(std::atoi(rest + 2));  // stops at ')' like the C library
        if (value > n) n = value;
    }
    aWorkList.RemoveAll(false);
    String result;
    result.Format("%s (%d)", stem.GetBuffer(), int(n + 1));
    return result;
}

void Scene::RebuildObjectsNames() {
    const ObjectEditionHook* hook = ObjectEditionHook::Get();  // objects have edition data only through it
    Compact();
    for (uint32_t i = 0; i < oObjects.GetCount(); ++i) {
        Object* o = oObjects.GetValueAt(i);
        if (o->GetEditionData() && o->GetModel()) hook->SetName(*o->GetEditionData(), o->GetModel()->GetName());
    }
    for (uint32_t i = 0; i < oObjects.GetCount(); ++i) {
        Object* o = oObjects.GetValueAt(i);
        if (ObjectEditionData* data = o->GetEditionData()) {
            const String current = hook->GetName(*data);
            hook->SetName(*data, GenerateValidObjectName(current));
        }
    }
}

// ---------------------------------------------------------------------------
// Tags

bool Scene::AddObjectTag(const String& tag, uint32_t objectID) {
    // The usual case, a free tag for an object of the scene, looks the tag up
    // once: Add refuses a tag held already.
    Object* o = GetObject(objectID);
    if (o && oTags.Add(tag, o)) {
        oObjectTags.Add(AddressKey(o), tag);  // refused when the object has a first tag
        o->AddRef();
        return true;
    }
    // No such object, a tag held already, or no memory.
    if (Object* const* held = oTags.GetValue(tag)) {
        if (*held && (*held)->GetID() == objectID) return true;
        Log::WarningF(Log::kDebug, "Tag '%s' already in use", tag.GetBuffer());
    }
    return false;
}

void Scene::RemoveObjectTag(const String& tag) {
    Object* const* held = oTags.GetValue(tag);
    Object* o = held ? *held : nullptr;
    if (!o) return;
    oTags.Remove(tag);
    oObjectTags.Remove(AddressKey(o));
    o->Release();
}

void Scene::RemoveAllObjectTags() {
    // The tables are emptied first and the references let go of in one pass
    // (taking the first entry again and again moved the whole table each
    // time): an object a release destroys meets no half-emptied table.
    TagTable tags(static_cast<TagTable&&>(oTags));
    oTags.RemoveAll(true);
    oObjectTags.RemoveAll(true);
    for (uint32_t i = 0; i < tags.GetCount(); ++i)
        if (Object* o = tags.GetValueAt(i)) o->Release();
}

Object* Scene::GetTaggedObject(const char* tag) const {
    Object* const* o = oTags.GetValue(StringKeyOrder::Of(tag));
    return o ? *o : nullptr;
}

const String* Scene::GetObjectTag(const Object* object) const { return oObjectTags.GetValue(AddressKey(object)); }

// ---------------------------------------------------------------------------
// Fast-access cache

void Scene::UpdateFastAccessCacheForObject(Object* object) {
    if (!object) return;
    const uint64_t key = AddressKey(object);
    const uint32_t type = object->GetType();
    for (uint32_t i = 0; i < Object::kBlockCount; ++i) {
        KindTable& table = aKindTables[i];
        if (type & (1u << i)) {
            table.Add(key, object);  // already there: no change
        } else if (table.GetCount()) {
            table.Remove(key);
        }
    }
    const uint32_t id = object->GetID();
    if (object->GetFlags() & Object::kFlagHasDynController) {
        oDynamicsObjects.Add(id, object);
    } else {
        oDynamicsObjects.RemoveObject(id, object);
    }
}

void Scene::RemoveFastAccessCacheForObject(const Object* object) {
    const uint64_t key = AddressKey(object);
    for (KindTable& table : aKindTables)
        if (table.GetCount()) table.Remove(key);
}

void Scene::ClearFastAccessCacheForObject() {
    for (KindTable& table : aKindTables) table.RemoveAll(true);
    oDynamicsObjects.RemoveAll(true);
}

void Scene::InitIterator(SceneObjectIterator& it, uint32_t type) const {
    it.pScene = this;
    it.iPosition = 0;
    it.iKindMask = type;
    it.pTable = nullptr;
    const bool singleKind = type != 0 && (type & (type - 1)) == 0 && type < (1u << Object::kBlockCount);
    if (singleKind)
        for (uint32_t i = 0; i < Object::kBlockCount; ++i)
            if (type == (1u << i)) it.pTable = &aKindTables[i];
}

// ---------------------------------------------------------------------------
// Object model

ObjectModel* Scene::CreateObjectModel() {
    aWorkList.RemoveAll(false);
    Compact();
    for (uint32_t i = 0; i < oObjects.GetCount(); ++i) {
        Object* o = oObjects.GetValueAt(i);
        if (!IsTemporary(o) && !(o->GetFlags() & Object::kFlagNotInModels)) aWorkList.Add(o);
    }
    const uint32_t n = aWorkList.GetCount();
    if (n == 0) {
        Log::Warning(Log::kDebug, "Cannot create an empty object model");
        return nullptr;
    }
    if (n == 1 && aWorkList[0]->GetModel()) {
        aWorkList.RemoveAll(false);
        Log::Warning(Log::kDebug, "Cannot create an object model for an object that already have one");
        return nullptr;
    }
    if (n == 1 && aWorkList[0]->GetType() != Object::kTypeGroup) {
        Object* o = aWorkList[0];
        aWorkList.RemoveAll(false);
        if (!o->CreateModel() || !o->GetModel()) return nullptr;
        return o->GetModel()->AddRef();
    }
    ObjectModelFactory* factory = ObjectModelFactory::GetKernelFactory();
    ObjectModel* model = factory ? factory->CreateObjectModel(Object::kTypeGroup) : nullptr;
    Object* root = model ? model->GetDefaultObject() : nullptr;
    ObjectGroupAttributes* group = root ? root->GetGroupAttributes() : nullptr;
    if (!group) {
        aWorkList.RemoveAll(false);
        if (model) model->Release();
        Log::Warning(Log::kDebug, "Cannot create object model : unknown reason");
        return nullptr;
    }
    // Moving them takes them out of this scene: hold them meanwhile.
    ObjectList collected(static_cast<ObjectList&&>(aWorkList));
    aWorkList.Grow(kListRoom);
    for (Object* o : collected) o->AddRef();
    for (Object* o : collected) group->AddSubObject(o, true);
    for (Object* o : collected) o->Release();
    return model;
}

}  // namespace EngineCore
}  // namespace Tarvex
