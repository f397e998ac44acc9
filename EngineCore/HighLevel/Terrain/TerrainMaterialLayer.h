// TerrainMaterialLayer: one painted surface material of the terrain as an
// editing host sets it up (names, colour, UV mapping, slope and height ranges,
// softness, relaxation passes, option flags) with, for every chunk it covers,
// a coverage mask. In the player the layers are data only: the drawn terrain
// uses baked chunk textures.
//
// Invariant (kept by the terrain's layer operations): the chunk list and the
// keys of the mask table hold the same chunk indices, each once; indices stay
// below 65536 (the record stores 16 bits).
//
// Load is bounded by the bytes the stream has: a chunk count that cannot fit
// fails the record with a warning, without allocating. Owned by the terrain
// (memory tag 22). Main thread only.
#pragma once

#include <cstdint>

#include "EngineCore/HighLevel/Terrain/TerrainMaskMap.h"
#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/GFXColor.h"
#include "EngineCore/LowLevel/Core/IntegerHashTable.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/Vector2.h"

namespace Tarvex {
namespace EngineCore {

class File;
class MemoryArena;
class Resource;

class TerrainMaterialLayer {
public:
    enum Flag : uint8_t { kFlagUseTerrainUVSpace = 0x04, kFlagDisappearUnderRoads = 0x08 };

    TerrainMaterialLayer() = default;
    // Releases the texture references, if any.
    ~TerrainMaterialLayer();
    TerrainMaterialLayer(const TerrainMaterialLayer&) = delete;
    TerrainMaterialLayer& operator=(const TerrainMaterialLayer&) = delete;

    // Writes the newest record; true.
    bool Save(File& file);
    // Reads a record of a terrain block of that version into a new layer.
    // False, with a warning, when the chunk entries cannot fit or the record
    // is cut; what was read stays.
    bool Load(File& file, uint8_t version);

    // Whether the layer lists the chunk.
    bool ListsChunk(uint32_t chunk) const;

    uint8_t iLeadingByte = 0;  // kept, not interpreted
    uint8_t iFlags = 0;
    uint8_t iOperator = 0;     // a Terrain::Operator; not interpreted
    String sAlbedoMapName;
    String sNormalMapName;
    Resource* pAlbedoTexture = nullptr;  // one reference each; never stored
    Resource* pNormalTexture = nullptr;
    GFXColor oColor{0xFFFFFFFFu};
    Vector2 vUVOffset{0.0f, 0.0f};
    Vector2 vUVScale{1.0f, 1.0f};
    float fSoftness = 0.0f;
    float aHeightRange[4] = {-10000.0f, 10000.0f, 0.0f, 0.0f};
    float aSlopeRange[4] = {0.0f, 1.0f, 0.0f, 0.0f};
    uint16_t iRelaxingIterations = 0;
    Array<uint32_t, kMemTagTerrain> aChunks;
    IntegerHashTable<TerrainMaskMap, kMemTagTerrain> oMaskMaps;
    String sName;

private:
    // Where loaded mask samples are cut from (a mask freed later returns its
    // block to it); let go with the layer.
    MemoryArena* pMaskArena = nullptr;
};

}  // namespace EngineCore
}  // namespace Tarvex
