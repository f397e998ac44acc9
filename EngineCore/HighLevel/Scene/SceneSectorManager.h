// SceneSectorManager: a scene's sectors: a binary tree of axis-aligned boxes
// in one flat array (index 0 the root; children after their parent, the two
// siblings adjacent, first child first), each with its potentially visible
// set. It places objects and points in the deepest sector that holds them
// and tells whether two sectors can overlap or see each other.
//
// Promises:
//  - Load accepts only a well-formed tree (every index below the count,
//    children after their parent and adjacent, parents naming their
//    children, set sizes of exactly ceil(n / 8) bytes for n >= 8) and drops
//    the sectors, with a warning, otherwise; so every walk ends within the
//    tree's depth. Queries treat an index at or past the count as none.
//  - The depth is at most kMaxDepthLimit, so Sectorize reserves at most
//    2^(kMaxDepthLimit + 1) records once and then allocates nothing more.
//  - The terrain is read through SceneTerrainSource (none: no terrain).
// Memory tag "Sectoring". Main thread only.
#pragma once

#include <cstdint>

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Scene/SceneSectorPVS.h"
#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Box.h"
#include "EngineCore/LowLevel/Core/Vector3.h"

namespace Tarvex {
namespace EngineCore {

class File;
class Scene;
class SceneTerrainSource;

class SceneSectorManager {
public:
    static constexpr uint32_t kNone = 0xFFFFFFFFu;
    static constexpr uint32_t kMaxDepthLimit = 16;
    static constexpr uint32_t kFlagConstraintToTerrainHBounds = 0x1;
    enum Axis : uint8_t { kAxisNone = 0, kAxisX = 1, kAxisY = 2, kAxisZ = 3 };

    struct Sector {
        uint32_t iParent = kNone;
        uint32_t iFirstChild = kNone;   // the upper part of a split
        uint32_t iSecondChild = kNone;  // the lower part
        uint8_t iSplitAxis = kAxisNone;
        float fSplitPosition = 0.0f;
        Box oBox;
        SceneSectorPVS oPVS;
    };

    SceneSectorManager() = default;
    SceneSectorManager(const SceneSectorManager&) = delete;
    SceneSectorManager& operator=(const SceneSectorManager&) = delete;

    void SetScene(Scene* scene) { pScene = scene; }
    Scene* GetScene() const { return pScene; }
    // The terrain the sectors follow (not owned); null for none.
    void SetTerrain(SceneTerrainSource* terrain) { pTerrain = terrain; }
    SceneTerrainSource* GetTerrain() const { return pTerrain; }
    void SetMinLeafSize(const Vector3& size) { vMinLeafSize = size; }
    const Vector3& GetMinLeafSize() const { return vMinLeafSize; }
    // Depths above kMaxDepthLimit are taken as it.
    void SetMaxDepth(uint32_t depth) { iMaxDepth = depth < kMaxDepthLimit ? depth : kMaxDepthLimit; }
    uint32_t GetMaxDepth() const { return iMaxDepth; }
    void SetConstraintToTerrainHBounds(bool on) {
        iFlags = on ? (iFlags | kFlagConstraintToTerrainHBounds) : (iFlags & ~kFlagConstraintToTerrainHBounds);
    }
    bool GetConstraintToTerrainHBounds() const { return (iFlags & kFlagConstraintToTerrainHBounds) != 0; }
    uint32_t GetFlags() const { return iFlags; }

    // The scene file's sectors section body; `version` is the file's.
    bool Load(File& file, uint8_t version);
    bool Save(File& file) const;
    // Destroys every set and sector; the settings stay.
    void Clear();

    // Rebuilds the tree from the scene's terrain and shapes and, with
    // `placeObjects`, puts every object in its sector (a caller that places
    // them all afterwards anyway passes false); false without scene.
    bool Sectorize(bool placeObjects = true);
    // Sectorize, then every set; false with fewer than 8 sectors.
    bool RebuildPVS();
    void ClearPVS();

    uint32_t GetSectorCount() const { return aSectors.GetCount(); }
    const Sector* GetSector(uint32_t index) const { return index < aSectors.GetCount() ? &aSectors[index] : nullptr; }
    uint32_t FindSector(const Vector3& point) const;
    // Stores in the object the deepest sector holding `box` (its bounding box
    // when null), none when the box is not within the root. Inline: a load
    // places every object of the scene, and joins call it before any sector exists.
    void UpdateObject(Object* object, const Box* box = nullptr) const {
        if (!object || aSectors.IsEmpty()) return;
        object->SetSectorIndex(FindBestSector(box ? *box : object->GetBoundingBox()));
    }
    // The deepest sector holding the box (1e-6 of slack), or none.
    uint32_t FindBestSector(const Box& box) const;
    bool AreSectorsOverlapping(uint32_t a, uint32_t b) const;
    // Whether an object in `b` may be seen from `a` (the renderer's rule).
    bool IsSectorVisibleFrom(uint32_t object, uint32_t camera) const;
    bool ComputeIfSectorsAreMutuallyVisible(uint32_t a, uint32_t b) const;
    bool FindTerrainHeightMaxInBox(const Box& box, float& height) const;
    uint8_t FindBestSplitAxis(uint32_t sector, bool horizontal, bool vertical) const;
    Box ComputeRootSectorBoundingBox() const;

private:
    void RecursivelySectorize(uint32_t sector, uint32_t depthLeft);
    void RecursivelyUpdatePVS(uint32_t sector);
    // Whether the loaded tree has the shape every walk relies on.
    bool CheckTree() const;

    Scene* pScene = nullptr;
    SceneTerrainSource* pTerrain = nullptr;
    Array<Sector, kMemTagSectoring> aSectors;
    uint32_t iFlags = 0;
    uint32_t iMaxDepth = 10;
    Vector3 vMinLeafSize{16.0f, 16.0f, 16.0f};
};

}  // namespace EngineCore
}  // namespace Tarvex
