/*
 * Keeps a reflector's two render maps and pass settings, and derives its plane and bounds from the
 * owner's transform. Both map slots change only through SetMap, which the setters, Copy, LoadMap
 * and the destructor share, so the reference counting sits in one place. Load reads a section into
 * locals and commits them once the body has proved to lie inside it; the stored names become
 * resources last, through LoadMap. Plane and box are computed afresh on each call, so they follow
 * the owner's transform without any notification.
 */
#include "EngineCore/HighLevel/Object/ObjectReflectorAttributes.h"

#include <cmath>

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/LowLevel/Core/ExactTypeCast.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Resource/ResourceContext.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

namespace Tarvex {
namespace EngineCore {

// The block's slot in the array is the position of its type bit: 1 << 8 = 0x100.
ObjectReflectorAttributes* Object::GetReflectorAttributes() const {
    return ExactTypeCast<ObjectReflectorAttributes>(apBlocks[8]);
}

ObjectReflectorAttributes::~ObjectReflectorAttributes() {
    SetMap(pReflectionMap, nullptr);
    SetMap(pRefractionMap, nullptr);
}

bool ObjectReflectorAttributes::SetMap(Resource*& slot, Resource* renderMap) {
    // Has to precede the release: if the slot held the last reference to this same map, releasing
    // first would destroy it before AddRef. It also covers null given to an empty slot.
    if (renderMap == slot) return true;
    if (renderMap && renderMap->GetType() != Resource::kTypeRenderMap) {
        Log::WarningF(Log::kNone, "Reflector: '%s' is not a render map", renderMap->GetName().GetBuffer());
        return false;
    }
    if (slot) slot->Release();
    slot = renderMap;
    if (slot) slot->AddRef();
    return true;
}

bool ObjectReflectorAttributes::SetReflectionRenderMap(Resource* renderMap) {
    return SetMap(pReflectionMap, renderMap);
}

bool ObjectReflectorAttributes::SetRefractionRenderMap(Resource* renderMap) {
    return SetMap(pRefractionMap, renderMap);
}

// A failed lookup keeps the slot's map too, since SetMap is reached only with a render map in
// hand.
void ObjectReflectorAttributes::LoadMap(Resource*& slot, const String& name) {
    if (name.IsEmpty()) return;  // an empty name keeps what the slot holds
    ResourceFactory* factory = ResourceContext::GetFactory();
    // The lookup hands back a counted reference, which each path below gives up again: at once for
    // a wrong type, otherwise after the slot has taken its own.
    Resource* map = factory ? factory->GetPackResource(Resource::kTypeRenderMap, name) : nullptr;
    if (map && map->GetType() != Resource::kTypeRenderMap) {
        map->Release();
        map = nullptr;
    }
    if (!map) {
        Log::WarningF(Log::kLoadSave, "Could not load render map : '%s'", name.GetBuffer());
        return;
    }
    SetMap(slot, map);
    // If the slot already held this very map, SetMap added nothing and this still drops just the
    // lookup's reference.
    map->Release();  // the slot keeps exactly one reference
}

Plane ObjectReflectorAttributes::GetPlane() const {
    if (!pOwner) return Plane(0.0f, 0.0f, 0.0f, 0.0f);
    const Transform& transform = pOwner->GetTransform();
    const bool parented = transform.GetParent() != nullptr;
    // Without a parent, parent space is global space, so the stored values serve and the walk
    // through the ancestors is spared.
    const Vector3 position = parented ? transform.ComputeGlobalTranslation() : transform.GetTranslation(kParentSpace);
    Vector3 normal = parented ? transform.ComputeGlobalZAxis() : transform.GetZAxis(kParentSpace);
    normal = normal * -1.0f;
    const float squared = normal.GetSquaredLength();
    // The limit applies to the squared length, so an axis shorter than 1e-5 gives a zero normal
    // instead of a division by nearly zero.
    normal = squared > 1e-10f ? normal * (1.0f / std::sqrt(squared)) : Vector3(0.0f, 0.0f, 0.0f);
    // The last term makes the owner's position evaluate to 0. With the owner at (0, 0, 5) and
    // global Z (0, 0, 1), the normal is (0, 0, -1) and the term 5; the point (0, 0, 3) gives -3 +
    // 5 = 2, in front.
    return Plane(normal.x, normal.y, normal.z, -normal.Dot(position));
}

bool ObjectReflectorAttributes::ComputeBoundingBox(Box& box) const {
    if (!pOwner) return false;
    const Transform& transform = pOwner->GetTransform();
    const Vector3& scale = transform.GetScale();
    const float sx = scale.x, sy = scale.y;
    const Vector3 corners[4] = {Vector3(-sx, -sy, 0.0f), Vector3(-sx, sy, 0.0f), Vector3(sx, -sy, 0.0f),
                                Vector3(sx, sy, 0.0f)};
    for (int i = 0; i < 4; ++i) {
        Vector3 corner = corners[i];
        transform.LocalToGlobal(corner, true, true, true, true);
        // The first corner replaces whatever the caller's box held; extending it straight away
        // would let old contents into the result.
        if (i == 0)
            box = Box(corner, corner);
        else
            box.Extend(corner);
    }
    return true;
}

bool ObjectReflectorAttributes::Copy(const Object* source) {
    const ObjectReflectorAttributes* other = source ? source->GetReflectorAttributes() : nullptr;
    // A missing source, a source without a reflector and a self-copy all count as success and
    // change nothing.
    if (!other || other == this) return true;
    // The maps are shared, not duplicated: each block holds its own reference on the same
    // resource.
    SetMap(pReflectionMap, other->pReflectionMap);
    SetMap(pRefractionMap, other->pRefractionMap);
    iFlags = other->iFlags;
    fReflectionViewDistance = other->fReflectionViewDistance;
    fRefractionViewDistance = other->fRefractionViewDistance;
    oReflectionBackgroundColor = other->oReflectionBackgroundColor;
    oRefractionBackgroundColor = other->oRefractionBackgroundColor;
    oReflectionFogColor = other->oReflectionFogColor;
    oRefractionFogColor = other->oRefractionFogColor;
    fReflectionFogDensity = other->fReflectionFogDensity;
    fRefractionFogDensity = other->fRefractionFogDensity;
    fReflectionFogHeight = other->fReflectionFogHeight;
    fRefractionFogHeight = other->fRefractionFogHeight;
    return true;
}

bool ObjectReflectorAttributes::SearchReferencedResources(Resource::Type type, Array<ResourceRef, kMemTagDefault>& list,
                                                          bool onlyModified, bool) const {
    if (type != Resource::kTypeAll && type != Resource::kTypeRenderMap) return false;
    bool added = false;
    for (const Resource* map : {pReflectionMap, pRefractionMap}) {
        if (!map || (onlyModified && !map->HasBeenModified())) continue;
        // Both slots may hold the same map; the presence test then keeps it to one entry.
        added |= ResourceRef::AddIfNotPresent(list, ResourceRef(Resource::kTypeRenderMap, map->GetName()));
    }
    return added;
}

bool ObjectReflectorAttributes::Save(File& file) const {
    if (!file.BeginWriteSection()) return false;
    // The order has to match Load's reads. Flags and fog heights stand behind the names because
    // Load takes them only above version 33.
    file << fReflectionViewDistance << fRefractionViewDistance;
    file << oReflectionBackgroundColor << oRefractionBackgroundColor << oReflectionFogColor << oRefractionFogColor;
    file << fReflectionFogDensity << fRefractionFogDensity;
    // An empty slot is written as an empty name, which LoadMap passes over.
    file << (pReflectionMap ? pReflectionMap->GetName() : String());
    file << (pRefractionMap ? pRefractionMap->GetName() : String());
    file << iFlags << fReflectionFogHeight << fRefractionFogHeight;
    return file.EndWriteSection();
}

bool ObjectReflectorAttributes::Load(File& file, uint8_t version) {
    // Remembers an error raised before this block, so that the clearing below removes only what
    // this body caused.
    const bool hadError = file.HasError();
    if (!BeginReadSection(file)) return false;
    const uint32_t end = file.GetPosition() + file.GetSectionBytesLeft();
    // Everything is read into locals first: a body too short for its version
    // changes nothing, and nothing is taken from past the section's end.
    float reflectionDistance = fReflectionViewDistance, refractionDistance = fRefractionViewDistance;
    // Starting from the current values lets fields that an older version lacks stay as they are.
    GFXColor colors[4] = {oReflectionBackgroundColor, oRefractionBackgroundColor, oReflectionFogColor,
                          oRefractionFogColor};
    float densities[2] = {fReflectionFogDensity, fRefractionFogDensity};
    uint32_t flags = iFlags;
    float heights[2] = {fReflectionFogHeight, fRefractionFogHeight};
    String reflectionName, refractionName;
    file >> reflectionDistance;
    // Version 30, for example, reads one distance and both names and uses that distance for both
    // passes; version 27 stops after the reflection name.
    if (version > 31) {
        file >> refractionDistance >> colors[0] >> colors[1] >> colors[2] >> colors[3];
        file >> densities[0] >> densities[1];
    } else {
        refractionDistance = reflectionDistance;
    }
    file >> reflectionName;
    if (version > 27) file >> refractionName;
    if (version > 33) file >> flags >> heights[0] >> heights[1];
    // The error flag alone is not enough: reads past the section can succeed on bytes that belong
    // to whatever follows it.
    const bool cut = file.HasError() || file.GetPosition() > end;
    file.EndReadSection();
    if (!hadError) file.ClearError();  // reading resumes after the section
    if (cut) {
        Log::Warning(Log::kLoadSave, "Reflector section too short for its version: ignored");
        return true;
    }
    fReflectionViewDistance = reflectionDistance;
    fRefractionViewDistance = refractionDistance;
    oReflectionBackgroundColor = colors[0];
    oRefractionBackgroundColor = colors[1];
    oReflectionFogColor = colors[2];
    oRefractionFogColor = colors[3];
    fReflectionFogDensity = densities[0];
    fRefractionFogDensity = densities[1];
    iFlags = flags;
    fReflectionFogHeight = heights[0];
    fRefractionFogHeight = heights[1];
    // Names are resolved only after the length check, so a cut section starts no resource lookup.
    LoadMap(pReflectionMap, reflectionName);
    LoadMap(pRefractionMap, refractionName);
    return true;
}

}  // namespace EngineCore
}  // namespace Tarvex
