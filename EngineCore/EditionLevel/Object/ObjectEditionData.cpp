/*
 * Saves, loads and copies one object's edition fields together with the shape record nested after
 * them. Save and Load must keep the same field order, because Load finds a field only by its
 * position.
 */
#include "EngineCore/EditionLevel/Object/ObjectEditionData.h"

#include "EngineCore/LowLevel/Core/File.h"

namespace Tarvex {
namespace EngineCore {

bool ObjectEditionData::Save(File& file) const {
    file << kWrittenVersion << iEditionFlags << sName;
    return oShapeEditionData.Save(file) && !file.HasError();
}

bool ObjectEditionData::Load(File& file) {
    const bool hadError = file.HasError();
    uint8_t version = 0;
    uint32_t flags = 0;
    String name;
    file >> version >> flags;
    if (version >= 2) file >> name;
    if (!hadError && file.HasError()) return false;
    // The shape record reads into a copy: a cut record keeps every field.
    ObjectShapeEditionData shape;
    // The copy starts from the current shape because its Load appends: 2 steps held and 3 read
    // give 5.
    if (version >= 3 && (!shape.Copy(oShapeEditionData) || !shape.Load(file))) return false;
    iEditionFlags = flags;
    if (version >= 2) sName = name;
    if (version >= 3) oShapeEditionData.Copy(shape);
    return true;
}

bool ObjectEditionData::Copy(const ObjectEditionData& other) {
    iToolBits = other.iToolBits;
    // The mask is 0x7, so flags 0xD are copied as 0x8.
    iEditionFlags = other.iEditionFlags & ~uint32_t(kFlagSelected | kFlagSelectedWithGroup | kFlagImported);
    iLayer = other.iLayer;
    sName = other.sName;
    return oShapeEditionData.Copy(other.oShapeEditionData);
}

}  // namespace EngineCore
}  // namespace Tarvex
