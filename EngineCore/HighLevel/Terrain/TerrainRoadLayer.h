// TerrainRoadLayer: one named road network an editing host draws over the
// terrain: Catmull-Rom curves through control points in global space, inner
// and outer widths, a colour, two resource names and values kept for the host.
// Road layers are not linked to chunks.
//
// Every curve is Catmull-Rom, whatever a record says. Load is bounded by the
// bytes the stream has: a curve, point or value count that cannot fit fails
// the record with a warning, without allocating. Owned by the terrain (memory
// tag 22). Main thread only.
#pragma once

#include <cstdint>

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Curve3.h"
#include "EngineCore/LowLevel/Core/GFXColor.h"
#include "EngineCore/LowLevel/Core/String.h"

namespace Tarvex {
namespace EngineCore {

class File;
class Resource;

class TerrainRoadLayer {
public:
    enum Flag : uint8_t { kFlagHidden = 0x02 };
    static constexpr uint8_t kFirstVersionWithWidths = 35;

    TerrainRoadLayer() = default;
    // Releases the two resources, if any.
    ~TerrainRoadLayer();
    TerrainRoadLayer(const TerrainRoadLayer&) = delete;
    TerrainRoadLayer& operator=(const TerrainRoadLayer&) = delete;

    // Appends an empty Catmull-Rom curve; false when the list cannot grow.
    bool AddCurve(uint32_t& index);
    // Ignored past the count.
    void RemoveCurveAt(uint32_t index);
    uint32_t GetCurveCount() const { return aCurves.GetCount(); }
    Curve3* GetCurveAt(uint32_t index) { return index < aCurves.GetCount() ? &aCurves[index] : nullptr; }
    const Curve3* GetCurveAt(uint32_t index) const { return index < aCurves.GetCount() ? &aCurves[index] : nullptr; }
    bool IsHidden() const { return (iFlags & kFlagHidden) != 0; }

    // Writes the newest record (values as their low 16 bits); true.
    bool Save(File& file);
    // Reads a record of a terrain block of that version into a new layer.
    // False, with a warning, when a count cannot fit or the record is cut.
    bool Load(File& file, uint8_t version);

    uint8_t iLeadingByte = 0;  // kept, not interpreted
    uint8_t iFlags = 0;
    String sResourceName0;
    String sResourceName1;
    Resource* pResource0 = nullptr;  // one reference each; never stored
    Resource* pResource1 = nullptr;
    GFXColor oColor{0xFFFFFFFFu};
    float fExtraValue = 0.0f;  // kept, not interpreted
    float fInnerWidth = 2.0f;
    float fOuterWidth = 8.0f;
    Array<Curve3, kMemTagTerrain> aCurves;
    Array<uint32_t, kMemTagTerrain> aValues;  // stored as 16 bits, kept for the host
    String sName;
};

}  // namespace EngineCore
}  // namespace Tarvex
