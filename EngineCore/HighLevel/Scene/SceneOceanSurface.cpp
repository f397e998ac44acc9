/*
 * Mirrors a simulated ocean into graphics resources: a mesh with a dynamic vertex buffer, a
 * reflector object lying on the water and, on the program path, a normal-map texture. Create needs
 * an ocean that already exists and builds the three from its arrays; Upload then copies the
 * changed data across and is meant to follow each update of the ocean. The reflector and the
 * normal map may be absent, and the mesh instance may be without a mesh, so the methods test for
 * what they need. Destroy gives up whatever is held.
 */
#include "EngineCore/HighLevel/Scene/SceneOceanSurface.h"

#include <cmath>
#include <cstring>
#include <new>

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/HighLevel/Object/ObjectReflectorAttributes.h"
#include "EngineCore/HighLevel/Scene/SceneOcean.h"
#include "EngineCore/LowLevel/Core/Quaternion.h"
#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderMap.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

namespace Tarvex {
namespace EngineCore {

namespace {

using VB = GFXVertexBuffer;

// A temporary resource of `type` from the factory, or made bare without one.
Resource* NewTemporary(Resource::Type type) {
    // When a factory is installed its answer is final, null included; the bare creation below is
    // not tried after it. The caller gets a reference to release and must cast to the class that
    // belongs to `type`.
    if (ResourceFactory* factory = Resource::GetFactory()) return factory->CreateTemporaryResource(type);
    switch (type) {
        case Resource::kTypeMesh: {
            GFXMesh* mesh = nullptr;
            return GFXMesh::Create(&mesh) ? mesh : nullptr;
        }
        case Resource::kTypeTexture: {
            GFXTexture* texture = nullptr;
            return GFXTexture::CreateEmpty(&texture) ? texture : nullptr;
        }
        case Resource::kTypeRenderMap: {
            GFXRenderMap* map = nullptr;
            return GFXRenderMap::Create(&map) ? map : nullptr;
        }
        default:
            return nullptr;
    }
}

// Vertex colours are stored as bytes in red, green, blue, alpha order.
inline void PutColor(uint8_t* at, uint32_t rgba) {
    // Shifting gives the same byte order on any processor: 0x405060FF is stored as 40 50 60 FF.
    // Copying the integer whole would reverse it on a little-endian machine.
    at[0] = uint8_t(rgba >> 24);
    at[1] = uint8_t(rgba >> 16);
    at[2] = uint8_t(rgba >> 8);
    at[3] = uint8_t(rgba);
}

}  // namespace

bool SceneOceanSurface::Create(const SceneOcean& ocean) {
    // Comes first, so a call with an ocean that does not exist still removes the old surface.
    Destroy();
    if (!ocean.Exists()) return false;
    pMeshInstance = new GFXMeshInstance();
    if (!pMeshInstance) return false;
    // CreateMesh reports two kinds of failure with the same false. The fatal kind has called
    // Destroy, which nulls pMeshInstance, and the test inside tells them apart by that.
    if (!CreateMesh(ocean)) {
        // Without a subset there is no ocean; a missing buffer only leaves
        // the instance without a mesh (nothing to update or draw).
        if (!pMeshInstance) return false;
    }
    CreateReflector(ocean);
    if (ocean.IsProgramPath()) CreateNormalMap(ocean);
    return true;
}

bool SceneOceanSurface::CreateMesh(const SceneOcean& ocean) {
    GFXMesh* mesh = static_cast<GFXMesh*>(NewTemporary(Resource::kTypeMesh));
    if (!mesh) {
        Destroy();
        return false;
    }
    GFXMeshSubset* subset = mesh->CreateSubset();
    if (!subset) {
        mesh->Release();
        Destroy();
        return false;
    }
    const uint32_t vertices = ocean.GetVertexCount();
    const uint32_t indexCount = ocean.GetIndices().GetCount();
    const bool program = ocean.IsProgramPath();
    GFXVertexBuffer* vb = nullptr;
    GFXIndexBuffer* ib = nullptr;
    // The second creation is skipped if the first fails, leaving ib null for the releases at the
    // end. A grid of 256 has 65536 vertices and a highest index of 65535, which still fits two
    // bytes; 512 needs four.
    bool ok = VB::Create(program ? VB::kFormatPNT0 : VB::kFormatPCT0, VB::kUsageDynamic, vertices, &vb) &&
              GFXIndexBuffer::Create(ocean.UsesWideIndices() ? 4 : 2, 0, indexCount, &ib);
    // A failed lock clears ok, which also skips the index copy and the attachment below.
    if (ok && (ok = vb->Lock(VB::kLockWrite, 0, 0, VB::kLockOptionNone))) {
        const uint8_t format = vb->GetVertexFormat();
        const uint32_t stride = vb->GetStride();
        // Offsets and stride are asked of the buffer, since the third component is a 12-byte
        // normal on one path and a 4-byte colour on the other.
        const int8_t pos = VB::GetFormatOffset(format, VB::kPosition);
        const int8_t uv = VB::GetFormatOffset(format, VB::kTexCoord0);
        const int8_t extra = VB::GetFormatOffset(format, program ? VB::kNormal : VB::kColor);
        uint8_t* at = vb->GetLockedData();
        for (uint32_t v = 0; v < vertices; ++v, at += stride) {
            std::memcpy(at + pos, &ocean.GetVertexPosition(v), 12);
            std::memcpy(at + uv, &ocean.GetVertexTexCoord(v), 8);
            if (program)
                std::memcpy(at + extra, &ocean.GetVertexNormal(v), 12);
            else
                PutColor(at + extra, ocean.GetVertexColor(v));
        }
        vb->Unlock();
    }
    if (ok && (ok = ib->Lock(GFXIndexBuffer::kLockWrite, 0, 0, 0))) {
        const uint32_t* indices = ocean.GetIndices().GetItems();
        uint8_t* at = ib->GetLockedData();
        if (ib->GetIndexSize() == 4) {
            std::memcpy(at, indices, size_t(indexCount) * 4);
        } else {
            for (uint32_t i = 0; i < indexCount; ++i) {
                // Narrowing loses nothing here, because two-byte indices are chosen for grids of
                // at most 65536 vertices.
                const uint16_t index = uint16_t(indices[i]);
                std::memcpy(at + size_t(i) * 2, &index, 2);
            }
        }
        ib->Unlock();
    }
    // Buffers are attached after both are filled, so a half-written mesh does not reach the
    // instance.
    if (ok) {
        subset->SetPrimitiveType(GFXMeshSubset::kTriangleList);
        subset->SetVB(vb);
        subset->SetIB(ib);
        pMeshInstance->SetMesh(mesh);
        mesh->ComputeBoundingVolumes();
    }
    // Drops this function's own references on success and failure alike; after success the buffers
    // stay reachable through the mesh instance, as GetVertexBuffer does it.
    if (vb) vb->Release();
    if (ib) ib->Release();
    mesh->Release();
    return ok;
}

void SceneOceanSurface::CreateReflector(const SceneOcean& ocean) {
    ObjectFactory* factory = ObjectFactory::GetKernelFactory();
    pReflector = factory ? factory->CreateObject(Object::kTypeReflector, 0) : nullptr;
    if (!pReflector) return;
    Transform& t = pReflector->GetTransform();
    Quaternion facingUp;
    // A quarter turn about the X axis lays the reflector flat. Its large scale spreads it over the
    // sea, and Upload later moves it to the grid's origin.
    facingUp.SetAngles(-3.14159265f / 2.0f, 0.0f, 0.0f);
    t.SetRotation(facingUp, kParentSpace);
    t.SetTranslation(Vector3(0.0f, 0.0f, 0.0f), kParentSpace);
    t.SetScale(Vector3(100000.0f, 100000.0f, 100000.0f));
    t.SetDirty();
    // Has to follow the creation of pReflector, which it looks up itself.
    SetUnderwaterFog(ocean.iUnderwaterFogColor, ocean.fUnderwaterFogDensity);
    ObjectReflectorAttributes* reflector = pReflector->GetReflectorAttributes();
    if (!reflector) return;
    // The program path gets a reflection and a refraction map, the fixed path the reflection
    // alone. If one map cannot be made the loop still tries the other.
    const int maps = ocean.IsProgramPath() ? 2 : 1;
    for (int m = 0; m < maps; ++m) {
        GFXRenderMap* map = static_cast<GFXRenderMap*>(NewTemporary(Resource::kTypeRenderMap));
        if (!map) continue;
        map->SetDesiredWidth(kRenderMapSize);
        map->SetDesiredHeight(kRenderMapSize);
        if (m == 0)
            reflector->SetReflectionRenderMap(map);
        else
            reflector->SetRefractionRenderMap(map);
        map->Release();
    }
}

void SceneOceanSurface::CreateNormalMap(const SceneOcean& ocean) {
    GFXTexture* texture = static_cast<GFXTexture*>(NewTemporary(Resource::kTypeTexture));
    if (!texture) return;
    // The simulation writes four bytes per texel; a device colour format of
    // another size gets no normal map.
    if (!ocean.GetNormalMapTexels() ||
        !texture->CreateColor32(ocean.iGridSize, ocean.iGridSize, GFXTexture::kUsageDynamic, 0, nullptr, 0, false) ||
        texture->GetTexelSize() != 4) {
        texture->Release();
        return;
    }
    // Takes over the reference from NewTemporary; Destroy releases it.
    pNormalMap = texture;
}

void SceneOceanSurface::Destroy() {
    // The instance is owned outright and deleted, while the other two are counted and released.
    // Nulling each pointer lets Create and CreateMesh call this at any stage.
    delete pMeshInstance;
    pMeshInstance = nullptr;
    if (pReflector) pReflector->Release();
    pReflector = nullptr;
    if (pNormalMap) pNormalMap->Release();
    pNormalMap = nullptr;
}

GFXVertexBuffer* SceneOceanSurface::GetVertexBuffer() const {
    // The pointer handed out is borrowed, with no reference added. It is null when CreateMesh left
    // the instance without a mesh.
    const GFXMesh* mesh = pMeshInstance ? pMeshInstance->GetGFXMesh() : nullptr;
    if (!mesh || mesh->GetSubsetCount() == 0) return nullptr;
    return mesh->GetSubsetAt(0)->GetVB();
}

void SceneOceanSurface::SetUnderwaterFog(uint32_t color, float density) {
    ObjectReflectorAttributes* reflector = pReflector ? pReflector->GetReflectorAttributes() : nullptr;
    if (!reflector) return;
    // One colour serves as both background and fog. The ocean's own settings are not touched, so a
    // change meant to be saved must be made there as well.
    reflector->oRefractionBackgroundColor = GFXColor(color);
    reflector->oRefractionFogColor = GFXColor(color);
    reflector->fRefractionFogDensity = density;
}

void SceneOceanSurface::Upload(const SceneOcean& ocean) {
    // Done before the buffer checks, so the reflector follows the ocean even when there is no
    // mesh.
    if (pReflector) pReflector->GetTransform().SetTranslation(ocean.vOrigin, kParentSpace);
    GFXVertexBuffer* vb = GetVertexBuffer();
    const uint32_t vertices = ocean.GetVertexCount();
    // Guards against an ocean created again at another size since this surface was built; the loop
    // below trusts the ocean's vertex count.
    if (!vb || vb->GetVertexCount() != vertices) return;
    const bool program = ocean.IsProgramPath();
    const uint8_t format = vb->GetVertexFormat();
    // The same guard for a changed path. Writing 12-byte normals where the format holds 4-byte
    // colours would run into the neighbouring data.
    if (program != (VB::GetFormatOffset(format, VB::kNormal) != VB::kNoComponent)) return;
    if (!vb->Lock(VB::kLockReadWrite, 0, 0, VB::kLockOptionDiscard)) return;
    const uint32_t stride = vb->GetStride();
    // Four bytes past the start of the position is its y, the one coordinate that the ocean's
    // update rewrites.
    const uint32_t y = uint32_t(VB::GetFormatOffset(format, VB::kPosition)) + 4;
    const uint32_t extra = uint32_t(VB::GetFormatOffset(format, program ? VB::kNormal : VB::kColor));
    uint8_t* at = vb->GetLockedData();
    for (uint32_t v = 0; v < vertices; ++v, at += stride) {
        std::memcpy(at + y, &ocean.GetVertexPosition(v).y, 4);
        if (program)
            std::memcpy(at + extra, &ocean.GetVertexNormal(v), 12);
        else
            PutColor(at + extra, ocean.GetVertexColor(v));
    }
    vb->Unlock();
    // Reached once the vertices are written, so a call that returned early above leaves the
    // texture as it was.
    if (pNormalMap && ocean.GetNormalMapTexels()) pNormalMap->UpdateData(ocean.GetNormalMapTexels(), 0, 0, 0, 0);
}

}  // namespace EngineCore
}  // namespace Tarvex
