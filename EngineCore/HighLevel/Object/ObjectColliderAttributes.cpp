/*
 * Ties an object's static collision geometry to the dynamics manager of the scene the object is
 * in. The callbacks find that manager through the owner each time and do nothing without an owner,
 * scene or manager. They share one identifier list, which the last two methods edit.
 */
#include "EngineCore/HighLevel/Object/ObjectColliderAttributes.h"

#include "EngineCore/HighLevel/Dynamics/SceneDynamicsManager.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/LowLevel/Core/File.h"

namespace Tarvex {
namespace EngineCore {

bool ObjectColliderAttributes::Load(File& file, uint8_t) {
    if (!BeginReadSection(file)) return false;
    file.EndReadSection();
    return true;
}

bool ObjectColliderAttributes::Save(File& file) const { return file.BeginWriteSection() && file.EndWriteSection(); }

namespace {

SceneDynamicsManager* DynamicsOf(const Object* owner) {
    Scene* scene = owner ? owner->GetScene() : nullptr;
    return scene ? scene->GetDynamicsManager() : nullptr;
}

}  // namespace

void ObjectColliderAttributes::OnObjectSceneChanged() {
    if (SceneDynamicsManager* dynamics = DynamicsOf(GetOwner())) dynamics->CreateObjectStaticGeom(GetOwner());
}

// Must run while the owner still names the scene it is leaving, because the manager is reached
// through that scene.
void ObjectColliderAttributes::OnObjectSceneWillChange() {
    if (aStaticGeomIDs.GetCount() == 0) return;
    if (SceneDynamicsManager* dynamics = DynamicsOf(GetOwner())) dynamics->RemoveObjectStaticGeom(GetOwner());
}

void ObjectColliderAttributes::OnObjectUpdate() {
    SceneDynamicsManager* dynamics = DynamicsOf(GetOwner());
    if (!dynamics) return;
    for (uint32_t i = 0; i < aStaticGeomIDs.GetCount(); ++i) dynamics->UpdateStaticGeom(aStaticGeomIDs[i]);
}

void ObjectColliderAttributes::AddSceneStaticGeomID(uint32_t id) {
    // With 3 and 5 listed, adding 5 again changes nothing, so one removal is enough to drop an
    // identifier.
    for (uint32_t listed : aStaticGeomIDs)
        if (listed == id) return;
    aStaticGeomIDs.Add(id);
}

void ObjectColliderAttributes::RemoveSceneStaticGeomID(uint32_t id) {
    for (uint32_t i = 0; i < aStaticGeomIDs.GetCount(); ++i) {
        if (aStaticGeomIDs[i] == id) {
            aStaticGeomIDs.RemoveAt(i);
            return;
        }
    }
}

}  // namespace EngineCore
}  // namespace Tarvex
