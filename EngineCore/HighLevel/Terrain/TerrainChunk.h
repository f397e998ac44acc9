// TerrainChunk: one cell of the terrain grid: its height field, the scene
// object carrying its mesh and collision shape (one reference, released with
// the chunk), its bounding box, the names of its baked textures, modified
// flags for an editing host, and per layer the vegetation anchors planted on
// it (kept farthest first for the last camera) and material-layer markers.
//
// The chunk record (Save/Load) is part of the scene file's terrain block; Load
// is bounded by the bytes the stream has and refuses counts that cannot fit.
// The chunk's mesh lives in its object's shape (SetMesh): the chunk itself
// holds no reference to the mesh or its material.
// Main thread only.
#pragma once

#include <cstdint>

#include "EngineCore/HighLevel/Terrain/TerrainGeometryMap.h"
#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/GFXColor.h"
#include "EngineCore/LowLevel/Core/IntegerHashTable.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/Vector3.h"

namespace Tarvex {
namespace EngineCore {

class File;
class GFXMesh;
class Object;

class TerrainChunk {
public:
    enum Flag : uint32_t {
        kFlagGeometryModified = 0x02,
        kFlagAlbedoMapModified = 0x04,
        kFlagNormalMapModified = 0x08,
        kFlagLightMapModified = 0x10,
        kFlagsModified = 0x1E,
    };
    // Record sizes, for the bounds of Load.
    static constexpr uint32_t kEntryHeaderBytes = 8;  // key, anchor count
    static constexpr uint32_t kAnchorBytes = 25;      // position, axes, colour
    static constexpr uint8_t kFirstVersionWithLightName = 18;
    static constexpr uint8_t kFirstVersionWithoutScaleByte = 30;

    // One vegetation instance.
    struct EntityAnchor {
        Vector3 vPosition;   // relative to the chunk origin
        int8_t aAxes[9] = {127, 0, 0, 0, 127, 0, 0, 0, 127};  // X, Y, Z axes × 127
        GFXColor oColor;     // alpha: the scale as a fraction (0..255)
        float fSortDistance = 0.0f;
    };
    struct VegetationInfos {
        Vector3 vLastSortPosition;
        Array<EntityAnchor, kMemTagTerrain> aAnchors;
    };
    struct MaterialInfos {};

    TerrainChunk() = default;
    ~TerrainChunk();
    TerrainChunk(const TerrainChunk&) = delete;
    TerrainChunk& operator=(const TerrainChunk&) = delete;

    // Takes over one reference of the object (the previous one is released).
    void SetObject(Object* object);
    Object* GetObject() const { return pObject; }
    // Shows `mesh` (or nothing) on the chunk object through a new mesh
    // instance whose material 0 casts and receives dynamic shadows, then brings
    // the object up to date. False, with a warning, when the object has no
    // shape or no instance or material can be made.
    bool SetMesh(GFXMesh* mesh);

    void SetAlbedoTextureName(const String& name) { sAlbedoTextureName = name; }
    void SetNormalTextureName(const String& name) { sNormalTextureName = name; }
    void SetLightTextureName(const String& name) { sLightTextureName = name; }
    void SetGeometryModified(bool on) { SetFlag(kFlagGeometryModified, on); }
    void SetAlbedoMapModified(bool on) { SetFlag(kFlagAlbedoMapModified, on); }
    void SetNormalMapModified(bool on) { SetFlag(kFlagNormalMapModified, on); }
    void SetLightMapModified(bool on) { SetFlag(kFlagLightMapModified, on); }

    // Re-sorts the anchors of the `entry`-th vegetation entry (by ascending
    // key) farthest first when the camera has moved enough; true when it did.
    bool UpdateVegetationLayer(const Vector3& camera, uint32_t entry);
    // -1 when the first anchor is farther, 1 when nearer, 0 otherwise.
    static int VegetationAnchorSortFunc(const void* a, const void* b);

    bool Save(File& file);
    // Reads a chunk record of a terrain block of that version. False, with a
    // warning and nothing allocated for it, when an entry or anchor count
    // cannot fit in the bytes left or the record is cut.
    bool Load(File& file, uint8_t version);

    uint32_t iFlags = 0;
    Vector3 vBoxMin;
    Vector3 vBoxMax;
    TerrainGeometryMap oGeometryMap;
    String sAlbedoTextureName;
    String sNormalTextureName;
    String sLightTextureName;
    IntegerHashTable<VegetationInfos, kMemTagTerrain> oVegetationInfos;
    IntegerHashTable<MaterialInfos, kMemTagTerrain> oMaterialInfos;

    // The chunk object's global translation (the origin of its anchors).
    Vector3 ComputeOrigin() const;

private:
    void SetFlag(uint32_t flag, bool on) { iFlags = on ? (iFlags | flag) : (iFlags & ~flag); }

    Object* pObject = nullptr;
};

}  // namespace EngineCore
}  // namespace Tarvex
