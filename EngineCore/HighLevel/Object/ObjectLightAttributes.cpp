/*
 * Sizes a light's reach and bounds from its owner's transform, and copies, saves and loads its
 * settings. The bounding box takes its half extent from GetRange, so scaling the owner or an
 * ancestor resizes it too. Save and Load share one field order, in which the flags precede the
 * optional static values because they decide whether those are present.
 */
#include "EngineCore/HighLevel/Object/ObjectLightAttributes.h"

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/LowLevel/Core/File.h"

namespace Tarvex {
namespace EngineCore {

// With fRange 2, an owner scaled (1, 2, 3) doubles it to 4, and a parent scaled 0.5 on each axis
// brings it back to 2.
float ObjectLightAttributes::GetRange() const {
    float range = fRange;
    for (const Object* o = pOwner; o; o = (o->GetFlags() & Object::kFlagHasParent) ? o->GetParent() : nullptr) {
        const Vector3& s = o->GetTransform().GetScale();
        range *= (s.x + s.y + s.z) * 0.33333334f;
    }
    return range;
}

bool ObjectLightAttributes::ComputeBoundingBox(Box& box) const {
    if (iType != kTypePoint || !pOwner) {
        box = Box();
        return false;
    }
    const Transform& t = pOwner->GetTransform();
    const Vector3 centre = t.GetParent() ? t.ComputeGlobalTranslation() : t.GetTranslation(kParentSpace);
    const float r = GetRange();
    box = Box(centre - Vector3(r, r, r), centre + Vector3(r, r, r));
    return true;
}

bool ObjectLightAttributes::Copy(const Object* source) {
    const ObjectLightAttributes* other = source ? source->GetLightAttributes() : nullptr;
    if (!other || other == this) return true;
    iType = other->iType;
    iFlags = other->iFlags;
    oColor = other->oColor;
    fStaticValue1 = other->fStaticValue1;
    fStaticValue2 = other->fStaticValue2;
    return true;
}

bool ObjectLightAttributes::Save(File& file) const {
    if (!file.BeginWriteSection()) return false;
    // The block itself loses the bit its kind does not keep, as the saved record does.
    uint32_t& flags = const_cast<uint32_t&>(iFlags);
    // Flags 0x23 (dynamic) become 0x3, while 0x22 (static) becomes 0x20.
    flags &= (flags & kFlagDynamic) ? ~uint32_t(kFlagStaticValues) : ~uint32_t(kFlagDynamicOnly);
    file << iType << oColor << iFlags;
    if (iFlags & kFlagStaticValues) file << fStaticValue1 << fStaticValue2;
    return file.EndWriteSection();
}

bool ObjectLightAttributes::Load(File& file, uint8_t version) {
    if (!BeginReadSection(file)) return false;
    file >> iType >> oColor >> iFlags;
    // Cleared before the test below, so that the two floats are not read from an older record.
    if (version <= 23) iFlags &= ~uint32_t(kFlagStaticValues);
    if (version <= 17) iFlags |= kFlagActive;
    if (iFlags & kFlagStaticValues) file >> fStaticValue1 >> fStaticValue2;
    file.EndReadSection();
    return true;
}

}  // namespace EngineCore
}  // namespace Tarvex
