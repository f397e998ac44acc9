// Feeds arbitrary bytes to the readers of the object record's block sections
// and of the object edition data, as a damaged or hostile scene or model file
// would hold them: the first byte is the record version, then one section per
// block (camera, light, occluder, collider, group) and the edition-data body.
// What the light and the occluder read must come back the same once saved.
#include <cstdlib>
#include <cstring>

#include "EngineCore/EditionLevel/Object/ObjectEditionData.h"
#include "EngineCore/HighLevel/Object/ObjectCameraAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectColliderAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectGroupAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectLightAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectOccluderAttributes.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "FuzzTarget.h"

using namespace Tarvex::EngineCore;

namespace {

// Saves the block and reads it back into `copy`.
bool RoundTrip(const ObjectAttributes& block, ObjectAttributes& copy) {
    File out;
    if (!out.OpenForSaveInMemory(true) || !block.Save(out)) return false;
    File in;
    if (!in.OpenForLoadFromMemory(out.GetStream().GetData(), out.GetSize(), true)) return false;
    return copy.Load(in, 38);
}

}  // namespace

TVX_FUZZ_TARGET(object_blocks) {
    if (size < 1) return 0;
    const uint8_t version = data[0];
    File file;
    if (!file.OpenForLoadFromMemory(data + 1, uint32_t(size - 1), true)) return 0;

    ObjectCameraAttributes camera;
    ObjectLightAttributes light;
    ObjectOccluderAttributes occluder;
    ObjectColliderAttributes collider;
    ObjectGroupAttributes group;
    ObjectEditionData edition;
    camera.Load(file, version);
    const bool lightRead = light.Load(file, version);
    const bool occluderRead = occluder.Load(file, version);
    collider.Load(file, version);
    group.Load(file, version);
    edition.Load(file);

    if (lightRead) {
        ObjectLightAttributes again;
        if (!RoundTrip(light, again)) std::abort();
        if (again.iFlags != light.iFlags || again.GetType() != light.GetType() ||
            again.oColor.GetValue() != light.oColor.GetValue())
            std::abort();
    }
    if (occluderRead) {
        ObjectOccluderAttributes again;
        if (!RoundTrip(occluder, again) || again.GetTriangleCount() != occluder.GetTriangleCount()) std::abort();
        for (uint32_t i = 0; i < occluder.GetTriangleCount(); ++i)
            if (std::memcmp(&again.GetTriangleAt(i), &occluder.GetTriangleAt(i), sizeof(ObjectOccluderAttributes::Triangle)))
                std::abort();
    }
    return 0;
}
