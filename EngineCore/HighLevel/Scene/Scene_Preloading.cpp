// Scene: preloading. Before a player enters a scene that is not loaded, the
// game warms the resource factory with the resources listed in the first
// section of the scene's file, one per frame, worked from the end of the list.
// The scene keeps one reference on each resource it obtained this way until
// preloading stops (Load stops it once the objects hold their own).
#include "EngineCore/HighLevel/Model/ObjectModel.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

namespace Tarvex {
namespace EngineCore {

namespace {

// A type byte and an empty name.
constexpr uint32_t kMinPreloadRefBytes = 5;

}  // namespace

bool Scene::StartPreloading() {
    if (iStateFlags & kStateLoaded) return false;
    File file;
    uint8_t version = 0;
    if (!OpenForLoadAndCheckHeader(file, version, kFileVersion)) return false;
    return LoadReferencedResources(file, version);
}

bool Scene::LoadReferencedResources(File& file, uint8_t version) {
    if (version <= 23) return true;
    if (!SceneEnvironment::EnterSection(file, "referenced resources")) return true;
    uint32_t count = 0;
    file >> count;
    if (count > file.GetSectionBytesLeft() / kMinPreloadRefBytes) {
        Log::WarningF(Log::kLoadSave, "Corrupted referenced resources in scene '%s': %u entries in %u bytes",
                      sName.GetBuffer(), count, file.GetSectionBytesLeft());
        count = 0;
    }
    aPreloadPending.RemoveAll(true);
    aPreloadKept.RemoveAll(true);
    if (count) {
        aPreloadPending.Grow(count);
        aPreloadKept.Grow(count);
    }
    for (uint32_t i = 0; i < count; ++i) {
        ResourceRef ref;
        uint8_t type = 0;
        file >> type;
        file.GetSecureString(ref.sName, file.GetSectionBytesLeft());
        if (file.HasError()) break;
        ref.iType = type;
        aPreloadPending.Add(ref);
    }
    file.EndReadSection();
    return true;
}

float Scene::StepPreloading() {
    const uint32_t pending = aPreloadPending.GetCount();
    if (pending == 0) return GetPreloadingStatus();
    Kernel* kernel = Kernel::GetInstance();
    kernel->PushPackName(ObjectModel::GetFolderPart(sName));
    const ResourceRef& ref = aPreloadPending[pending - 1];
    ResourceFactory* factory = Resource::GetFactory();
    Resource* resource = factory ? factory->GetResource(ref.GetType(), ref.GetName()) : nullptr;
    kernel->PopPackName();
    if (resource && aPreloadKept.Add(resource) == aPreloadKept.kInvalidIndex) resource->Release();
    aPreloadPending.RemoveAt(pending - 1);
    return GetPreloadingStatus();
}

float Scene::GetPreloadingStatus() const {
    const uint32_t p = aPreloadPending.GetCount();
    const uint32_t k = aPreloadKept.GetCount();
    if ((iStateFlags & kStateLoaded) || p == 0) return 1.0f;
    const float status = float(k) / float(p + k);
    return status < 0.99f ? status : 0.99f;
}

void Scene::StopPreloading() {
    for (Resource* resource : aPreloadKept) resource->Release();
    aPreloadKept.RemoveAll(true);
    aPreloadPending.RemoveAll(true);
}

}  // namespace EngineCore
}  // namespace Tarvex
