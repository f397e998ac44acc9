/*
 * Builds an object's attribute blocks from a type bit index and checks the file section a block is
 * about to read. Construct looks the index up through GetConstructor and calls the function found
 * there. Access to the entries goes through Table, which fills them on first use, so a replacement
 * made with SetConstructor is not overwritten by a later first-use fill. BeginReadSection stands
 * apart from the table and serves the blocks' Load methods.
 */
#include "EngineCore/HighLevel/Object/ObjectAttributes.h"

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectCameraAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectColliderAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectGroupAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectLightAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectOccluderAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectProjectorAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectReflectorAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectSensorAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectSfxAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectShapeAttributes.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"

namespace Tarvex {
namespace EngineCore {

namespace {

// Indexed by type bit, so the order must match the entries filled in InstallEngineConstructors:
// index 7 is the collider in both.
const char* const kKindNames[Object::kBlockCount] = {"camera", "group",    "light",    "sfx",       "shape",
                                                     "sensor", "occluder", "collider", "reflector", "projector"};

struct ConstructorTable {
    ObjectAttributes::Constructor entries[Object::kBlockCount] = {};
    bool installed = false;
};

ConstructorTable& Table() {
    static ConstructorTable table;
    if (!table.installed) {
        // The flag is set before the call because InstallEngineConstructors asks Table for the
        // same entries; set afterwards, the two would call each other without end.
        table.installed = true;
        ObjectAttributes::InstallEngineConstructors();
    }
    return table;
}

}  // namespace

void ObjectAttributes::InstallEngineConstructors() {
    ConstructorTable& t = Table();
    for (Constructor& c : t.entries) c = nullptr;
    // One line per kind, as each is built; the others fail until they exist.
    t.entries[0] = &ConstructThrough<ObjectCameraAttributes>;
    t.entries[1] = &ConstructThrough<ObjectGroupAttributes>;
    t.entries[2] = &ConstructThrough<ObjectLightAttributes>;
    t.entries[3] = &ConstructThrough<ObjectSfxAttributes>;
    t.entries[4] = &ConstructThrough<ObjectShapeAttributes>;
    t.entries[5] = &ConstructThrough<ObjectSensorAttributes>;
    t.entries[6] = &ConstructThrough<ObjectOccluderAttributes>;
    t.entries[7] = &ConstructThrough<ObjectColliderAttributes, kMemTagDynamics>;
    t.entries[8] = &ConstructThrough<ObjectReflectorAttributes, kMemTagDynamics>;
    t.entries[9] = &ConstructThrough<ObjectProjectorAttributes, kMemTagDynamics>;
}

void ObjectAttributes::SetConstructor(uint32_t bitIndex, Constructor constructor) {
    if (bitIndex < Object::kBlockCount) Table().entries[bitIndex] = constructor;
}

ObjectAttributes::Constructor ObjectAttributes::GetConstructor(uint32_t bitIndex) {
    return bitIndex < Object::kBlockCount ? Table().entries[bitIndex] : nullptr;
}

ObjectAttributes* ObjectAttributes::Construct(uint32_t bitIndex) {
    const Constructor constructor = GetConstructor(bitIndex);
    if (!constructor) {
        // The index may be out of range here, since GetConstructor answers null for that too, so
        // the name lookup needs its own bound check.
        Log::WarningF(Log::kNone, "Cannot create the %s attributes of an object: not available in this build",
                      bitIndex < Object::kBlockCount ? kKindNames[bitIndex] : "unknown");
        return nullptr;
    }
    return constructor();
}

bool ObjectAttributes::BeginReadSection(File& file) {
    if (file.GetSectionBytesLeft() < 4 || !file.BeginReadSection()) return false;
    // The size the section declares is compared with the bytes really left: one that says 100 with
    // 60 left is closed again, so a caller that gets false must not call EndReadSection.
    if (file.GetSectionBytesLeft() < file.GetCurrentSectionSize()) {
        file.EndReadSection();  // the body runs past what there is
        return false;
    }
    return true;
}

}  // namespace EngineCore
}  // namespace Tarvex
