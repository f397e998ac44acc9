// ObjectReflectorAttributes: the reflector block (type bit 0x100): a flat
// mirror or water surface in the owner's local XY plane, facing along its
// negative local Z axis.
//
// The block holds the render maps (resource type 22) that the reflection and
// refraction passes draw into, one counted reference each, and the passes'
// settings as public data: view distances, background and fog colours, fog
// densities, height-fog bits (flags bit 0 reflection, bit 1 refraction; the
// other bits are kept as they are) and fog heights. It draws nothing itself.
//
// Record section: reflection view distance; refraction view distance, four
// colours and two fog densities (above 31; otherwise the refraction distance
// equals the reflection one); reflection map name; refraction map name (above
// 27); flags and two fog heights (above 33). Save writes every field. Map
// names are stored bare and looked up under the current pack name.
//
// A copy takes every saved field (flags and fog heights too), so that an
// object made from a model equals one saved and loaded.
// Main thread only.
#pragma once

#include <cstdint>

#include "EngineCore/HighLevel/Object/ObjectAttributes.h"
#include "EngineCore/LowLevel/Core/GFXColor.h"
#include "EngineCore/LowLevel/Core/Plane.h"

namespace Tarvex {
namespace EngineCore {

class ObjectReflectorAttributes : public ObjectAttributes {
public:
    enum Flag : uint32_t {
        kFlagReflectionHeightFog = 0x1,
        kFlagRefractionHeightFog = 0x2,
    };

    ObjectReflectorAttributes() = default;
    // Releases both maps.
    ~ObjectReflectorAttributes() override;

    bool Load(File& file, uint8_t version) override;
    bool Save(File& file) const override;
    bool Copy(const Object* source) override;
    // The render maps (type 22 or every type), each once per list.
    bool SearchReferencedResources(Resource::Type type, Array<ResourceRef, kMemTagDefault>& list,
                                   bool onlyModified, bool skipModels) const override;
    // The rectangle (+-scale x, +-scale y, 0) carried to global space.
    bool ComputeBoundingBox(Box& box) const override;

    // Holds one reference on the map; the same map again changes nothing, null
    // empties the slot. A resource that is not a render map is refused with a
    // warning (the slot keeps what it held); false then.
    bool SetReflectionRenderMap(Resource* renderMap);
    bool SetRefractionRenderMap(Resource* renderMap);
    Resource* GetReflectionRenderMap() const { return pReflectionMap; }
    Resource* GetRefractionRenderMap() const { return pRefractionMap; }

    // The reflecting plane in global space (normal = -global Z, unit length or
    // zero when the axis is degenerate); points in front give a positive value.
    Plane GetPlane() const;

    uint32_t iFlags = 0;
    float fReflectionViewDistance = 1000.0f;
    float fRefractionViewDistance = 1000.0f;
    GFXColor oReflectionBackgroundColor = GFXColor(0x000000FFu);
    GFXColor oRefractionBackgroundColor = GFXColor(0x000000FFu);
    GFXColor oReflectionFogColor = GFXColor(0x000000FFu);
    GFXColor oRefractionFogColor = GFXColor(0x000000FFu);
    float fReflectionFogDensity = 0.0f;
    float fRefractionFogDensity = 0.0f;
    float fReflectionFogHeight = 0.0f;
    float fRefractionFogHeight = 0.0f;

private:
    static bool SetMap(Resource*& slot, Resource* renderMap);
    // Looks a stored name up under the pack name into the slot (see Load).
    static void LoadMap(Resource*& slot, const String& name);

    Resource* pReflectionMap = nullptr;
    Resource* pRefractionMap = nullptr;
};

}  // namespace EngineCore
}  // namespace Tarvex
