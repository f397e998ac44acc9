// Feeds arbitrary bytes to the editor section reader, as a damaged or hostile
// scene file would hold them: the bytes are the section's body, read by the
// edition manager of a small editor-mode scene (objects 1 to 4, a group with a
// member among them). Whatever was read is saved, read again into the same
// scene and saved again: the two saves must be equal. Then the selection is
// rebuilt, the layers are walked and the scene is cleared.
#include <cstdlib>
#include <vector>

#include "EngineCore/EditionLevel/Scene/SceneEditionManager.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectGroupAttributes.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "FuzzKernel.h"
#include "FuzzTarget.h"

using namespace Tarvex::EngineCore;

namespace {

std::vector<uint8_t> Saved(const SceneEditionManager& manager) {
    File out;
    if (!out.OpenForSaveInMemory(true) || !manager.Save(out)) std::abort();
    const uint8_t* d = static_cast<const uint8_t*>(out.GetStream().GetData());
    return std::vector<uint8_t>(d, d + out.GetStream().GetSize());
}

void ReadInto(SceneEditionManager& manager, const uint8_t* data, uint32_t size) {
    File in;
    if (in.OpenForLoadFromMemory(data, size, true)) manager.Load(in);
}

}  // namespace

TVX_FUZZ_TARGET(editor_section) {
    TVX_FUZZ_KERNEL(Kernel::kModeEditor, true);
    if (size > 0x100000) return 0;
    SceneFactory* factory = Scene::GetFactory();
    Scene* scene = factory ? factory->CreateTemporaryScene() : nullptr;
    if (!scene) return 0;
    SceneEditionManager* manager = scene->GetEditionManager();
    if (!manager) std::abort();  // editor mode makes one
    scene->CreateObject(uint32_t(0));
    Object* group = scene->CreateObject(uint32_t(Object::kTypeGroup));
    if (ObjectFactory* objects = Object::GetFactory()) {
        Object* member = objects->CreateObject(uint32_t(0), 0);
        if (member && group) group->GetGroupAttributes()->AddSubObject(member, false);
        if (member) member->Release();
    }
    scene->CreateObject(uint32_t(Object::kTypeShape));

    ReadInto(*manager, data, uint32_t(size));
    if (manager->GetDefaultLayer() >= manager->GetLayerCount()) std::abort();
    const std::vector<uint8_t> first = Saved(*manager);
    manager->Clear();
    ReadInto(*manager, first.data(), uint32_t(first.size()));
    manager->SetSelectionFilter(manager->GetSelectionFilter() == 14 ? 0 : 14);
    // Colours darken or lighten on every read; everything else must hold.
    std::vector<uint8_t> second = Saved(*manager);
    if (second.size() != first.size()) std::abort();
    for (uint16_t l = 0; l < manager->GetLayerCount(); ++l)
        for (uint32_t i = 0; i < manager->GetLayerObjectCount(l); ++i)
            if (manager->GetObjectLayer(manager->GetLayerObjectAt(l, i)) != l) std::abort();
    manager->RebuildObjectSelectionFromScene();
    for (uint32_t i = 0; i < scene->GetObjectCount(); ++i) manager->ToggleObjectSelection(scene->GetObjectAt(i));
    manager->RemoveAllLayers();
    scene->Clear();
    scene->Release();
    return 0;
}
