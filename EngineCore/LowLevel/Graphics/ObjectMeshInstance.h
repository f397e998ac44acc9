// ObjectMeshInstance: a mesh placed on a shape object, with the object's own
// materials, overrides and per-subset buffers, as the shape block drives it.
//
// The graphics resources' mesh instance class implements it (beside which
// it lives, below the block that drives it) and registers a
// creator with SetCreator; until one is registered no instance can be made and
// the shape block skips mesh instance records (with a warning). Instances live
// in the counted heap and are destroyed through the virtual destructor.
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderable.h"

namespace Tarvex {
namespace EngineCore {

class File;
class GFXVertexBuffer;
class ObjectMesh;
class ObjectSkinningData;
class Resource;

class ObjectMeshInstance : public GFXRenderable {
public:
    enum InstanceFlag : uint8_t { kFlagHasSkinningData = 0x20 };
    // Makes a new empty instance, or answers null when memory runs out.
    using Creator = ObjectMeshInstance* (*)();

    // Null empties the slot.
    static void SetCreator(Creator creator);
    static Creator GetCreator();
    // A new empty instance; null without a creator or memory.
    static ObjectMeshInstance* Create();

    // The bound mesh, or null.
    virtual ObjectMesh* GetMesh() const = 0;
    // Bit 0x20: the instance holds skinning data.
    virtual uint8_t GetInstanceFlags() const = 0;
    // Present exactly when the bound mesh is skinned.
    virtual ObjectSkinningData* GetSkinningData() const = 0;
    // Per-subset materials (type 3); entries may be null, and the count need
    // not be the mesh's subset count.
    virtual uint32_t GetMaterialCount() const = 0;
    virtual Resource* GetMaterialAt(uint32_t index) const = 0;
    // The one-byte surface identifier of the material at `index`; false when
    // there is no material there (ray casts report and filter by it).
    virtual bool GetMaterialSurfaceID(uint32_t index, uint8_t& surface) const { return false; }

    // Binds the mesh (may be null), keeping one reference, and makes the
    // skinning data match the mesh's skeleton.
    virtual void SetMesh(ObjectMesh* mesh) = 0;
    virtual void ClearColorVBs() = 0;
    virtual void ClearMaterials() = 0;
    // Copies flags, mesh, materials, overrides and buffers; false without a
    // source or when a step fails.
    virtual bool Copy(const ObjectMeshInstance* source) = 0;
    // The instance record inside the shape block's section; Load gates its
    // fields by the object record's version and answers false when the record
    // cannot be read.
    virtual bool Save(File& file) const = 0;
    virtual bool Load(File& file, uint8_t version) = 0;

    // ---- Lightmaps (the scene's lightmap manager) ----
    // Attaches a texture (type 1) or none, keeping one reference; a resource of
    // another type is refused. The default instance has no lightmap support.
    virtual void SetLightMapTexture(Resource* texture) {}
    // The lightmap texture-coordinate buffer of a subset, or null.
    virtual uint32_t GetLightMapVBCount() const { return 0; }
    virtual GFXVertexBuffer* GetLightMapVBAt(uint32_t index) const { return nullptr; }

    static void* operator new(size_t size) noexcept {
        return Memory::OptimizedMalloc(size, kMemTagMeshes, __FILE__, __LINE__);
    }
    static void operator delete(void* block, size_t size) noexcept { Memory::OptimizedFree(block, size); }
    static void* operator new[](size_t) = delete;
    static void operator delete[](void*) = delete;
};

}  // namespace EngineCore
}  // namespace Tarvex
