#include "EngineCore/HighLevel/Object/ObjectColliderAttributes.h"

#include "EngineCore/LowLevel/Core/File.h"

namespace Tarvex {
namespace EngineCore {

bool ObjectColliderAttributes::Load(File& file, uint8_t) {
    if (!BeginReadSection(file)) return false;
    file.EndReadSection();
    return true;
}

bool ObjectColliderAttributes::Save(File& file) const { return file.BeginWriteSection() && file.EndWriteSection(); }

void ObjectColliderAttributes::AddSceneStaticGeomID(uint32_t id) {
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
