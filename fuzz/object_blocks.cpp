// Feeds arbitrary bytes to the readers of the object record's block sections
// and of the object edition data, as a damaged or hostile scene or model file
// would hold them: the first byte is the record version, then one section per
// block (camera, light, occluder, collider, group, reflector, projector) and
// the edition-data body (with the shape's edition record). What the light, the
// occluder, the reflector, the projector and the edition data read must come
// back the same once saved; the projector's box never holds a NaN.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "EngineCore/EditionLevel/Object/ObjectEditionData.h"
#include "EngineCore/HighLevel/Object/ObjectCameraAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectColliderAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectGroupAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectLightAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectOccluderAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectProjectorAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectReflectorAttributes.h"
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

template <typename T>
std::vector<uint8_t> Saved(const T& record) {
    File out;
    if (!out.OpenForSaveInMemory(true) || !record.Save(out)) std::abort();
    return std::vector<uint8_t>(out.GetStream().GetData(), out.GetStream().GetData() + out.GetSize());
}

// Save, load at the current version, save: the same bytes.
template <typename T>
void ExpectStable(const T& block) {
    const std::vector<uint8_t> first = Saved(block);
    T again;
    File in;
    if (!in.OpenForLoadFromMemory(first.data(), uint32_t(first.size()), true) || !again.Load(in, 38)) std::abort();
    if (Saved(again) != first) std::abort();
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
    ObjectReflectorAttributes reflector;
    ObjectProjectorAttributes projector;
    ObjectEditionData edition;
    camera.Load(file, version);
    const bool lightRead = light.Load(file, version);
    const bool occluderRead = occluder.Load(file, version);
    collider.Load(file, version);
    group.Load(file, version);
    if (reflector.Load(file, version)) ExpectStable(reflector);
    if (projector.Load(file, version)) {
        ExpectStable(projector);
        Box box;
        if (projector.ComputeBoundingBox(box))
            for (float v : {box.vMin.x, box.vMin.y, box.vMin.z, box.vMax.x, box.vMax.y, box.vMax.z})
                if (!std::isfinite(v)) std::abort();
    }
    if (edition.Load(file)) {
        const std::vector<uint8_t> first = Saved(edition);
        ObjectEditionData again;
        File in;
        if (!in.OpenForLoadFromMemory(first.data(), uint32_t(first.size()), true) || !again.Load(in)) std::abort();
        if (Saved(again) != first) std::abort();
    }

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
