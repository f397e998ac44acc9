// Terrain: the optional ground of a scene: a grid of chunks laid out by rows
// (chunk i is in column i mod C, row i div C; columns along +X, rows along +Z),
// the material colours, the bounding box with its column and row counts, the
// chunk size of the node meshes, flags and the base address of node textures.
//
// The terrain owns its chunks; each chunk owns one reference to its scene
// object (shape and collider). Indices held elsewhere refer to positions in
// the chunk array as it stands: removing a chunk renumbers nothing else.
// The terrain holds its level-of-detail quadtree (TerrainChunkTree) by value.
// The layers, modifiers and block reader join with their parts.
// The scene's rigid-body dynamics reads the chunks through DYNTerrainSource,
// its sectors through SceneTerrainSource.
// Main thread only.
#pragma once

#include <cstdint>

#include "EngineCore/HighLevel/Scene/SceneTerrainSource.h"
#include "EngineCore/HighLevel/Terrain/TerrainChunk.h"
#include "EngineCore/HighLevel/Terrain/TerrainChunkTree.h"
#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Box.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Graphics/GFXColor.h"

namespace Tarvex {
namespace EngineCore {

class GFXMesh;
class Scene;

class Terrain : public SceneTerrainSource {
public:
    static constexpr uint32_t kNone = 0xFFFFFFFFu;
    static constexpr uint8_t kDefaultChunkSize = 32;
    // Node meshes index (size + 1)² vertices with 16-bit indices.
    static constexpr uint8_t kMaxChunkSize = 253;
    static constexpr float kBoxTolerance = 0.5f;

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

private:
    Array<TerrainChunk*, kMemTagTerrain> aChunks;  // owned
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
