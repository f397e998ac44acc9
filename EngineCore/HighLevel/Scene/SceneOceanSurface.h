// SceneOceanSurface: the graphics side of a scene's ocean: the surface mesh
// (one subset: a dynamic vertex buffer of the N x N grid and a static index
// buffer of its triangles) in a mesh instance, the reflector object whose
// reflection and refraction render maps the reflection passes fill, and, on
// the program path, the N x N normal-map texture.
//
// Promises:
//  - Create copies the simulation's grid once; Upload copies what an update
//    changed (heights, interior normals or colours, normal-map texels) and
//    allocates nothing.
//  - A part that cannot be made degrades the surface as the simulation
//    expects: no mesh instance means no ocean (Create false); a buffer that
//    cannot be made leaves the instance without a mesh (nothing drawn); no
//    object factory means no reflector; a refused texture means no normal map.
//  - Every counted object is released by Destroy and the destructor.
// Owned by the scene beside its SceneOcean. Main thread only.
#pragma once

#include <cstdint>

#include "EngineCore/LowLevel/Core/Vector3.h"

namespace Tarvex {
namespace EngineCore {

class GFXMeshInstance;
class GFXTexture;
class GFXVertexBuffer;
class Object;
class SceneOcean;

class SceneOceanSurface {
public:
    // The reflector's render maps are asked for this size.
    static constexpr uint16_t kRenderMapSize = 512;

    SceneOceanSurface() = default;
    ~SceneOceanSurface() { Destroy(); }
    SceneOceanSurface(const SceneOceanSurface&) = delete;
    SceneOceanSurface& operator=(const SceneOceanSurface&) = delete;

    // Builds everything from an ocean that exists; false, with nothing made,
    // when the mesh instance cannot be made.
    bool Create(const SceneOcean& ocean);
    void Destroy();
    bool Exists() const { return pMeshInstance != nullptr; }

    // Copies the ocean's current heights, normals or colours and normal-map
    // texels to the device, and moves the reflector to the ocean's origin.
    void Upload(const SceneOcean& ocean);
    // The refraction pass's clear and fog colour and its fog density.
    void SetUnderwaterFog(uint32_t color, float density);

    GFXMeshInstance* GetMeshInstance() const { return pMeshInstance; }
    // The first subset's vertex buffer; null without a mesh.
    GFXVertexBuffer* GetVertexBuffer() const;
    Object* GetReflector() const { return pReflector; }
    GFXTexture* GetNormalMap() const { return pNormalMap; }

private:
    bool CreateMesh(const SceneOcean& ocean);
    void CreateReflector(const SceneOcean& ocean);
    void CreateNormalMap(const SceneOcean& ocean);

    GFXMeshInstance* pMeshInstance = nullptr;
    Object* pReflector = nullptr;
    GFXTexture* pNormalMap = nullptr;
};

}  // namespace EngineCore
}  // namespace Tarvex
