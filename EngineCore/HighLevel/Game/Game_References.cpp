// Game: referenced scenes (by the CRC-32 of their names, one scene reference
// each), the additional reference lists, models and resources forced to stay
// loaded, the pack path and the initial environment.
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Model/ObjectModel.h"
#include "EngineCore/HighLevel/Model/ObjectModelFactory.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneFactory.h"
#include "EngineCore/LowLevel/Core/Crc32.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

namespace Tarvex {
namespace EngineCore {

namespace {

// The CRC-32 is the table's only key, so two names with the same hash count as one scene: the
// second is reported as present and not added.
uint32_t SceneKey(const String& name) { return Crc32::Compute(name.GetCharCount(), name.GetBuffer()); }

// Counts of entries at least `minBytes` long each, bounded by the bytes left.
bool ReadBoundedCount(File& file, uint32_t& count, uint32_t minBytes, const char* what) {
    count = 0;
    file >> count;
    // Dividing the bytes left avoids the overflow that count * minBytes could have. With 20 bytes
    // left and entries of at least 8, 20 / 8 = 2, so a count of 3 is refused before a loop runs on
    // it. minBytes must not be zero.
    if (!file.HasError() && count <= file.GetSectionBytesLeft() / minBytes) return true;
    Log::WarningF(Log::kLoadSave, "Corrupted game file: %u %s in %u bytes", count, what, file.GetSectionBytesLeft());
    count = 0;
    return false;
}

}  // namespace

// ---------------------------------------------------------------------------
// Referenced scenes

bool Game::AddReferencedScene(const String& name, uint32_t flags) {
    const uint32_t key = SceneKey(name);
    // A scene already listed keeps its old flags; the ones passed here are dropped.
    if (oReferencedScenes.GetValue(key)) return true;
    SceneFactory* factory = SceneFactory::GetKernelFactory();
    Scene* scene = factory ? factory->GetScene(name) : nullptr;
    if (!scene) return false;
    // The table takes over the reference GetScene returned, so a failed Add has to give it back
    // here.
    if (!oReferencedScenes.Add(key, SceneRef{scene, flags})) {
        scene->Release();
        return false;
    }
    return true;
}

void Game::RemoveReferencedScene(const String& name) {
    uint32_t index;
    if (oReferencedScenes.SearchIndex(SceneKey(name), index)) RemoveReferencedSceneAt(index);
}

void Game::RemoveReferencedSceneAt(uint32_t index) {
    if (index >= oReferencedScenes.GetCount()) return;
    // The pointer is copied out first because RemoveAt drops the entry. The release comes last, so
    // the table no longer lists the scene if that ends its life.
    Scene* scene = oReferencedScenes.GetValueAt(index).pScene;
    oReferencedScenes.RemoveAt(index);
    if (scene) scene->Release();
}

void Game::RemoveAllReferencedScenes() {
    while (oReferencedScenes.GetCount()) RemoveReferencedSceneAt(0);
    oReferencedScenes.RemoveAll(true);
}

// Takes the CRC-32 of the name, and lends the pointer: no reference is added for the caller.
Scene* Game::GetReferencedScene(uint32_t sceneID) const {
    const SceneRef* ref = oReferencedScenes.GetValue(sceneID);
    return ref ? ref->pScene : nullptr;
}

void Game::SetReferencedSceneExternalAt(uint32_t index, bool external) {
    if (index >= oReferencedScenes.GetCount()) return;
    uint32_t& flags = oReferencedScenes.GetValueAt(index).iFlags;
    flags = external ? (flags | kSceneRefExternal) : (flags & ~uint32_t(kSceneRefExternal));
}

bool Game::LoadAllReferencedScenes() {
    bool ok = true;
    for (uint32_t i = 0; i < oReferencedScenes.GetCount(); ++i) {
        // The flags are read again after Load, and a copy holds even if the table changes
        // meanwhile.
        const SceneRef ref = oReferencedScenes.GetValueAt(i);
        if ((ref.iFlags & kSceneRefRuntime) || !ref.pScene) continue;
        // An external scene may fail to load without spoiling the result. Other failures are
        // remembered, and the loop goes on to the remaining scenes.
        if (!ref.pScene->Load() && !(ref.iFlags & kSceneRefExternal)) ok = false;
    }
    return ok;
}

// Empties the scenes but keeps their entries and references. Unlike LoadAllReferencedScenes, it
// does not skip those with the runtime flag.
void Game::UnloadAllReferencedScenes() {
    for (uint32_t i = 0; i < oReferencedScenes.GetCount(); ++i) {
        if (Scene* scene = oReferencedScenes.GetValueAt(i).pScene) {
            scene->StopPreloading();
            scene->Clear();
        }
    }
}

bool Game::SaveReferencedScenes(File& file) const {
    uint32_t count = 0;
    for (uint32_t i = 0; i < oReferencedScenes.GetCount(); ++i)
        count += !(oReferencedScenes.GetValueAt(i).iFlags & kSceneRefRuntime);
    // This count must match the entries written below, so both loops leave out runtime scenes by
    // the same test.
    file << count;
    for (uint32_t i = 0; i < oReferencedScenes.GetCount(); ++i) {
        const SceneRef& ref = oReferencedScenes.GetValueAt(i);
        if (ref.iFlags & kSceneRefRuntime) continue;
        // A null scene is written as an empty name, which keeps the count true;
        // LoadReferencedScenes discards it.
        file << (ref.pScene ? ref.pScene->GetName() : String()) << ref.iFlags;
    }
    return true;
}

bool Game::LoadReferencedScenes(File& file, uint8_t version) {
    uint32_t count = 0;
    // The smallest entry is a 4-byte length word, plus 4 bytes of flags from version 10 on.
    if (!ReadBoundedCount(file, count, version >= 10 ? 8 : 4, "scene references")) return false;
    // The old list goes only after the count is accepted, so a refused count leaves it untouched.
    RemoveAllReferencedScenes();
    String name;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t flags = 0;
        file.GetSecureString(name, file.GetSectionBytesLeft());
        if (version >= 10) file >> flags;
        if (file.HasError()) return false;
        if (name.IsEmpty()) {
            Log::Warning(Log::kLoadSave, "Invalid Scene reference, discarding it");
            continue;
        }
        // The result is ignored: a scene the factory cannot give is left out and the load still
        // succeeds. Of two entries with one name, the first keeps its flags.
        AddReferencedScene(name, flags);
    }
    return true;
}

// ---------------------------------------------------------------------------
// Additional references

void Game::AddAdditionalResourceReference(Resource::Type type, const String& name) {
    ResourceRef::AddIfNotPresent(aAdditionalResources, ResourceRef(type, name));
}

bool Game::HasAdditionalResourceReference(Resource::Type type, const String& name) const {
    const ResourceRef wanted(type, name);
    for (const ResourceRef& r : aAdditionalResources)
        if (r == wanted) return true;
    return false;
}

void Game::RemoveAdditionalResourceReference(Resource::Type type, const String& name) {
    const ResourceRef wanted(type, name);
    // AddIfNotPresent keeps the entries unique, so the search can stop at the first match.
    // Returning at once also avoids walking on with shifted indexes.
    for (uint32_t i = 0; i < aAdditionalResources.GetCount(); ++i)
        if (aAdditionalResources[i] == wanted) return aAdditionalResources.RemoveAt(i);
}

void Game::RemoveAdditionalResourceReferenceAt(uint32_t index) {
    if (index < aAdditionalResources.GetCount()) aAdditionalResources.RemoveAt(index);
}

void Game::AddAdditionalObjectModelReference(const String& name) {
    if (!HasAdditionalObjectModelReference(name)) aAdditionalModels.Add(name);
}

bool Game::HasAdditionalObjectModelReference(const String& name) const {
    for (const String& n : aAdditionalModels)
        if (n == name) return true;
    return false;
}

void Game::RemoveAdditionalObjectModelReference(const String& name) {
    for (uint32_t i = 0; i < aAdditionalModels.GetCount(); ++i)
        if (aAdditionalModels[i] == name) return aAdditionalModels.RemoveAt(i);
}

void Game::RemoveAdditionalObjectModelReferenceAt(uint32_t index) {
    if (index < aAdditionalModels.GetCount()) aAdditionalModels.RemoveAt(index);
}

bool Game::SaveAdditionalResourcesReferences(File& file) const {
    file << aAdditionalResources.GetCount();
    for (const ResourceRef& r : aAdditionalResources) file << uint8_t(r.iType) << r.GetName();
    return true;
}

bool Game::LoadAdditionalResourcesReferences(File& file) {
    // Cleared before the count is read, unlike the scene list, so a refused count leaves the list
    // empty.
    aAdditionalResources.RemoveAll(true);
    uint32_t count = 0;
    // The 5 is a type byte and a 4-byte length word: 12 bytes left allow at most 2 entries.
    if (!ReadBoundedCount(file, count, 5, "resource references")) return false;
    String name;
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t type = 0;
        file >> type;
        file.GetSecureString(name, file.GetSectionBytesLeft());
        if (file.HasError()) return false;
        if (name.IsEmpty()) {
            Log::Warning(Log::kLoadSave, "Invalid file reference, discarding it");
            continue;
        }
        AddAdditionalResourceReference(Resource::Type(type), name);
    }
    return true;
}

bool Game::SaveAdditionalModelsReferences(File& file) const {
    file << aAdditionalModels.GetCount();
    for (const String& name : aAdditionalModels) file << name;
    return true;
}

bool Game::LoadAdditionalModelsReferences(File& file) {
    aAdditionalModels.RemoveAll(true);
    uint32_t count = 0;
    if (!ReadBoundedCount(file, count, 4, "model references")) return false;
    String name;
    for (uint32_t i = 0; i < count; ++i) {
        file.GetSecureString(name, file.GetSectionBytesLeft());
        if (file.HasError()) return false;
        if (name.IsEmpty()) {
            Log::Warning(Log::kLoadSave, "Invalid file reference, discarding it");
            continue;
        }
        AddAdditionalObjectModelReference(name);
    }
    return true;
}

// ---------------------------------------------------------------------------
// Forced loading

void Game::ForceObjectModelToBeLoaded(const String& name, bool force) {
    for (uint32_t i = 0; i < aForcedModels.GetCount(); ++i) {
        if (aForcedModels[i]->GetName() != name) continue;
        if (!force) {
            ObjectModel* model = aForcedModels[i];
            aForcedModels.RemoveAt(i);
            model->Release();
        }
        return;
    }
    if (!force) return;
    ObjectModelFactory* factory = ObjectModel::GetFactory();
    ObjectModel* model = factory ? factory->GetObjectModel(name) : nullptr;
    // The list takes over the factory's reference; if it cannot grow, the reference is given back
    // and the model is not forced.
    if (model && aForcedModels.Add(model) == aForcedModels.kInvalidIndex) model->Release();
}

void Game::ForceResourceToBeLoaded(Resource::Type type, const String& name, bool force) {
    for (uint32_t i = 0; i < aForcedResources.GetCount(); ++i) {
        Resource* held = aForcedResources[i];
        // Type and name must both match, since resources of different types can share a name.
        if (held->GetType() != type || held->GetName() != name) continue;
        if (!force) {
            aForcedResources.RemoveAt(i);
            held->Release();
        }
        return;
    }
    if (!force) return;
    ResourceFactory* factory = Resource::GetFactory();
    Resource* resource = factory ? factory->GetResource(type, name) : nullptr;
    if (resource && aForcedResources.Add(resource) == aForcedResources.kInvalidIndex) resource->Release();
}

void Game::RemoveAllObjectModelsForcedToBeLoaded() {
    for (ObjectModel* model : aForcedModels) model->Release();
    aForcedModels.RemoveAll(true);
}

void Game::RemoveAllResourcesForcedToBeLoaded() {
    for (Resource* resource : aForcedResources) resource->Release();
    aForcedResources.RemoveAll(true);
}

void Game::SetPackPath(const String& path) {
    sPackPath = path;
    sPackDirectory = path.TrimAfterLastSlash(false, true);
}

// ---------------------------------------------------------------------------
// Initial environment

AIVariable* Game::SetPlayerInitialEnvironmentVariable(const String& name, const AIVariable& value) {
    AIVariable* held = AddPlayerInitialEnvironmentVariable(name);
    if (held) *held = value;
    return held;
}

bool Game::SavePlayerInitialEnvironment(File& file) const {
    if (!file.BeginWriteSection()) return false;
    file << oInitialEnvironment.GetCount();
    bool ok = true;
    for (uint32_t i = 0; i < oInitialEnvironment.GetCount(); ++i) {
        file << oInitialEnvironment.GetKeyAt(i);
        // The &= does not short-circuit, so the variables after a failed one are still written and
        // the count stays true.
        ok &= oInitialEnvironment.GetValueAt(i).Save(file);
    }
    // EndWriteSection is called first so that the section is closed even when a variable failed.
    return file.EndWriteSection() && ok;
}

// Sets the stored variables over the present ones without clearing first, so names the file lacks
// keep their values. After a failure, those already read stay set.
bool Game::LoadPlayerInitialEnvironment(File& file) {
    if (file.GetSectionBytesLeft() < 4) {
        Log::Warning(Log::kLoadSave, "Corrupted game file: no initial environment section");
        return false;
    }
    // Measured before the section opens, less its 4-byte size word. With 30 bytes left, 26 remain,
    // and a section claiming 40 is refused.
    const uint32_t left = file.GetSectionBytesLeft() - 4;
    if (!file.BeginReadSection()) return false;  // no memory to open it: there is nothing to end
    bool ok = file.GetCurrentSectionSize() <= left;
    uint32_t count = 0;
    // A name and the smallest value: a length word and a type byte.
    if (ok && file.GetCurrentSectionSize() != 0) ok = ReadBoundedCount(file, count, 5, "environment variables");
    String name;
    for (uint32_t i = 0; ok && i < count; ++i) {
        AIVariable value;
        file.GetSecureString(name, file.GetSectionBytesLeft());
        ok = !file.HasError() && value.Load(file) && SetPlayerInitialEnvironmentVariable(name, value) != nullptr;
    }
    if (!ok) Log::Warning(Log::kLoadSave, "Corrupted game file: damaged initial environment");
    // Reached on failure too, as a section that was opened has to be ended.
    file.EndReadSection();
    return ok;
}

}  // namespace EngineCore
}  // namespace Tarvex
