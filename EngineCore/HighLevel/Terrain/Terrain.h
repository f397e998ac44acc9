// Terrain: the optional ground of a scene: a grid of chunks laid out by rows
// (chunk i is in column i mod C, row i div C; columns along +X, rows along +Z),
// the material colours, the bounding box with its column and row counts, the
// chunk size of the node meshes, flags and the base address of node textures.
//
// The terrain owns its chunks; each chunk owns one reference to its scene
// object (shape and collider). Indices held elsewhere refer to positions in
// the chunk array as it stands: removing a chunk renumbers nothing else.
// The terrain holds its level-of-detail quadtree (TerrainChunkTree) by value
// and owns its material, vegetation and road layers (Terrain_Layers.cpp), the
// geometry modifiers an editing host keeps (Terrain_GeometryModifiers.cpp),
// answers height, chunk, ray, road and reference queries (Terrain_Queries.cpp),
// keeps chunk borders and boxes consistent while edited (Terrain_Editing.cpp)
// and reads and writes the scene file's terrain block (Terrain_Block.cpp).
// The block comes from downloaded packs: every count is bounded by the bytes
// it has and every chunk and layer index is checked before use.
// The scene's rigid-body dynamics reads the chunks through DYNTerrainSource,
// its sectors through SceneTerrainSource.
// Main thread only.
#pragma once

#include <cstdint>

#include "EngineCore/HighLevel/Scene/SceneTerrainSource.h"
#include "EngineCore/HighLevel/Terrain/TerrainChunk.h"
#include "EngineCore/HighLevel/Terrain/TerrainChunkTree.h"
#include "EngineCore/HighLevel/Terrain/TerrainMaskMap.h"
#include "EngineCore/LowLevel/Core/IntegerHashTable.h"
#include "EngineCore/LowLevel/Core/Ray3.h"
#include "EngineCore/LowLevel/Resource/Resource.h"
#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Box.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/Vector2.h"
#include "EngineCore/LowLevel/Core/GFXColor.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexV1N1T2.h"

namespace Tarvex {
namespace EngineCore {

class File;
class GFXMesh;
class ObjectModel;
class Scene;
struct ResourceRef;
class TerrainMaterialLayer;
class TerrainRoadLayer;
class TerrainVegetationLayer;

class Terrain : public SceneTerrainSource {
public:
    static constexpr uint32_t kNone = 0xFFFFFFFFu;
    static constexpr uint8_t kDefaultChunkSize = 32;
    // Node meshes index (size + 1)² vertices with 16-bit indices.
    static constexpr uint8_t kMaxChunkSize = 253;
    static constexpr float kBoxTolerance = 0.5f;
    enum Flag : uint32_t {
        kFlagLightMapUVs = 0x02,             // the ground pass maps light maps per node
        kFlagShadowReceivers = 0x04,         // active nodes receive dynamic shadows
        kFlagShadowCasters = 0x08,           // active nodes cast dynamic shadows
        kFlagDynamicLighting = 0x10,         // the ground is lit by dynamic lights
        kFlagCollisions = 0x20,              // chunks get static collision geometry
        kFlagBorderNormals = 0x40,           // chunk maps saved with geometry flag 0x08
        kFlagNoNodeTextureReferences = 0x80, // node texture names left out of references
    };

    Terrain() = default;
    ~Terrain() override;
    Terrain(const Terrain&) = delete;
    Terrain& operator=(const Terrain&) = delete;

    void SetScene(Scene* scene) { pScene = scene; }
    Scene* GetScene() const { return pScene; }
    // 1 to 253; other sizes keep the current one, with a warning.
    void SetChunkSize(uint8_t size);
    uint8_t GetChunkSize() const { return iChunkSize; }
    void SetChunkTextureSize(uint16_t size) { iChunkTextureSize = size; }
    uint16_t GetChunkTextureSize() const { return iChunkTextureSize; }
    void SetMaterialEmissive(GFXColor c) { oEmissive = c; }
    void SetMaterialAmbient(GFXColor c) { oAmbient = c; }
    void SetMaterialDiffuse(GFXColor c) { oDiffuse = c; }
    void SetMaterialSpecular(GFXColor c) { oSpecular = c; }
    GFXColor GetMaterialEmissive() const { return oEmissive; }
    GFXColor GetMaterialAmbient() const { return oAmbient; }
    GFXColor GetMaterialDiffuse() const { return oDiffuse; }
    GFXColor GetMaterialSpecular() const { return oSpecular; }
    // Stores the threshold and copies it into the chunk tree.
    void SetNodeScreenSizeThreshold(float t) {
        fNodeScreenSizeThreshold = t;
        oChunkTree.SetNodeScreenSizeThreshold(t);
    }
    float GetNodeScreenSizeThreshold() const { return fNodeScreenSizeThreshold; }
    // Stores the address, with a "/" appended when it lacks one (empty stays empty).
    void SetDatasURL(const String& url);
    const String& GetDatasURL() const { return sDatasURL; }
    uint32_t GetFlags() const { return iFlags; }
    void SetFlags(uint32_t flags) { iFlags = flags; }

    // ---- Chunks ----
    // Appends a chunk (box ±16, a shape-and-collider object); false when no
    // chunk or object could be made.
    bool AddChunk(uint32_t& index);
    void RemoveChunkAt(uint32_t index);
    void RemoveAllChunks();
    uint32_t GetChunkCount() const override { return aChunks.GetCount(); }
    TerrainChunk* GetChunkAt(uint32_t index) const { return index < aChunks.GetCount() ? aChunks[index] : nullptr; }
    // Per-chunk setters; an index at or past the count does nothing. Setting
    // a modified flag reaches the chunk tree at once (which clears it again).
    void SetChunkBoundingBoxAt(uint32_t index, const Box& box);
    // The chunk's mesh (TerrainChunk::SetMesh); false past the count.
    bool SetChunkMeshAt(uint32_t index, GFXMesh* mesh);
    void SetChunkAlbedoMapNameAt(uint32_t index, const String& name);
    void SetChunkNormalMapNameAt(uint32_t index, const String& name);
    void SetChunkLightMapNameAt(uint32_t index, const String& name);
    void SetChunkPositionAt(uint32_t index, const Vector3& position);
    void SetChunkGeometryModifiedFlagAt(uint32_t index, bool on);
    void SetChunkAlbedoMapModifiedFlagAt(uint32_t index, bool on);
    void SetChunkNormalMapModifiedFlagAt(uint32_t index, bool on);
    void SetChunkLightMapModifiedFlagAt(uint32_t index, bool on);

    // ---- Layers (Terrain_Layers.cpp) ----
    // Material and vegetation layers are linked to chunks on both sides: chunk
    // c is in layer L's chunk list exactly when chunk c holds the key L, and
    // then layer L holds a mask under c. Every operation keeps that, except
    // SwapMaterialLayers (records only). Swaps take indices below the count.
    using Operator = uint8_t;  // an editing operator; kept, not interpreted

    // Appends a default layer; false only when no index is left.
    bool AddMaterialLayer(uint32_t& index);
    bool AddVegetationLayer(uint32_t& index);
    bool AddRoadLayer(uint32_t& index);
    // Remove the layer and renumber the chunk keys of the later layers.
    void RemoveMaterialLayerAt(uint32_t index);
    void RemoveVegetationLayerAt(uint32_t index);
    void RemoveRoadLayerAt(uint32_t index);
    // The last first.
    void RemoveAllMaterialLayers();
    void RemoveAllVegetationLayers();
    void RemoveAllRoadLayers();
    void SwapMaterialLayers(uint32_t a, uint32_t b);
    // Moves the chunks' anchors with the layers.
    void SwapVegetationLayers(uint32_t a, uint32_t b);
    void SwapRoadLayers(uint32_t a, uint32_t b);
    uint32_t GetMaterialLayerCount() const { return aMaterialLayers.GetCount(); }
    uint32_t GetVegetationLayerCount() const { return aVegetationLayers.GetCount(); }
    uint32_t GetRoadLayerCount() const { return aRoadLayers.GetCount(); }
    TerrainMaterialLayer* GetMaterialLayerAt(uint32_t i) const {
        return i < aMaterialLayers.GetCount() ? aMaterialLayers[i] : nullptr;
    }
    TerrainVegetationLayer* GetVegetationLayerAt(uint32_t i) const {
        return i < aVegetationLayers.GetCount() ? aVegetationLayers[i] : nullptr;
    }
    TerrainRoadLayer* GetRoadLayerAt(uint32_t i) const { return i < aRoadLayers.GetCount() ? aRoadLayers[i] : nullptr; }

    // Layer setters; an index at or past the count of its kind does nothing.
    void SetMaterialLayerNameAt(uint32_t i, const String& name);
    void SetMaterialLayerOperatorAt(uint32_t i, Operator op);
    void SetMaterialLayerColorAt(uint32_t i, GFXColor color);
    void SetMaterialLayerAlbedoMapNameAt(uint32_t i, const String& name);
    void SetMaterialLayerNormalMapNameAt(uint32_t i, const String& name);
    void SetMaterialLayerUVScaleAt(uint32_t i, const Vector2& scale);
    void SetMaterialLayerUVOffsetAt(uint32_t i, const Vector2& offset);
    void SetMaterialLayerRelaxingIterationsAt(uint32_t i, uint16_t iterations);
    void SetMaterialLayerSlopeRangeAt(uint32_t i, float a, float b, float c, float d);
    void SetMaterialLayerHeightRangeAt(uint32_t i, float a, float b, float c, float d);
    void SetMaterialLayerSoftnessAt(uint32_t i, float softness);
    void SetMaterialLayerUseTerrainUVSpaceAt(uint32_t i, bool on);
    void SetMaterialLayerDisappearUnderRoadsAt(uint32_t i, bool on);
    void SetVegetationLayerTypeAt(uint32_t i, uint8_t type);
    // Referenced; the held one is released.
    void SetVegetationLayerMeshModelAt(uint32_t i, ObjectModel* model);
    void SetVegetationLayerGrassTextureAt(uint32_t i, Resource* texture);
    void SetVegetationLayerGrassColorAt(uint32_t i, GFXColor color);
    void SetVegetationLayerGrassSizeAt(uint32_t i, const Vector2& size);
    void SetVegetationLayerScaleRandomFactorAt(uint32_t i, float f);
    void SetVegetationLayerGrassViewDistanceAt(uint32_t i, float f);
    void SetVegetationLayerGrassAlphaRefAt(uint32_t i, float f);
    void SetVegetationLayerGrassDensityAt(uint32_t i, float f);
    void SetVegetationLayerGrassWindAmplitudeAt(uint32_t i, float f);
    void SetVegetationLayerGrassWindSpeedAt(uint32_t i, float f);
    void SetVegetationLayerGrassAlbedoMapMixAt(uint32_t i, float f);
    void SetVegetationLayerGrassLightMapMixAt(uint32_t i, float f);
    void SetVegetationLayerGrassSlopeRangeAt(uint32_t i, float a, float b, float c, float d);
    void SetVegetationLayerGrassHeightRangeAt(uint32_t i, float a, float b, float c, float d);
    void SetRoadLayerNameAt(uint32_t i, const String& name);
    void SetRoadLayerInnerWidthAt(uint32_t i, float width);
    void SetRoadLayerOuterWidthAt(uint32_t i, float width);

    // Road curves: the layer index is the caller's to check (false or nothing
    // past the count here); only the curve removal checks the curve index.
    bool AddRoadLayerCurveAt(uint32_t layer, uint32_t& curve);
    void RemoveRoadLayerCurveAt(uint32_t layer, uint32_t curve);
    bool AddRoadLayerCurvePointAt(uint32_t layer, uint32_t curve, const Vector3& point);
    void SetRoadLayerCurvePointAt(uint32_t layer, uint32_t curve, uint32_t point, const Vector3& value);
    void RemoveRoadLayerCurvePointAt(uint32_t layer, uint32_t curve, uint32_t point);

    // Chunk influences (chunk first). Adding answers false past the chunk
    // count or when the chunk already holds the layer key.
    bool AddChunkMaterialLayerInfluence(uint32_t chunk, uint32_t layer);
    bool AddChunkVegetationLayerInfluence(uint32_t chunk, uint32_t layer);
    void RemoveChunkMaterialLayerInfluence(uint32_t chunk, uint32_t layer);
    void RemoveChunkVegetationLayerInfluence(uint32_t chunk, uint32_t layer);

    // Appends an anchor to the chunk's entry for the layer: axes packed as
    // component × 127 (components clamped to [-1, 1]), the scale (clamped to
    // [0, 1], NaN as 0) × 255 in the colour's alpha. False past the chunk
    // count or without an entry.
    bool AddChunkVegetationAnchor(uint32_t chunk, uint32_t layer, const Vector3& position, const Vector3& axis0,
                                  const Vector3& axis1, const Vector3& axis2, float scale, GFXColor color);
    // Anchor count 0 (storage kept) when the chunk holds an entry for the layer.
    void ClearChunkVegetationAnchorList(uint32_t chunk, uint32_t layer);

    // Rebuilds the box (union of the chunk boxes, 0.5 tolerance in X and Z)
    // and the column and row counts.
    void ComputeBoundingBox();
    const Box& GetBoundingBox() const { return oBox; }
    uint16_t GetColumnCount() const { return iColumns; }
    uint16_t GetRowCount() const { return iRows; }

    // ---- Chunk tree ----
    TerrainChunkTree& GetChunkTree() { return oChunkTree; }
    const TerrainChunkTree& GetChunkTree() const { return oChunkTree; }
    // ComputeBoundingBox, then a new tree from the chunk grid; Build's answer.
    bool RebuildChunkTree();
    float GetLoadingProgress() const { return oChunkTree.GetLoadingProgress(); }

    // ---- Height and normal (false, outputs untouched, outside the box or for NaN) ----
    bool GetHeight(float x, float z, float& height) const override;
    bool GetNormal(float x, float z, Vector3& normal) const;
    bool GetHeightAndNormal(float x, float z, float& height, Vector3& normal) const;

    // ---- What the scene's sectors read (SceneTerrainSource) ----
    Box GetTerrainBoundingBox() const override { return oBox; }
    void UpdateNodesSectors() override { oChunkTree.UpdateNodesSectors(); }

    // ---- What the dynamics reads (DYNTerrainSource) ----
    uint32_t GetTerrainFlags() const override { return iFlags; }
    Box GetChunkBoundingBox(uint32_t chunk) const override;
    Vector3 GetChunkNodeTranslation(uint32_t chunk) const override;
    uint8_t GetChunkSamplesPerSide(uint32_t chunk) const override;
    // Vertex (column = x index, row = z index); 0 outside the grid.
    float GetChunkHeight(uint32_t chunk, uint32_t column, uint32_t row) const override;

    // ---- Geometry modifiers (Terrain_GeometryModifiers.cpp) ----
    // An editing record kept and saved for the host; never applied here.
    // Invariant: the affected list and the mask keys hold the same chunks, once each.
    struct GeometryModifier {
        uint8_t iFlags = 0;
        uint8_t iType = 0;
        uint8_t iOperatorType = 0;
        float fAmount = 1.0f;
        float fSoftness = 0.5f;
        float fHeightMin = 1.1754944e-38f;
        float fHeightMax = 3.4028235e38f;
        float fDotMin = 1.1754944e-38f;
        float fDotMax = 3.4028235e38f;
        float aParameters[8] = {0, 0, 0, 0, 0, 0, 0, 0};
        Resource* aResources[2] = {nullptr, nullptr};  // one reference each
        Array<uint32_t, kMemTagTerrain> aAffectedChunks;
        IntegerHashTable<TerrainMaskMap, kMemTagTerrain> oMaskMaps;
    };
    // Appends a modifier with the defaults above; false only when none can be made.
    bool AddGeometryModifier(uint32_t& index);
    // Ignored past the count: releases its resources, drops its lists.
    void RemoveGeometryModifierAt(uint32_t index);
    void RemoveAllGeometryModifiers();
    uint32_t GetGeometryModifierCount() const { return aModifiers.GetCount(); }
    GeometryModifier* GetGeometryModifierAt(uint32_t i) const {
        return i < aModifiers.GetCount() ? aModifiers[i] : nullptr;
    }
    // Host setters: the caller passes an index below the count, a parameter
    // slot below 8 and a resource slot below 2 (asserted).
    void SetGeometryModifierTypeAt(uint32_t i, uint8_t type);
    void SetGeometryModifierOperatorTypeAt(uint32_t i, uint8_t type);
    void SetGeometryModifierAmountAt(uint32_t i, float v);
    void SetGeometryModifierSoftnessAt(uint32_t i, float v);
    void SetGeometryModifierHeightMinAt(uint32_t i, float v);
    void SetGeometryModifierHeightMaxAt(uint32_t i, float v);
    void SetGeometryModifierDotMinAt(uint32_t i, float v);
    void SetGeometryModifierDotMaxAt(uint32_t i, float v);
    void SetGeometryModifierParameterAt(uint32_t i, uint8_t slot, float v);
    // Referenced; the held one is released (nothing when it is the one held).
    void SetGeometryModifierResourceAt(uint32_t i, uint8_t slot, Resource* resource);
    // A chunk already listed changes nothing; otherwise it gets an empty mask.
    void AddGeometryModifierAffectedChunkAt(uint32_t i, uint32_t chunk);
    void RemoveGeometryModifierAffectedChunkAt(uint32_t i, uint32_t chunk);
    void RemoveGeometryModifierAllAffectedChunksAt(uint32_t i);

    // ---- Queries (Terrain_Queries.cpp) ----
    // The chunk whose box holds the point; with ignoreHeight the point's Y is
    // taken inside the boxes.
    bool GetContainingChunk(uint32_t& index, const Vector3& point, bool ignoreHeight) const;
    // The chunk whose object is nearest (the lower index on a tie).
    bool GetNearestChunk(uint32_t& index, const Vector3& point) const;
    // Grid neighbours: N and S along the columns (+X, -X), E and W along the
    // rows (+Z, -Z). False, output untouched, at the grid's edge.
    bool GetChunkNAdjacentChunk(uint32_t chunk, uint32_t& out) const;
    bool GetChunkSAdjacentChunk(uint32_t chunk, uint32_t& out) const;
    bool GetChunkEAdjacentChunk(uint32_t chunk, uint32_t& out) const;
    bool GetChunkWAdjacentChunk(uint32_t chunk, uint32_t& out) const;
    bool GetChunkNEAdjacentChunk(uint32_t chunk, uint32_t& out) const;
    bool GetChunkNWAdjacentChunk(uint32_t chunk, uint32_t& out) const;
    bool GetChunkSEAdjacentChunk(uint32_t chunk, uint32_t& out) const;
    bool GetChunkSWAdjacentChunk(uint32_t chunk, uint32_t& out) const;
    // The nearest hit of the segment on the node meshes of the last level of
    // detail update; the output is the squared distance from the start (as
    // the mesh reports it). A near-vertical ray stops at the first node hit.
    bool SearchNearestActiveNodeIntersection(const Ray3& ray, float* squaredDistance) const;
    // The road curve point nearest to `point`, refined down to `precision`
    // (positive and finite, else false). Hidden layers, curves of fewer than
    // two points and curves whose control polygon has no length are skipped.
    bool FindClosestRoad(const Vector3& point, uint32_t& layer, uint32_t& curve, Vector3& closest, float precision,
                         bool ignoreHeight) const;
    // Appends n (at least 3) points of the circle laid on the ground (the
    // centre's height off the terrain).
    bool SearchActiveNodeProjectedCirclePoints(const Vector3& centre, float radius, uint32_t count,
                                               Array<Vector3, kMemTagDefault>& points) const;
    // Node textures, modifier resources, layer maps and vegetation models'
    // resources; true when something was added.
    bool SearchReferencedResources(Resource::Type type, Array<ResourceRef, kMemTagDefault>& list,
                                   bool onlyModified, bool skipEditingData) const;
    bool SearchReferencedObjectModels(uint32_t type, Array<ObjectModel*, kMemTagDefault>& list) const;

    // ---- Editing (Terrain_Editing.cpp) ----
    // Averages the shared edge vertices (heights and normals) with the four
    // edge neighbours.
    void UnifyChunkBorders(uint32_t chunk);
    void UnifyChunksBorders();
    // Refreshes the chunk box's height range from its map and, when the
    // terrain's bounds moved, the terrain box and the tree's copy.
    void UpdateChunkBoundingBoxAt(uint32_t chunk);
    // The editor's brush quad: X from the centre's second component, Z from
    // its first. `unused` is not read.
    bool ComputeSplatVertices(const Vector2& centre, const Vector2& size, float unused,
                              Array<GFXVertexV1N1T2, kMemTagDefault>& vertices) const;

    // ---- Per-frame update (Terrain_Update.cpp) ----
    // One visible chunk of the last update.
    struct ChunkSortEntry {
        float fSquaredDistance = 0.0f;  // camera to the chunk object
        uint32_t iFlags = 0;            // 2: the box lies wholly inside the frustum
        uint32_t iChunk = 0;
    };
    // The chunk tree's level of detail, then each vegetation layer's visible
    // instances rebuilt from the potentially visible chunks in the camera's
    // view, farthest first (so the nearest are last). Nothing for a null
    // camera; without vegetation layers only the tree is updated. Lists keep
    // their storage from frame to frame.
    void Update(Object* camera);
    // -1 when a is farther, 1 when nearer, 0 when equal.
    static int ChunkSortFunc(const void* a, const void* b);
    const Array<ChunkSortEntry, kMemTagTerrain>& GetVisibleChunks() const { return aVisibleChunks; }

    // ---- Terrain block of the scene file (Terrain_Block.cpp) ----
    static constexpr uint8_t kBlockVersion = 35;
    // Writes the block (stitching the chunk borders first). False, with an
    // error naming the count and nothing worth keeping written, when a count
    // or an affected chunk index does not fit the block's 16 bits.
    bool Save(File& file);
    // Reads a block into this new terrain. Damaged records are mended or
    // dropped with a warning; true.
    bool Load(File& file);
    // False, with an error naming it, when a count or index the block stores
    // in 16 bits does not fit (Save would refuse).
    bool CountsFit16Bits() const;

private:
    bool SaveChunks(File& file);
    bool SaveGeometryModifiers(File& file);
    bool SaveTerrainMaterialLayers(File& file);
    bool SaveTerrainVegetationLayers(File& file);
    bool SaveTerrainRoadLayers(File& file);
    bool SaveChunkTree(File& file);
    bool LoadChunks(File& file, uint8_t version);
    bool LoadGeometryModifiers(File& file, uint8_t version);
    bool LoadTerrainMaterialLayers(File& file, uint8_t version);
    bool LoadTerrainVegetationLayers(File& file, uint8_t version);
    bool LoadTerrainRoadLayers(File& file, uint8_t version);
    bool LoadChunkTree(File& file, uint8_t version);
    // Drops vegetation keys at or past the layer count (one warning).
    void DropUnknownVegetationKeys();

    Array<GeometryModifier*, kMemTagTerrain> aModifiers;  // owned
    Array<ChunkSortEntry, kMemTagTerrain> aVisibleChunks;
    Array<TerrainChunk*, kMemTagTerrain> aChunks;  // owned
    Array<TerrainMaterialLayer*, kMemTagTerrain> aMaterialLayers;      // owned
    Array<TerrainVegetationLayer*, kMemTagTerrain> aVegetationLayers;  // owned
    Array<TerrainRoadLayer*, kMemTagTerrain> aRoadLayers;              // owned
    GFXColor oEmissive{0x000000FFu};
    GFXColor oAmbient{0x404040FFu};
    GFXColor oDiffuse{0x808080FFu};
    GFXColor oSpecular{0x000000FFu};
    Box oBox;
    uint16_t iColumns = 0;
    uint16_t iRows = 0;
    uint8_t iChunkSize = kDefaultChunkSize;
    uint16_t iChunkTextureSize = 1024;
    uint32_t iFlags = 0;
    float fNodeScreenSizeThreshold = 0.5f;
    Scene* pScene = nullptr;
    String sDatasURL;
    TerrainChunkTree oChunkTree;  // outlives the chunks: its leaves hold their own object references
};

}  // namespace EngineCore
}  // namespace Tarvex
