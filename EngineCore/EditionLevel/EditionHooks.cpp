/*
 * Supplies the edition level's objects behind three abstract hooks, so that callers holding only a
 * hook can create, destroy, save and load them. Calls are handed to the data class or manager
 * itself; the few that do more set up a new object, test a flag or look up the default layer. The
 * three implementations hold no state of their own, so one static instance of each serves every
 * caller. Install must run before Get on a hook can return one of these instances.
 */
#include "EngineCore/EditionLevel/EditionHooks.h"

#include "EngineCore/EditionLevel/EditionData.h"
#include "EngineCore/EditionLevel/Object/ObjectEditionData.h"
#include "EngineCore/EditionLevel/Scene/SceneEditionManager.h"
#include "EngineCore/HighLevel/Object/ObjectEditionHook.h"
#include "EngineCore/HighLevel/Scene/SceneEditionHook.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Resource/ResourceEditionHook.h"

namespace Tarvex {
namespace EngineCore {

namespace {

class ResourceEditionStores final : public ResourceEditionHook {
public:
    EditionData* Create() const override { return TVX_NEW(EditionData, kMemTagDefault); }
    void Destroy(EditionData* data) const override { TVX_DELETE(data); }
    uint32_t GetEntryCount(const EditionData& data) const override { return data.GetEntryCount(); }
    bool Load(EditionData& data, const String& path) const override { return data.Load(path); }
    bool Save(EditionData& data, const String& path) const override { return data.Save(path); }
};

class ObjectEditionRecords final : public ObjectEditionHook {
public:
    // A new record starts with all nine tool bits set (0x1FF), whereas a default-constructed
    // ObjectEditionData has none. Null comes back when the allocation fails, so callers must check
    // it.
    ObjectEditionData* Create() const override {
        ObjectEditionData* data = TVX_NEW(ObjectEditionData, kMemTagDefault);
        if (data) data->SetToolBits(ObjectEditionData::kAllToolBits);
        return data;
    }
    void Destroy(ObjectEditionData* data) const override { TVX_DELETE(data); }
    bool Copy(ObjectEditionData& data, const ObjectEditionData& source) const override { return data.Copy(source); }
    bool Save(const ObjectEditionData& data, File& file) const override { return data.Save(file); }
    bool Load(ObjectEditionData& data, File& file) const override { return data.Load(file); }
    const String& GetName(const ObjectEditionData& data) const override { return data.GetName(); }
    void SetName(ObjectEditionData& data, const String& name) const override { data.SetName(name); }
    // Tests bit 0x4 alone: flags 0x5 give true, flags 0x3 give false. ObjectEditionData::Copy
    // clears this bit, so a copied record answers false.
    bool IsImported(const ObjectEditionData& data) const override {
        return (data.GetEditionFlags() & ObjectEditionData::kFlagImported) != 0;
    }
};

class SceneEditionManagers final : public SceneEditionHook {
public:
    // The manager is bound to its scene before anyone else sees it. A failed allocation returns
    // null.
    SceneEditionManager* Create(Scene* scene) const override {
        SceneEditionManager* manager = TVX_NEW(SceneEditionManager, kMemTagDefault);
        if (manager) manager->SetScene(scene);
        return manager;
    }
    void Destroy(SceneEditionManager* manager) const override { TVX_DELETE(manager); }
    void Clear(SceneEditionManager& manager) const override { manager.Clear(); }
    // The default layer is asked for at each call, so an object joins whichever layer is the
    // default at that moment.
    void AddToDefaultLayer(SceneEditionManager& manager, Object* object) const override {
        manager.SetObjectLayer(object, manager.GetDefaultLayer());
    }
    void OnObjectRemoved(SceneEditionManager& manager, Object* object) const override {
        manager.OnObjectRemoved(object);
    }
    void OnAllObjectsRemoved(SceneEditionManager& manager) const override { manager.OnAllObjectsRemoved(); }
    void RebuildObjectSelectionFromScene(SceneEditionManager& manager) const override {
        manager.RebuildObjectSelectionFromScene();
    }
    bool Save(const SceneEditionManager& manager, File& file) const override { return manager.Save(file); }
    bool Load(SceneEditionManager& manager, File& file) const override { return manager.Load(file); }
};

// Trivially destroyed: resources, objects and scenes that outlive them at exit
// still find them whole.
ResourceEditionStores oResourceEditionStores;
ObjectEditionRecords oObjectEditionRecords;
SceneEditionManagers oSceneEditionManagers;

}  // namespace

// Each slot is tested on its own: a hook set earlier stays in place while the empty slots are
// still filled. A second call therefore changes nothing.
void EditionHooks::Install() {
    if (!ResourceEditionHook::Get()) ResourceEditionHook::Set(&oResourceEditionStores);
    if (!ObjectEditionHook::Get()) ObjectEditionHook::Set(&oObjectEditionRecords);
    if (!SceneEditionHook::Get()) SceneEditionHook::Set(&oSceneEditionManagers);
}

}  // namespace EngineCore
}  // namespace Tarvex
