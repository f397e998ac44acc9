// TerrainMaskMap: a square grid of 8-bit coverage samples over one terrain
// chunk (0 none, 255 full), kept per chunk by material and vegetation layers
// and geometry modifiers. Sample i + j × size is column i, row j; sample i
// stands for the stretch from i/size to (i + 1)/size. An empty mask (size 0)
// holds no samples and reads as full coverage everywhere.
//
// Promises:
// - Whenever the size is not 0 the values hold size × size samples: a failed
//   SetSize leaves an empty mask.
// - GetInterpolatedValue never reads outside the grid: fractions clamp to
//   [0, 1], NaN reads as 0.
// - Save turns a mask of full coverage into an empty one (same reading).
// - Load is bounded by the bytes the stream has; a size whose samples cannot
//   be there fails without allocating, and samples that cannot be stored are
//   skipped so the following records stay in step.
// Main thread only.
#pragma once

#include <cstdint>

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Core/Relocatable.h"

namespace Tarvex {
namespace EngineCore {

class File;
class MemoryArena;

class TerrainMaskMap {
public:
    TerrainMaskMap() = default;

    uint8_t GetSize() const { return iSize; }
    // True at once for the current size (samples kept); otherwise size × size
    // zeros. False, leaving an empty mask, when the memory cannot be had.
    bool SetSize(uint8_t size);
    // Coverage from 0 to 1, bilinear between the samples; 1 for an empty mask.
    float GetInterpolatedValue(float u, float v) const;
    // Sample (column, row); 255 for an empty mask or outside the grid.
    uint8_t GetValue(uint32_t column, uint32_t row) const {
        return column < iSize && row < iSize ? aValues[column + row * iSize] : 255;
    }
    // Ignored outside the grid.
    void SetValue(uint32_t column, uint32_t row, uint8_t value) {
        if (column < iSize && row < iSize) aValues[column + row * iSize] = value;
    }
    const Array<uint8_t, kMemTagTerrain>& GetValues() const { return aValues; }

    // Writes the size and the samples (none for an empty mask), first making
    // a fully covering mask empty.
    bool Save(File& file);
    // Reads a mask record. False, with a warning, when the samples cannot fit
    // in the bytes left or the record is cut. With an arena, new samples are
    // cut from it (the layers load thousands of masks at once).
    bool Load(File& file, MemoryArena* arena = nullptr);

private:
    // Room for size × size samples, their values unset; false (empty) when
    // the memory cannot be had.
    bool Resize(uint8_t size, MemoryArena* arena = nullptr);

    uint8_t iSize = 0;
    uint8_t iSpare = 0;  // neither stored nor read
    Array<uint8_t, kMemTagTerrain> aValues;
};

template <>
struct IsRelocatable<TerrainMaskMap> : std::true_type {};

}  // namespace EngineCore
}  // namespace Tarvex
