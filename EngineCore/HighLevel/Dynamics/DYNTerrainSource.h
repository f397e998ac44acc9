// DYNTerrainSource: what the scene's static collision geometry reads of a
// terrain: its collision flag and, per chunk, the box, the node's global
// position and the height samples. The terrain classes implement it.
// Main thread only.
#pragma once

#include <cstdint>

#include "EngineCore/LowLevel/Core/Box.h"
#include "EngineCore/LowLevel/Core/Vector3.h"

namespace Tarvex {
namespace EngineCore {

class DYNTerrainSource {
public:
    // Bit of the terrain's flags word asking for collision geometry.
    static constexpr uint32_t kFlagCollisions = 0x20;

    virtual ~DYNTerrainSource() {}
    virtual uint32_t GetTerrainFlags() const = 0;
    virtual uint32_t GetChunkCount() const = 0;
    virtual Box GetChunkBoundingBox(uint32_t chunk) const = 0;
    // Where the chunk's node object is, in global space.
    virtual Vector3 GetChunkNodeTranslation(uint32_t chunk) const = 0;
    // Samples per side n of the chunk's height map.
    virtual uint8_t GetChunkSamplesPerSide(uint32_t chunk) const = 0;
    // Height of the sample at x index `column`, z index `row` (both below n).
    virtual float GetChunkHeight(uint32_t chunk, uint32_t column, uint32_t row) const = 0;
};

}  // namespace EngineCore
}  // namespace Tarvex
