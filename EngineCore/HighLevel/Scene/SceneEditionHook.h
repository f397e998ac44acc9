// SceneEditionHook: what a scene does with the editor's state it owns in
// editor mode (SceneEditionManager, a class of the edition level, above this
// one): make it for the scene, free it, empty it, put a new editor object on
// the default layer, hear of objects that go, rebuild the selection after a
// load, and write and read the scene file's editor section body.
//
// The edition level implements it and installs it once per process
// (Kernel::InstallEngineHooks); a scene made in editor mode asks it for its
// manager, and without it no scene has one. The manager stays opaque here.
// Main thread only.
#pragma once

namespace Tarvex {
namespace EngineCore {

class File;
class Object;
class Scene;
class SceneEditionManager;

class SceneEditionHook {
public:
    // The installed hook, or null. Null empties the slot.
    static void Set(SceneEditionHook* hook) { pInstalled = hook; }
    static SceneEditionHook* Get() { return pInstalled; }

    // A new manager of `scene`, or null when memory runs out.
    virtual SceneEditionManager* Create(Scene* scene) const = 0;
    virtual void Destroy(SceneEditionManager* manager) const = 0;
    // The manager's own operations of these names (see SceneEditionManager).
    virtual void Clear(SceneEditionManager& manager) const = 0;
    // Puts the object on the manager's default layer.
    virtual void AddToDefaultLayer(SceneEditionManager& manager, Object* object) const = 0;
    virtual void OnObjectRemoved(SceneEditionManager& manager, Object* object) const = 0;
    virtual void OnAllObjectsRemoved(SceneEditionManager& manager) const = 0;
    virtual void RebuildObjectSelectionFromScene(SceneEditionManager& manager) const = 0;
    virtual bool Save(const SceneEditionManager& manager, File& file) const = 0;
    virtual bool Load(SceneEditionManager& manager, File& file) const = 0;

protected:
    // Implementations live for the process and are never deleted through the
    // hook, so they have nothing to do at exit (resources may still go then).
    ~SceneEditionHook() = default;

private:
    static inline SceneEditionHook* pInstalled = nullptr;
};

}  // namespace EngineCore
}  // namespace Tarvex
