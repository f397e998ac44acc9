/*
 * Edits the curve list of a road layer and moves the whole layer to and from a stream. Save writes
 * the names and look, then the curves, each with its own point count, and last the values. Load
 * takes them in the same order and tests each count against the bytes left before it adds anything
 * for that count.
 */
#include "EngineCore/HighLevel/Terrain/TerrainRoadLayer.h"

#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Resource/Resource.h"

namespace Tarvex {
namespace EngineCore {

namespace {
constexpr uint32_t kCurveHeaderBytes = 3;  // type, point count
constexpr uint32_t kPointBytes = 12;
constexpr uint32_t kValueBytes = 2;
}  // namespace

TerrainRoadLayer::~TerrainRoadLayer() {
    if (pResource0) pResource0->Release();
    if (pResource1) pResource1->Release();
}

bool TerrainRoadLayer::AddCurve(uint32_t& index) {
    // The new curve goes at the end; index is written only when this succeeds.
    const uint32_t at = aCurves.AddEmpty(1, true);
    if (at == aCurves.kInvalidIndex) return false;
    aCurves[at].SetType(Curve3::kTypeCatmullRom);
    index = at;
    return true;
}

void TerrainRoadLayer::RemoveCurveAt(uint32_t index) {
    if (index < aCurves.GetCount()) aCurves.RemoveAt(index);
}

bool TerrainRoadLayer::Save(File& file) {
    file << sName << iLeadingByte << iFlags << sResourceName0 << sResourceName1 << fExtraValue << oColor;
    file << fInnerWidth << fOuterWidth << uint16_t(aCurves.GetCount());
    for (const Curve3& curve : aCurves) {
        file << uint8_t(curve.GetType()) << uint16_t(curve.GetPointCount());
        for (uint32_t p = 0; p < curve.GetPointCount(); ++p) file << curve.GetPointAt(p);
    }
    file << uint16_t(aValues.GetCount());
    for (uint32_t value : aValues) file << uint16_t(value);
    return true;
}

bool TerrainRoadLayer::Load(File& file, uint8_t v) {
    file >> sName >> iLeadingByte >> iFlags >> sResourceName0 >> sResourceName1 >> fExtraValue >> oColor;
    // Older records keep the default widths of 2 and 8.
    if (v >= kFirstVersionWithWidths) file >> fInnerWidth >> fOuterWidth;
    uint16_t curves = 0;
    file >> curves;
    // A curve without points still takes 3 bytes, so 30 bytes left allow at most 10 curves.
    if (file.HasError() || curves > file.GetSectionBytesLeft() / kCurveHeaderBytes) {
        Log::Warning(Log::kLoadSave, "Terrain road layer : the curves do not fit in the record");
        return false;
    }
    // Loaded curves follow those already present; in a new layer first is 0.
    const uint32_t first = aCurves.GetCount();
    // All slots are added at once, so the list does not grow while the loop holds a reference into
    // it.
    if (curves && aCurves.AddEmpty(curves, true) == aCurves.kInvalidIndex) return false;
    for (uint32_t i = 0; i < curves; ++i) {
        Curve3& curve = aCurves[first + i];
        uint8_t droppedType = 0;
        uint16_t points = 0;
        // The stored type is read only to keep the stream in step.
        file >> droppedType >> points;
        curve.SetType(Curve3::kTypeCatmullRom);
        // With 30 bytes left, 2 points pass (24 bytes) and 3 do not (36 bytes).
        if (file.HasError() || points > file.GetSectionBytesLeft() / kPointBytes) {
            Log::Warning(Log::kLoadSave, "Terrain road layer : the curve points do not fit in the record");
            return false;
        }
        for (uint32_t p = 0; p < points; ++p) {
            Vector3 point;
            file >> point;
            curve.AddPoint(point);
        }
    }
    uint16_t values = 0;
    file >> values;
    if (file.HasError() || values > file.GetSectionBytesLeft() / kValueBytes) {
        Log::Warning(Log::kLoadSave, "Terrain road layer : the values do not fit in the record");
        return false;
    }
    for (uint32_t i = 0; i < values; ++i) {
        uint16_t value = 0;
        file >> value;
        // Values widen to 32 bits here but are saved as 16: 70000 comes back as 4464.
        if (aValues.Add(value) == aValues.kInvalidIndex) return false;
    }
    // The tests above cover the counts; this one also catches a read that failed after them.
    if (file.HasError()) {
        Log::Warning(Log::kLoadSave, "Terrain road layer : the record is cut short");
        return false;
    }
    return true;
}

}  // namespace EngineCore
}  // namespace Tarvex
