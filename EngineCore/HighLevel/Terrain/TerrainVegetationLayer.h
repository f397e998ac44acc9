// TerrainVegetationLayer: one kind of vegetation planted on the terrain:
// grass (textured quads) or copies of an object model, with the look and wind
// of the grass, the view distance, the settings an editing host scatters it
// with and, for every chunk it covers, a coverage mask. The planted instances
// are the anchors the chunks keep under this layer's index.
//
// Invariant (kept by the terrain's layer operations): the chunk list and the
// keys of the mask table hold the same chunk indices, each once; indices stay
// below 65536 (the record stores 16 bits).
//
// The layer holds one reference on its grass texture (a type-1 resource) and
// one on its model. Load is bounded by the bytes the stream has: a chunk
// count that cannot fit fails the record with a warning, without allocating.
// Owned by the terrain (memory tag 22). Main thread only.
#pragma once

#include <cstdint>

#include "EngineCore/HighLevel/Terrain/TerrainMaskMap.h"
#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/GFXColor.h"
#include "EngineCore/LowLevel/Core/IntegerHashTable.h"
#include "EngineCore/LowLevel/Core/Vector2.h"
#include "EngineCore/LowLevel/Graphics/GFXEntityAnchor.h"

namespace Tarvex {
namespace EngineCore {

class File;
class MemoryArena;
class ObjectModel;
class Resource;

class TerrainVegetationLayer {
public:
    enum Type : uint8_t { kTypeGrass = 0, kTypeMesh = 1 };
    enum Flag : uint8_t { kFlagHidden = 0x02, kFlagInReflections = 0x04, kFlagInRefractions = 0x08 };
    static constexpr uint32_t kDefaultMaxVisibleInstances = 1000000;

    TerrainVegetationLayer() = default;
    // Releases the texture and the model, if any.
    ~TerrainVegetationLayer();
    TerrainVegetationLayer(const TerrainVegetationLayer&) = delete;
    TerrainVegetationLayer& operator=(const TerrainVegetationLayer&) = delete;

    // Takes a reference on `texture` (none for null) and releases the held
    // one; nothing when it is the one held.
    void SetGrassTexture(Resource* texture);
    Resource* GetGrassTexture() const { return pGrassTexture; }
    // The same for the model of a mesh layer.
    void SetMeshModel(ObjectModel* model);
    ObjectModel* GetMeshModel() const { return pMeshModel; }
    bool IsHidden() const { return (iFlags & kFlagHidden) != 0; }

    // Writes the newest record; true.
    bool Save(File& file);
    // Reads a record of a terrain block of that version into a new layer; the
    // name, prefixed with the pack being loaded, goes to the resource factory
    // (grass) or the model factory (mesh). False, with a warning, when the
    // chunk entries cannot fit or the record is cut; what was read stays.
    bool Load(File& file, uint8_t version);

    bool ListsChunk(uint32_t chunk) const;

    uint8_t iType = kTypeGrass;
    uint8_t iFlags = 0;
    GFXColor oGrassColor{0x808080FFu};
    Vector2 vGrassSize{1.0f, 1.0f};
    float fScaleRandomFactor = 0.7f;
    float fViewDistance = 0.0f;
    float fAlphaRef = 0.0f;
    float fDensity = 0.5f;
    float aSlopeRange[4] = {0.0f, 1.0f, 0.0f, 0.0f};
    float fWindAmplitude = 0.2f;
    float fWindSpeed = 1.0f;
    Array<uint32_t, kMemTagTerrain> aChunks;
    IntegerHashTable<TerrainMaskMap, kMemTagTerrain> oMaskMaps;
    float fAlbedoMapMix = 0.0f;
    float fLightMapMix = 0.0f;
    float aHeightRange[4] = {-10000.0f, 10000.0f, 0.0f, 0.0f};
    uint32_t iMaxVisibleInstances = kDefaultMaxVisibleInstances;  // not stored
    // This frame's instances, farthest first (Terrain::Update); not stored.
    Array<GFXEntityAnchor, kMemTagDefault> aVisibleInstances;

private:
    Resource* pGrassTexture = nullptr;
    ObjectModel* pMeshModel = nullptr;
    // Where loaded mask samples are cut from; let go with the layer.
    MemoryArena* pMaskArena = nullptr;
};

}  // namespace EngineCore
}  // namespace Tarvex
