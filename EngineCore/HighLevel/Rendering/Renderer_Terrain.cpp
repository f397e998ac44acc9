// Renderer: the terrain's ground and road steps of a camera pass. The ground
// is drawn from the active nodes the chunk tree chose for the frame's camera,
// each node mesh with the renderer's terrain material dressed in the node's
// baked albedo, normal and light maps.
#include <cmath>

#include "EngineCore/HighLevel/Object/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Rendering/Renderer.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneSectorManager.h"
#include "EngineCore/HighLevel/Terrain/Terrain.h"
#include "EngineCore/HighLevel/Terrain/TerrainChunkTree.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"

namespace Tarvex {
namespace EngineCore {

namespace {

// The editor's head light and ambient for display modes 1 and 2.
constexpr uint32_t kHeadLightColor = 0x808080FFu;
constexpr uint32_t kEditorAmbient = 0x404044FFu;

// Null at any step gives null: no shape attributes, no mesh instance, an instance of another kind
// (dynamic_cast also accepts a null pointer), or no mesh. The draw loop skips such nodes.
GFXMesh* NodeMeshOf(const Object* object) {
    ObjectShapeAttributes* shape = object->GetShapeAttributes();
    GFXMeshInstance* instance = shape ? dynamic_cast<GFXMeshInstance*>(shape->GetMeshInstance()) : nullptr;
    return instance ? instance->GetGFXMesh() : nullptr;
}

// A zero-length vector comes back unchanged, which avoids a division by zero. (0, 3, 4) has length
// 5 and gives (0, 0.6, 0.8).
Vector3 TerrainNormalized(const Vector3& v) {
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return length > 0.0f ? Vector3(v.x / length, v.y / length, v.z / length) : v;
}

// Sets just the kind and the base value; other fields keep what the Wave constructor gave them.
Wave Constant(float value) {
    Wave w;
    w.iType = Wave::kConstant;
    w.fBase = value;
    return w;
}

}  // namespace

bool Renderer::DrawTerrainBase(Object* camera, bool mainPass) { return DrawTerrainBase_BakedLayers(camera, mainPass); }

// Device and material state common to the pass is set first, then each active node replaces its
// own part: matrix, fog, lights, maps. True is returned on every path, so a missing terrain,
// material or camera means nothing to draw rather than an error.
bool Renderer::DrawTerrainBase_BakedLayers(Object* camera, bool mainPass) {
    Terrain* terrain = pScene ? pScene->GetTerrain() : nullptr;
    GFXMaterial* material = pTerrainMaterial;
    if (!terrain || !pDevice || !material || !camera) return true;
    GFXDeviceInputDatas& inputs = pDevice->GetInputs();
    pDevice->SetColorBufferAcces(true);
    pDevice->SetDepthBufferAcces(true, true);
    inputs.skinningMatrices.RemoveAll(false);

    const bool editor = iDisplayMode == kDisplayModeEditorFlat || iDisplayMode == kDisplayModeEditorSolid;
    // One head light serves all nodes here, so it is pooled once before the loop, and the loop
    // leaves lights, projectors and maps alone in these modes.
    if (editor) {
        pDevice->EmptyLightLists();
        inputs.projectors.RemoveAll(false);
        const Transform& t = camera->GetTransform();
        const Vector3 x = t.GetXAxis(kGlobalSpace), y = t.GetYAxis(kGlobalSpace);
        // The light leans off the view axis by half of the camera's x and y axes, then is
        // normalized. With unit axes the sum is (-0.5, -0.5, -1), about (-0.41, -0.41, -0.82)
        // after normalizing.
        const Vector3 z = TerrainNormalized(t.GetZAxis(kGlobalSpace));
        iLightCount = 0;
        PoolLight(GFXLight::kDirectional, GFXColor(kHeadLightColor),
                  TerrainNormalized(Vector3(-z.x - 0.5f * x.x - 0.5f * y.x, -z.y - 0.5f * x.y - 0.5f * y.y,
                                     -z.z - 0.5f * x.z - 0.5f * y.z)),
                  0.0f);
        inputs.ambientColor = GFXColor(kEditorAmbient);
        material->SetUsePerPixelDynLighting(false);
        material->SetPreLightingReceiver(false);
        material->oEmissive = material->oAmbient = material->oSpecular = GFXColor(0x000000FFu);
        material->oDiffuse = GFXColor(0x444444FFu);
        material->SetTextureEffectType(0);
    } else {
        // The terrain material is shared between passes and the editor branch overwrites its
        // colours and lighting switches, so they are all set again here instead of being assumed.
        material->SetUsePerPixelDynLighting(true);
        material->SetPreLightingReceiver(true);
        material->SetPreLightingType(GFXMaterial::kPreLightingType2);
        material->SetNormalMapUseBaseMapUVs(true);
        material->oEmissive = terrain->GetMaterialEmissive();
        material->oAmbient = terrain->GetMaterialAmbient();
        material->oDiffuse = terrain->GetMaterialDiffuse();
        material->oSpecular = terrain->GetMaterialSpecular();
        material->iSpecularPower = 127;
        material->SetTextureEffectType(1);
        material->SetTextureAddressingMode(1);
        material->SetTextureFilteringMode(1);
    }
    pDevice->SetMaterial(material);

    const SceneSectorManager* sectors = pScene->GetSectorManager();
    const Matrix44& eye = camera->GetTransform().GetGlobalMatrix();
    // The camera position is the translation row of its global matrix. Without a sector manager
    // the sector is kNone, which turns the sector test below off.
    const uint32_t cameraSector =
        sectors ? sectors->FindSector(Vector3(eye.m[3][0], eye.m[3][1], eye.m[3][2])) : SceneSectorManager::kNone;
    const SceneSectorManager::Sector* sector = sectors ? sectors->GetSector(cameraSector) : nullptr;
    const uint32_t flags = terrain->GetFlags();
    const bool lightMapUVs = (flags & Terrain::kFlagLightMapUVs) != 0;
    const bool wireframe = iDisplayMode == kDisplayModeEditorFlat;

    TerrainChunkTree& tree = terrain->GetChunkTree();
    const uint32_t activeCount = tree.GetActiveNodeCount();
    for (uint32_t a = 0; a < activeCount; ++a) {
        const TerrainChunkTree::ActiveNode& active = tree.GetActiveNodeAt(a);
        // The active list refers to nodes by index; an index past the node count, or a node
        // without an object, is skipped.
        if (active.iNode >= tree.GetNodeCount()) continue;
        Object* object = tree.GetNodeAt(active.iNode).pObject;
        if (!object) continue;
        // Sector visibility first: it is cheaper than the frustum.
        const uint32_t objectSector = object->GetSectorIndex();
        // Missing sector data counts as visible: a camera or object outside the sectors, or a
        // sector that is not found, costs an extra draw at worst, never a hole in the ground.
        const bool potentiallyVisible = cameraSector == SceneSectorManager::kNone ||
                                        objectSector == Object::kNoSector || !sector ||
                                        sector->oPVS.IsSectorVisible(objectSector);
        if (!potentiallyVisible || !IsInFrustum(object)) continue;
        // Computed once per node and shared by its subsets, so they all choose their index buffer
        // from the same size.
        const float sizeFactor = ComputeScreenSizeFactor(camera, object);
        GFXMesh* mesh = NodeMeshOf(object);
        if (!mesh) continue;

        if (pOcclusionManager) pOcclusionManager->AddOccluder(object);
        const Matrix44& global = object->GetTransform().GetGlobalMatrix();
        // Both matrices start as identity and take only the translation, so the inverse is just
        // the negated position: a node at (64, 0, 128) gets (-64, 0, -128). This holds only for
        // nodes that are moved, not rotated or scaled; such parts of the global matrix are
        // ignored.
        Matrix44 model, inverse;
        model.m[3][0] = global.m[3][0], model.m[3][1] = global.m[3][1], model.m[3][2] = global.m[3][2];
        inverse.m[3][0] = -global.m[3][0], inverse.m[3][1] = -global.m[3][1], inverse.m[3][2] = -global.m[3][2];
        pDevice->SetModelMatrix(&model, &inverse);

        const Box& box = object->GetBoundingBox();
        if (bHeightFog) {
            // Height fog reaches a node only if its box starts below the fog height. With fog at
            // 10, a box from 12 to 40 draws without fog, and one from 8 to 40 draws with it.
            inputs.fogEnabled = inputs.heightFog = box.vMin.y < fFogHeight;
        } else {
            inputs.fogEnabled = true;
            inputs.heightFog = false;
        }

        if (!editor) {
            // Emptied for every node, even when the terrain takes no dynamic light; otherwise the
            // lights gathered for one node would also light the next.
            pDevice->EmptyLightLists();
            iLightCount = 0;
            if (flags & Terrain::kFlagDynamicLighting) SetupLighting(box);
            inputs.projectors.RemoveAll(false);
            SetupProjectors(box);
            material->SetBaseMap(active.pAlbedoTexture);
            material->SetNormalMap(active.pNormalTexture);
            if (material->CreateBaseMapModifier()) {
                GFXMaterial::TextureMappingModifier& m = *material->GetBaseMapModifier();
                // Only the U scale decides. At 0.25 the node uses part of its texture and needs
                // offset and scale; at 1 the flags are cleared, because the modifier sits on the
                // shared material and may still hold the previous node's values.
                if (std::fabs(active.vUVScale.x - 1.0f) >= 1e-6f) {
                    m.iAnimationFlags = 15;
                    m.oOffsetU = Constant(active.vUVOffset.x);
                    m.oOffsetV = Constant(active.vUVOffset.y);
                    m.oScaleU = Constant(active.vUVScale.x);
                    m.oScaleV = Constant(active.vUVScale.y);
                    if (lightMapUVs && active.pLightTexture)
                        pDevice->SetLightMapMappingModifier(active.vUVOffset, active.vUVScale);
                } else {
                    m.iAnimationFlags = 0;
                }
            }
        }
        // Decided per node, replacing the value set before the loop: per-pixel lighting needs the
        // main pass and a normal map.
        material->SetUsePerPixelDynLighting(mainPass && active.pNormalTexture);
        // The device reads a snapshot of the material: take it with this node's maps.
        pDevice->SetMaterial(material);

        const bool normalMap = material->GetNormalMap() != nullptr;
        for (uint32_t j = 0; j < mesh->GetSubsetCount(); ++j) {
            GFXMeshSubset* subset = mesh->GetSubsetAt(j);
            if (!subset) continue;
            // Tangent data is built the first time a subset is drawn with a normal map. The flag
            // is read again afterwards, so a subset still without it gets a null tangent source.
            if (normalMap && !(subset->GetFlags() & GFXMeshSubset::kFlagTangentSpace)) subset->BuildTangentSpace();
            const bool tangents = (subset->GetFlags() & GFXMeshSubset::kFlagTangentSpace) != 0;
            pDevice->SetPrimitiveType(subset->GetPrimitiveType());
            pDevice->SetVertexSource(subset->GetVB());
            pDevice->SetIndexSource(GetLODIndexBuffer(subset, sizeFactor));
            pDevice->SetColorSource(nullptr);
            pDevice->SetTangentSource(tangents ? subset->GetTangentSpaceVB() : nullptr);
            // The light map coordinates are read from the subset's own vertex buffer. Source and
            // texture are set or cleared together.
            pDevice->SetLightMapSource(active.pLightTexture ? subset->GetVB() : nullptr);
            pDevice->SetLightMap(active.pLightTexture);
            pDevice->Draw(wireframe, false, GFXDevice::kDrawPassFull, 1.0f, 0.0f, 1.0f);
        }
        // Back to offset 0 and scale 1, since the next node may not set the mapping and would
        // otherwise sample its light map with this node's.
        if (lightMapUVs) pDevice->SetLightMapMappingModifier(Vector2(0.0f, 0.0f), Vector2(1.0f, 1.0f));
    }

    // The editor modes set no maps of their own, so a texture left on the shared material would
    // show up in them.
    material->SetBaseMap(nullptr);
    material->SetNormalMap(nullptr);
    // The node buffers and light map stay with the terrain: no later step may draw with them.
    pDevice->SetVertexSource(nullptr);
    pDevice->SetIndexSource(nullptr);
    pDevice->SetTangentSource(nullptr);
    pDevice->SetLightMapSource(nullptr);
    pDevice->SetLightMap(nullptr);
    pDevice->SetMaterial(nullptr);
    return true;
}

// Sets device state only: identity matrices for world-space coordinates, colour writes, and
// exactly one of the two fog switches.
bool Renderer::DrawTerrainRoads(Object*, bool) {
    if (!pDevice) return true;
    const Matrix44 identity;
    pDevice->SetModelMatrix(&identity, &identity);
    pDevice->SetColorBufferAcces(true);
    GFXDeviceInputDatas& inputs = pDevice->GetInputs();
    inputs.fogEnabled = !bHeightFog;
    inputs.heightFog = bHeightFog;
    return true;
}

}  // namespace EngineCore
}  // namespace Tarvex
