// SceneFactory: the kernel's registry of named scenes (the scene factory slot).
//
// It creates scenes, makes a scene persistent under a name (which gives the
// scene its identifier, the CRC-32 of the name), hands out the one listed
// scene of a name to everyone who asks, and forgets a scene when the scene is
// destroyed. Names compare exactly (case matters); the empty name is a name.
//
// The list holds no references: a persistent scene stays listed from its
// creation to its destruction. The factory never releases a scene; scenes
// still alive when it goes are only forgotten, after DumpContent listed them.
// Main thread only.
#pragma once

#include <cstdint>

#include "EngineCore/Kernel/KernelSubsystem.h"
#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/String.h"

namespace Tarvex {
namespace EngineCore {

class Scene;

class SceneFactory : public KernelSubsystem {
public:
    SceneFactory();
    ~SceneFactory() override;
    SceneFactory(const SceneFactory&) = delete;
    SceneFactory& operator=(const SceneFactory&) = delete;

    // The factory in the kernel's scene factory slot; null when the slot is
    // empty or holds another kind of part.
    static SceneFactory* GetKernelFactory();
    // The creator Kernel::InstallEngineSubsystems registers.
    static KernelSubsystem* Create();

    // The listed scene of that name with one more reference, or a new
    // persistent scene (its one reference the caller's); null on failure.
    // Nothing is loaded.
    Scene* GetScene(const String& name);
    // A new listed scene of that name; null when the name is taken or memory
    // runs out.
    Scene* CreatePersistantScene(const String& name);
    // A new, empty, unnamed and unlisted scene; null when memory runs out.
    Scene* CreateTemporaryScene();
    // Names the scene (and sets its identifier); false, nothing changed, when
    // a listed scene (this one included) has that name. Does not list it.
    bool SetScenePersistant(Scene* scene, const String& name);
    // Unlists the scene, closing the gap; false when it is not listed.
    bool RemoveScene(Scene* scene);
    // Scenes end with their last reference; the factory releases none.
    void RemoveAllScenes() {}
    // Logs the list (category 0).
    void DumpContent() const override;

    uint32_t GetSceneCount() const { return aScenes.GetCount(); }
    Scene* GetSceneAt(uint32_t index) const { return index < aScenes.GetCount() ? aScenes[index] : nullptr; }
    const String& GetFolder() const { return sFolder; }

private:
    Array<Scene*, kMemTagDefault> aScenes;
    String sFolder;
};

}  // namespace EngineCore
}  // namespace Tarvex
