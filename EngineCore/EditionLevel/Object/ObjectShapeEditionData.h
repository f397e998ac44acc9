// ObjectShapeEditionData: the editing settings of a shape object that only the
// editing tools act on: whether its lightmap uses texture coordinates of its
// own, that lightmap's size, and the level-of-detail steps (each a screen size
// and a reduction factor, one byte each). The object's edition data owns one,
// and saves, loads and copies it with itself; the player only runs those three.
//
// Record: version byte (written 3), step count (u8) and the steps (screen size,
// factor) from version 2, then flags (u32), lightmap width and height (u16)
// from version 3. There are never more than 255 steps.
// Main thread only.
#pragma once

#include <cstdint>

#include "EngineCore/LowLevel/Core/Array.h"

namespace Tarvex {
namespace EngineCore {

class File;

class ObjectShapeEditionData {
public:
    static constexpr uint8_t kWrittenVersion = 3;
    static constexpr uint32_t kFlagCustomLightmapTexCoords = 0x1;
    static constexpr uint8_t kDefaultLODValue = 127;
    static constexpr uint32_t kMaxLODCount = 255;

    ObjectShapeEditionData() = default;

    bool UseCustomLightmapTexCoords() const { return (iFlags & kFlagCustomLightmapTexCoords) != 0; }
    // Sets or clears the custom-coordinates bit, keeping the other bits.
    void SetCustomLightmapTexCoords(bool use);
    uint16_t GetCustomLightmapWidth() const { return iCustomLightmapWidth; }
    uint16_t GetCustomLightmapHeight() const { return iCustomLightmapHeight; }
    void SetCustomLightmapWidth(uint16_t width) { iCustomLightmapWidth = width; }
    void SetCustomLightmapHeight(uint16_t height) { iCustomLightmapHeight = height; }
    uint32_t GetFlags() const { return iFlags; }

    uint8_t GetLODCount() const { return uint8_t(aLODSteps.GetCount()); }
    // Appends (127, 127) steps or drops steps from the end; kept steps are
    // unchanged. False when memory runs out (the steps added so far stay).
    bool SetLODCount(uint8_t count);
    // The step's values; 0 for an index past the count.
    uint8_t GetLODScreenSizeAt(uint8_t index) const;
    uint8_t GetLODFactorAt(uint8_t index) const;
    // Nothing when the index is not below the count.
    void SetLODScreenSizeAt(uint8_t index, uint8_t screenSize);
    void SetLODFactorAt(uint8_t index, uint8_t factor);

    // Writes the version-3 record; false when the stream failed.
    bool Save(File& file) const;
    // Reads a record of any version; the steps read go after those held (at
    // most 255 in all), later fields replace theirs. False, changing nothing,
    // when the record is cut short.
    bool Load(File& file);
    // Takes the other's steps (replacing these), flags and lightmap size.
    bool Copy(const ObjectShapeEditionData& other);

private:
    uint32_t iFlags = 0;
    Array<uint16_t, kMemTagDefault> aLODSteps;  // low byte screen size, high byte factor
    uint16_t iCustomLightmapWidth = 0;
    uint16_t iCustomLightmapHeight = 0;
};

}  // namespace EngineCore
}  // namespace Tarvex
