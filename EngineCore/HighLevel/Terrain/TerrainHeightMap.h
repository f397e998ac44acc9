// TerrainHeightMap: the height map resource (type 23, "HeightMaps/", "hmp"):
// a width × height grid of float samples with a unit size and two bytes kept
// for the editing host, which uses height maps as inputs of terrain edits (a
// geometry modifier may hold one). Sample (x, y) is element x + y × width.
//
// Promises:
// - The values hold width × height samples whenever the map is not empty: a
//   file whose value count differs, or does not fit in its bytes, is refused
//   with a warning and the map stays as it was.
// - GetInterpolatedValue never reads outside the grid: fractions clamp to
//   [0, 1] and NaN reads as 0.
// - Load and Save leave the map marked as not modified.
// File: the resource header (version 0), then width, height, unit size
// (u16 each), two bytes, the value count (u32) and the values (f32).
// Main thread only.
#pragma once

#include <cstdint>

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Resource/Resource.h"

namespace Tarvex {
namespace EngineCore {

class File;

class TerrainHeightMap : public Resource {
public:
    static constexpr uint8_t kVersion = 0;

    // The resource factory's maker (error logged on failure).
    static bool Create(TerrainHeightMap** map);

    bool Load() override;
    // Empties the values, then loads.
    bool Reload() override;
    bool Save() override;
    // The body after the header; false (map unchanged, warning) when the
    // value count is not width × height or does not fit in the bytes left.
    bool LoadBody(File& file);
    void SaveBody(File& file) const;

    // True at once for the current size (values kept); otherwise room for
    // width × height values (zeros). False, with the values emptied and the
    // size kept, when the memory cannot be had.
    bool SetSize(uint16_t width, uint16_t height);
    bool SetUnitSize(uint16_t size) {
        iUnitSize = size;
        return true;
    }
    // Ignored for an empty map or outside the grid.
    void SetValue(uint16_t x, uint16_t y, float value);
    // Every value; nothing for an empty map.
    void Clear(float value);
    // Bilinear between samples (sample i spans i/width to (i + 1)/width); 1
    // for an empty map.
    float GetInterpolatedValue(float u, float v) const;
    // The smallest and largest value (3.4028235e38 and -3.4028235e38 when empty).
    void FindValueRange(float& minimum, float& maximum) const;

    bool IsEmpty() const { return iWidth + iHeight == 0; }
    uint16_t GetWidth() const { return iWidth; }
    uint16_t GetHeight() const { return iHeight; }
    uint16_t GetUnitSize() const { return iUnitSize; }
    const Array<float, kMemTagTerrain>& GetValues() const { return aValues; }

    uint8_t iByte0 = 0;  // kept for the host
    uint8_t iByte1 = 0;

protected:
    TerrainHeightMap();
    ~TerrainHeightMap() override;

private:
    // Whether the grid can be read: w × h values present.
    bool HasGrid() const { return iWidth && iHeight && aValues.GetCount() == uint32_t(iWidth) * iHeight; }

    uint16_t iWidth = 0;
    uint16_t iHeight = 0;
    uint16_t iUnitSize = 1;
    Array<float, kMemTagTerrain> aValues;
};

}  // namespace EngineCore
}  // namespace Tarvex
