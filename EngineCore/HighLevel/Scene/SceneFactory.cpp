/*
 * Finds, creates and names scenes, keeping a plain list of pointers that owns nothing. GetScene
 * searches the list by name and falls back to CreatePersistantScene, which names the scene through
 * SetScenePersistant and then lists it. Since the list holds no references, a listed scene must be
 * taken out with RemoveScene before it is freed, or a later search would read a dead pointer.
 */
#include "EngineCore/HighLevel/Scene/SceneFactory.h"

#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Crc32.h"
#include "EngineCore/LowLevel/Core/Log.h"

namespace Tarvex {
namespace EngineCore {

namespace {

// The kernel slot's part and its typed view, computed once per part; every
// factory's construction and destruction forgets them (see ObjectFactory.cpp).
struct TypedSlotCache {
    KernelSubsystem* part = nullptr;
    SceneFactory* typed = nullptr;
};
TypedSlotCache gSlotCache;

}  // namespace

SceneFactory* SceneFactory::GetKernelFactory() {
    KernelSubsystem* part = Kernel::GetInstance()->GetSubsystem(Kernel::kSlotSceneFactory);
    // The cast is redone only when the slot's pointer changes; a part of another kind is cached as
    // null. A new factory may be given a freed one's address, which this test cannot tell apart,
    // so construction and destruction clear the cache.
    if (part != gSlotCache.part) {
        gSlotCache.part = part;
        gSlotCache.typed = dynamic_cast<SceneFactory*>(part);
    }
    return gSlotCache.typed;
}

KernelSubsystem* SceneFactory::Create() { return new SceneFactory(); }

SceneFactory::SceneFactory() : sFolder("Scenes/") { gSlotCache = TypedSlotCache(); }

SceneFactory::~SceneFactory() {
    gSlotCache = TypedSlotCache();
    aScenes.RemoveAll(true);
    sFolder.Empty();
}

Scene* SceneFactory::GetScene(const String& name) {
    for (Scene* scene : aScenes) {
        if (scene->GetName() == name) {
            scene->AddRef();
            return scene;
        }
    }
    return CreatePersistantScene(name);
}

Scene* SceneFactory::CreatePersistantScene(const String& name) {
    Scene* scene = new Scene();
    if (!scene) return nullptr;
    // Naming comes first: it refuses a taken name, and the scene is then not listed at all.
    if (!SetScenePersistant(scene, name) || aScenes.Add(scene) == aScenes.kInvalidIndex) {
        scene->SetNameAndID(String(), 0);  // unlisted: its destructor must not log a name
        scene->Release();
        return nullptr;
    }
    return scene;
}

Scene* SceneFactory::CreateTemporaryScene() { return new Scene(); }

bool SceneFactory::SetScenePersistant(Scene* scene, const String& name) {
    if (!scene) return false;
    for (const Scene* listed : aScenes)
        if (listed->GetName() == name) return false;
    scene->SetNameAndID(name, Crc32::Compute(name.GetCharCount(), name.GetBuffer()));
    return true;
}

bool SceneFactory::RemoveScene(Scene* scene) {
    // Compares pointers and does not touch the scene, so it can be called while the scene is being
    // destroyed.
    for (uint32_t i = 0; i < aScenes.GetCount(); ++i) {
        if (aScenes[i] == scene) {
            aScenes.RemoveAt(i);
            return true;
        }
    }
    return false;
}

void SceneFactory::DumpContent() const {
    Log::Message(Log::kNone, "========================");
    Log::Message(Log::kNone, "Dumping Scene Factory :");
    Log::Message(Log::kNone, "========================");
    Log::MessageF(Log::kNone, "Scenes (%d) :", int(aScenes.GetCount()));
    for (const Scene* scene : aScenes)
        Log::MessageF(Log::kNone, "    -> '%s' (%d)", scene->GetName().IsEmpty() ? "Unknown" : scene->GetName().GetBuffer(),
                      int(scene->GetRefCount()));
    Log::Message(Log::kNone, "========================");
}

}  // namespace EngineCore
}  // namespace Tarvex
