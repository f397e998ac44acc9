// Renderer: the terrain's vegetation pass (grass layers in one grass draw,
// mesh layers one draw per instance and subset, nearest instances up to each
// layer's cap) and the terrain's part of the shadow preparation (the chunk
// tree's active nodes as receivers and casters).
//
// The instance lists are built farthest first by Terrain::Update, so the
// nearest n are the last n: capping never copies or reorders them.
#include <cmath>

#include "EngineCore/HighLevel/Model/ObjectModel.h"
#include "EngineCore/HighLevel/Object/ObjectCameraAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Rendering/Renderer.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneSectorManager.h"
#include "EngineCore/HighLevel/Terrain/Terrain.h"
#include "EngineCore/HighLevel/Terrain/TerrainChunkTree.h"
#include "EngineCore/HighLevel/Terrain/TerrainVegetationLayer.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Graphics/ObjectMesh.h"
#include "EngineCore/LowLevel/Graphics/ObjectMeshInstance.h"

namespace Tarvex {
namespace EngineCore {

namespace {

// Lives as long as the program, so the pointers given to the device do not go stale.
const Matrix44 kVegetationIdentity;
constexpr uint32_t kVegetationNormalMapFlags = GFXMaterial::kFlagNormalTexture | GFXMaterial::kFlagNormalClip;

// An object with a parent has its position computed through the parent chain; one without is read
// directly.
Vector3 GlobalTranslation(const Object* o) {
    const Transform& t = o->GetTransform();
    return t.GetParent() ? t.ComputeGlobalTranslation() : t.GetTranslation(kGlobalSpace);
}

float Length(float x, float y, float z) { return std::sqrt(x * x + y * y + z * z); }

// The mesh instance and mesh a mesh layer draws: its model's template
// object's; false when the model has none.
bool LayerMesh(const TerrainVegetationLayer& layer, GFXMeshInstance*& instance, GFXMesh*& mesh) {
    // Both outputs are written on every path. On false the mesh is null, but the instance may
    // still be set.
    const ObjectModel* model = layer.GetMeshModel();
    const Object* o = model ? model->GetDefaultObject() : nullptr;
    // The type is checked before the shape attributes are asked for.
    ObjectShapeAttributes* shape = o && o->HasType(Object::kTypeShape) ? o->GetShapeAttributes() : nullptr;
    instance = shape ? dynamic_cast<GFXMeshInstance*>(shape->GetMeshInstance()) : nullptr;
    mesh = instance ? instance->GetGFXMesh() : nullptr;
    return mesh != nullptr;
}

}  // namespace

// The anchor's translation row is the base, and the local centre is carried through its 3x3 part.
// With translation (10, 0, 5), w 1, a local centre (0, 1, 0) and a Y axis of length 2, the centre
// is (10, 2, 5); a local radius of 1.5 becomes 3 if the other axes have length 1.
Sphere Renderer::ComputeVegetationInstanceSphere(const Matrix44& m, const Sphere& local) {
    const float w = m.m[3][3];
    // A w near zero drops the translation instead of dividing by it.
    const float k = std::fabs(w) < 1e-6f ? 0.0f : 1.0f / w;
    const Vector3& c = local.vCenter;
    Vector3 centre(m.m[3][0] * k, m.m[3][1] * k, m.m[3][2] * k);
    centre += Vector3(c.x * m.m[0][0] + c.y * m.m[1][0] + c.z * m.m[2][0],
                      c.x * m.m[0][1] + c.y * m.m[1][1] + c.z * m.m[2][1],
                      c.x * m.m[0][2] + c.y * m.m[1][2] + c.z * m.m[2][2]);
    // The longest axis bounds the sphere under any scale the anchors carry
    // (grass width on X and Z, height on Y).
    float axis = 0.0f;
    for (int r = 0; r < 3; ++r) axis = std::fmax(axis, Length(m.m[r][0], m.m[r][1], m.m[r][2]));
    return Sphere(centre, local.fRadius * axis);
}

// Radius over distance, scaled by the camera's screen factor and by 2, kept within 0 to 1; it
// selects the instance's index buffer. Radius 1 at distance 20 with a factor of 1.5 gives 0.05 *
// 1.5 * 2 = 0.15. Without camera attributes, or with the camera on the sphere's centre, the result
// is 0.
float Renderer::ComputeVegetationSizeFactor(const Object* camera, const Sphere& sphere) {
    const ObjectCameraAttributes* attributes = camera ? camera->GetCameraAttributes() : nullptr;
    if (!attributes) return 0.0f;
    const Vector3 d = sphere.vCenter - GlobalTranslation(camera);
    const float distance = Length(d.x, d.y, d.z);
    const float s = (distance < 1e-6f ? 0.0f : sphere.fRadius / distance) * attributes->fScreenSizeFactor * 2.0f;
    if (!(s > 0.0f)) return 0.0f;  // also NaN
    return s < 1.0f ? s : 1.0f;
}

// The identity matrix, colour writes and fog switches are set before the terrain is looked up, so
// they are in place even when there is no vegetation. True is returned on every path.
bool Renderer::DrawTerrainVegetation(Object* camera, bool) {
    if (!pDevice) return true;
    GFXDeviceInputDatas& inputs = pDevice->GetInputs();
    pDevice->SetModelMatrix(&kVegetationIdentity, &kVegetationIdentity);
    pDevice->SetColorBufferAcces(true);
    inputs.fogEnabled = !bHeightFog;
    inputs.heightFog = bHeightFog;
    Terrain* terrain = pScene ? pScene->GetTerrain() : nullptr;
    if (!terrain || terrain->GetVegetationLayerCount() == 0) return true;
    // Replaces the ambient colour an earlier step may have left, such as the ground's editor
    // value. The scene cannot be null here, because the terrain came from it.
    inputs.ambientColor = GFXColor(pScene->GetEnvironment().iAmbientColor);
    const bool interleaved = pDevice->UsesRuntimeInterleavedVBs();
    bool drewMeshes = false;

    for (uint32_t l = 0; l < terrain->GetVegetationLayerCount(); ++l) {
        TerrainVegetationLayer& layer = *terrain->GetVegetationLayerAt(l);
        if (layer.IsHidden()) continue;
        // Layers are opt-in for reflection and refraction passes: without the matching flag a
        // layer is left out there, while an ordinary pass ignores both flags.
        if (bReflectionPass && !(layer.iFlags & TerrainVegetationLayer::kFlagInReflections)) continue;
        if (bRefractionPass && !(layer.iFlags & TerrainVegetationLayer::kFlagInRefractions)) continue;
        const uint32_t count = layer.aVisibleInstances.GetCount();
        // With 500 visible instances and a cap of 200, n is 200 and the run starts at index 300,
        // covering 300 to 499. With 50 instances n is 50 and the run starts at 0. An empty list or
        // a cap of 0 skips the layer.
        const uint32_t n = count < layer.iMaxVisibleInstances ? count : layer.iMaxVisibleInstances;
        if (n == 0) continue;
        const GFXEntityAnchor* nearest = layer.aVisibleInstances.GetItems() + (count - n);

        if (layer.iType == TerrainVegetationLayer::kTypeGrass) {
            pDevice->SetDepthBufferAcces(true, true);
            // A mesh layer drawn earlier leaves its last instance's matrix on the device, so the
            // identity is set again for each grass layer.
            pDevice->SetModelMatrix(&kVegetationIdentity, &kVegetationIdentity);
            Resource* r = layer.GetGrassTexture();
            // The type check guards the static_cast: a resource of another kind becomes a null
            // texture.
            GFXTexture* texture =
                r && r->GetType() == Resource::kTypeTexture ? static_cast<GFXTexture*>(r) : nullptr;
            // The end call pairs only with a begin that succeeded; if begin fails, the layer is
            // not drawn. The anchors are passed as stored, farthest first.
            if (pDevice->DrawGrassBegin()) {
                pDevice->DrawGrass(nearest, n, texture, layer.fAlphaRef, layer.fWindAmplitude, layer.fWindSpeed);
                pDevice->DrawGrassEnd();
            }
            continue;
        }
        if (layer.iType != TerrainVegetationLayer::kTypeMesh) continue;
        GFXMeshInstance* instance = nullptr;
        GFXMesh* mesh = nullptr;
        if (!LayerMesh(layer, instance, mesh)) continue;
        pDevice->SetDepthBufferAcces(true, true);
        // Set as soon as a layer has a mesh, even if all its subsets are skipped below, so the
        // cleanup after the loop runs.
        drewMeshes = true;
        const Sphere& local = mesh->GetBoundingSphere();
        // Subsets are the outer loop so that material, vertex buffer and skinning are set once per
        // subset; matrix, lights, projectors and index buffer change per instance.
        for (uint32_t j = 0; j < mesh->GetSubsetCount(); ++j) {
            GFXMeshSubset* subset = mesh->GetSubsetAt(j);
            GFXMaterial* material = instance->GetGFXMaterialAt(j);
            if (!material) material = pDefaultMaterial;
            if (!subset || !material) continue;
            // With runtime interleaving the vertices come from the template instance, otherwise
            // from the subset. A subset without a buffer is skipped.
            GFXVertexBuffer* vb = interleaved ? instance->GetRuntimeInterleavedVB(j) : subset->GetVB();
            if (!vb) continue;
            // The joints are the template instance's, so every instance drawn from this subset has
            // the same pose.
            SetupSkinning(mesh, instance, subset);
            const uint32_t flags = material->GetFlags();
            if ((flags & kVegetationNormalMapFlags) && !(subset->GetFlags() & GFXMeshSubset::kFlagTangentSpace))
                subset->BuildTangentSpace();
            pDevice->SetMaterial(material);
            pDevice->SetVertexSource(vb);
            pDevice->SetPrimitiveType(subset->GetPrimitiveType());
            pDevice->SetColorSource(nullptr);
            pDevice->SetTangentSource(nullptr);
            pDevice->SetLightMapSource(nullptr);
            pDevice->SetLightMap(nullptr);
            const bool lit = (flags & GFXMaterial::kFlagDynLightingReceiver) != 0;
            // Nearest first: the last n instances, from the end.
            for (uint32_t k = n; k-- > 0;) {
                // For n = 3, k is 2, 1, 0: the test comes before the decrement, so index 0 is
                // drawn and the unsigned counter ends the loop there.
                const GFXEntityAnchor& a = nearest[k];
                const Sphere sphere = ComputeVegetationInstanceSphere(a.oTransform, local);
                const float s = ComputeVegetationSizeFactor(camera, sphere);
                // Lights and projectors are looked up by box, so the sphere is wrapped in a cube
                // with sides of twice its radius.
                const Vector3 extent(sphere.fRadius, sphere.fRadius, sphere.fRadius);
                const Box box(sphere.vCenter - extent, sphere.vCenter + extent);
                pDevice->SetModelMatrix(&a.oTransform, nullptr);
                // Emptied even for unlit materials, or they would keep the lights of whatever was
                // drawn before.
                pDevice->EmptyLightLists();
                if (lit) SetupLighting(box);
                inputs.projectors.RemoveAll(false);
                SetupProjectors(box);
                pDevice->SetIndexSource(GetLODIndexBuffer(subset, s));
                // The low byte of the anchor's colour, scaled to 0 to 1: 0x80 gives 128 / 255,
                // about 0.5. The ground passes a fixed 1 here.
                pDevice->Draw(false, false, GFXDevice::kDrawPassFull, float(a.oColor.GetValue() & 0xFFu) / 255.0f,
                              0.0f, 1.0f);
            }
        }
    }
    if (drewMeshes) {
        // The joint matrices are borrowed from the template instance.
        inputs.skinningMatrices.RemoveAll(false);
        // These belong to the layers' models, so they are unbound before later steps draw.
        pDevice->SetVertexSource(nullptr);
        pDevice->SetIndexSource(nullptr);
        pDevice->SetMaterial(nullptr);
    }
    return true;
}

// Appends to the shadow manager's lists without emptying them. Nothing is added without a shadow
// manager, a scene or a terrain, when the terrain neither receives nor casts, or when no node is
// active.
void Renderer::PrepareTerrainShadows(Object* camera) {
    Terrain* terrain = pShadowManager && pScene ? pScene->GetTerrain() : nullptr;
    if (!terrain) return;
    const bool receivers = (terrain->GetFlags() & Terrain::kFlagShadowReceivers) != 0;
    const bool casters = (terrain->GetFlags() & Terrain::kFlagShadowCasters) != 0;
    const TerrainChunkTree& tree = terrain->GetChunkTree();
    if ((!receivers && !casters) || tree.GetActiveNodeCount() == 0) return;
    const SceneSectorManager* sectors = pScene->GetSectorManager();
    // Without a sector manager or camera the sector is kNoSector, and the receiver test below then
    // relies on the frustum alone.
    const uint32_t cameraSector =
        sectors && camera ? sectors->FindSector(GlobalTranslation(camera)) : uint32_t(Object::kNoSector);
    RendererShadowManager::ObjectList& receiverList = pShadowManager->GetReceivers();
    RendererShadowManager::ObjectList& casterList = pShadowManager->GetCasters();
    for (uint32_t i = 0; i < tree.GetActiveNodeCount(); ++i) {
        const uint32_t node = tree.GetActiveNodeAt(i).iNode;
        Object* o = node < tree.GetNodeCount() ? tree.GetNodeAt(node).pObject : nullptr;
        const ObjectShapeAttributes* shape = o ? o->GetShapeAttributes() : nullptr;
        const ObjectMeshInstance* instance = shape ? shape->GetMeshInstance() : nullptr;
        // Having a mesh is enough here; no cast to the graphics types is needed, since nothing is
        // drawn.
        if (!instance || !instance->GetMesh()) continue;
        if (receivers) {
            const uint32_t sector = o->GetSectorIndex();
            // As in the ground step, an unknown sector counts as visible.
            const bool seen = cameraSector == Object::kNoSector || sector == Object::kNoSector || !sectors ||
                              sectors->IsSectorVisibleFrom(sector, cameraSector);
            if (seen && IsInFrustum(o)) receiverList.Add(o);
        }
        // Casters skip the sector and frustum tests, because a node outside the view can still
        // throw a shadow into it. A node may enter both lists.
        if (casters) casterList.Add(o);
    }
}

}  // namespace EngineCore
}  // namespace Tarvex
