// Renderer: the shape pass. Every visible shape subset becomes a render info
// in the opaque or the alpha list; the lists are drawn with lights,
// projectors, level of detail, screen-size fades and geometry batching.
#include <cmath>
#include <cstdlib>

#include "EngineCore/HighLevel/Object/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Rendering/Renderer.h"
#include "EngineCore/HighLevel/Rendering/RendererShapeAccess.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Graphics/GFXTextureClip.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

namespace Tarvex {
namespace EngineCore {

namespace {

// The pixel map kind is missing here because its bit lives in the second flag word; IsTransparent
// tests it separately.
constexpr uint32_t kBaseMapFlags = GFXMaterial::kFlagBaseTexture | GFXMaterial::kFlagBaseClip |
                                   GFXMaterial::kFlagBaseRenderMap | GFXMaterial::kFlagBaseMovie;
constexpr uint32_t kNormalMapFlags = GFXMaterial::kFlagNormalTexture | GFXMaterial::kFlagNormalClip;
// Either bit keeps a subset out of batches in SortShapeObjects.
constexpr uint32_t kReceiverFlags = GFXMaterial::kFlagDynLightingReceiver | GFXMaterial::kFlagPreLightingReceiver;
// Stands in for the override record when an instance has none for a subset, so that DrawShapeItem
// still writes every override input and nothing carries over from the item drawn before.
const GFXMeshInstance::MaterialOverride kNoOverride{};

bool IsAlphaTexture(const GFXTexture* texture) { return texture && GFXTexture::HasAlpha(texture->GetFormat()); }

// The screen sizes the scene's scripts set, or the engine's defaults.
const SceneEnvironment& Environment(const Scene* scene) {
    static const SceneEnvironment defaults;
    return scene ? scene->GetEnvironment() : defaults;
}

// Moves each channel towards `to` by t / 255, in integers (toward zero).
GFXColor Step(GFXColor from, GFXColor to, int t) {
    // With t from 0 to 255 the result stays between a and b, so the cast cannot wrap. Going from
    // 200 to 100 with t = 127 gives -12700 / 255 = -49, hence 151.
    auto channel = [t](int a, int b) { return uint8_t(a + (b - a) * t / 255); };
    return GFXColor(channel(from.GetRed(), to.GetRed()), channel(from.GetGreen(), to.GetGreen()),
                    channel(from.GetBlue(), to.GetBlue()), channel(from.GetAlpha(), to.GetAlpha()));
}

// Whether a subset drawn with this material, instance and fade is transparent.
bool IsTransparent(const GFXMaterial& material, const GFXMeshInstance& instance, uint32_t subset, float fade) {
    // The distance fade counts as well as the opacity: a fully opaque instance at fade 0.5 gives
    // 0.5 and moves to the alpha list while it fades.
    if (float(instance.GetOpacity()) / 255.0f * fade < 1.0f) return true;
    if (material.iOpacity != 255) return true;
    const uint32_t flags = material.GetFlags();
    const bool baseMap = (flags & kBaseMapFlags) || (material.GetFlags2() & GFXMaterial::kFlag2BasePixelMap);
    // Alpha in the texture's format matters only with alpha mode 0; under another mode the texture
    // alone does not make the subset transparent.
    if (baseMap && IsAlphaTexture(material.GetBaseMap()) && material.GetBaseMapAlphaMode() == 0) return true;
    if (flags & (GFXMaterial::kFlagAdditiveBlending | GFXMaterial::kFlagFresnelOpacity)) return true;
    // The override is asked last and can only add transparency: a material found transparent above
    // stays so whatever the override holds.
    const GFXMeshInstance::MaterialOverride* o = instance.GetOverrideAt(subset);
    if (!o) return false;
    // The resource's own type and the recorded map kind must agree before the cast to a texture is
    // valid.
    if (o->pBaseMap && o->pBaseMap->GetType() == Resource::kTypeTexture && o->iBaseMapKind == GFXMeshInstance::kMapTexture &&
        IsAlphaTexture(static_cast<const GFXTexture*>(o->pBaseMap)))
        return true;
    if (o->pBaseMap && o->pBaseMap->GetType() == Resource::kTypeTextureClip &&
        o->iBaseMapKind == GFXMeshInstance::kMapTextureClip) {
        const GFXTextureClip* clip = static_cast<const GFXTextureClip*>(o->pBaseMap);
        // The first texture decides for the whole clip, and an empty clip decides nothing.
        if (clip->GetTextureCount() > 0 && IsAlphaTexture(clip->GetTextureAt(0))) return true;
    }
    // The override's opacity counts only with a factor above zero: opacity 0.4 with factor 0
    // leaves the subset opaque.
    return o->fOpacityFactor > 0.0f && o->fOpacity < 1.0f;
}

// Writes each input without skipping unset ones, so values from the previous draw are replaced.
// The specular and normal map overrides are not handled here, because they depend on screen size;
// DrawShapeItem sets them itself.
void SetOverrideState(GFXDevice& device, const GFXMeshInstance::MaterialOverride& o) {
    GFXDeviceInputDatas& inputs = device.GetInputs();
    inputs.emissiveOverride = o.oEmissive;
    inputs.ambientOverride = o.oAmbient;
    inputs.diffuseOverride = o.oDiffuse;
    // A null map goes with kind 0, whatever kind the record still holds.
    device.SetMaterialOverriddenBaseMap(o.pBaseMap, o.pBaseMap ? o.iBaseMapKind : 0);
    device.SetMaterialOverriddenEffectMap(o.pEffectMap, o.pEffectMap ? o.iEffectMapKind : 0);
    inputs.effectIntensityOverride = Vector2(o.fEffectIntensity, o.fEffectIntensityFactor);
    inputs.opacityOverride = Vector2(o.fOpacity, o.fOpacityFactor);
    inputs.opacityThresholdOverride = Vector2(o.fAlphaRef, o.fAlphaRefFactor);
    const Vector2* offsets[2] = {&o.vBaseMapUVOffset, &o.vEffectMapUVOffset};
    const Vector2* scales[2] = {&o.vBaseMapUVScale, &o.vEffectMapUVScale};
    const Vector3* rotations[2] = {&o.vBaseMapUVRotation, &o.vEffectMapUVRotation};
    for (int map = 0; map < 2; ++map) {
        inputs.uvOffset[map] = *offsets[map];
        // A zero offset is marked as not set, while the scale below is marked as set in every
        // case. For the rotation only z decides, with anything under 1e-6 taken as no turn.
        inputs.uvOffsetSet[map] = offsets[map]->x != 0.0f || offsets[map]->y != 0.0f;
        inputs.uvScale[map] = *scales[map];
        inputs.uvScaleSet[map] = true;
        inputs.uvRotation[map] = *rotations[map];
        inputs.uvRotationSet[map] = std::fabs(rotations[map]->z) >= 1e-6f;
    }
}

}  // namespace

// ---- Sorting ----

void Renderer::SortShapeObjects(Object* camera) {
    // The lists are rebuilt from aVisibleShapes on each call. DrawShapeObjects later relies on the
    // order the two sorts at the end leave them in.
    aOpaque.RemoveAll(false);
    aAlpha.RemoveAll(false);
    aCurves.RemoveAll(false);
    // Without a camera the distances are measured from the world origin.
    const Vector3 eye = camera ? camera->GetTransform().GetGlobalMatrix().GetRow3(3) : Vector3(0, 0, 0);
    const bool interleaved = pDevice && pDevice->UsesRuntimeInterleavedVBs();

    const uint32_t visibleCount = aVisibleShapes.GetCount();
    // After a large walk of the display lists the visible ones are no longer in
    // the core's cache: this walk asks ahead. (The scene's shape table has the
    // shape block's index.)
    const uint32_t walked = pScene ? pScene->GetKindTable(RendererShapeAccess::kShapeBlock).GetCount() : 0;
    const bool ahead = RendererShapeAccess::IsLargeSortWalk(visibleCount, walked);
    for (uint32_t v = 0; v < visibleCount; ++v) {
        if (ahead)
            RendererShapeAccess::PrefetchAhead([this](uint32_t at) { return aVisibleShapes[at]; }, v, visibleCount);
        Object* o = aVisibleShapes[v];
        ObjectShapeAttributes* shape = RendererShapeAccess::ShapeAttributesOf(o);
        GFXMeshInstance* instance = RendererShapeAccess::MeshInstanceOf(shape);
        GFXMesh* mesh = instance ? instance->GetGFXMesh() : nullptr;
        if (mesh) {
            const Vector3 d = o->GetBoundingSphere().vCenter - eye;
            const float squaredDistance = d.x * d.x + d.y * d.y + d.z * d.z;
            // Size and fade are worked out once per object and copied into the entry of each
            // subset, so all parts of an object change level of detail and fade together.
            const float size = ComputeScreenSizeFactor(camera, o);
            const float fade = GetDistanceClippingFade(o);
            const uint8_t state = instance->GetStateFlags();
            const bool skinned = (state & GFXMeshInstance::kStateHasSkinningData) != 0;
            const uint32_t subsets = mesh->GetSubsetCount();
            for (uint32_t j = 0; j < subsets; ++j) {
                GFXMeshSubset* subset = mesh->GetSubsetAt(j);
                GFXMaterial* material = instance->GetGFXMaterialAt(j);
                if (!material) material = pDefaultMaterial;
                if (!material) continue;
                // The checks on format and vertex count must look at the buffer that will be
                // drawn. DrawShapeItem makes the same choice, so the two have to change together.
                GFXVertexBuffer* vb = interleaved ? instance->GetRuntimeInterleavedVB(j) : subset->GetVB();
                if (!vb || vb->GetVertexCount() == 0) continue;
                // A skinned instance's bind-pose box does not bound its animated geometry.
                if (!skinned && !IsInFrustum(subset, o->GetTransform())) continue;

                const bool lightMapVB = (state & GFXMeshInstance::kStateHasLightMapVBs) &&
                                        (state & GFXMeshInstance::kStateHasLightMapTexture) &&
                                        instance->GetLightMapVBAt(j);
                // A batch goes out as a single draw with an identity model matrix, one material
                // and no light map coordinates. Anything that needs its own lights, light map,
                // overrides, joints or fade must therefore be kept out.
                const bool batchable = bBatchingEnabled && vb->GetVertexFormat() == GFXVertexBuffer::kFormatPNT0 &&
                                       subset->GetPrimitiveType() == GFXMeshSubset::kTriangleList &&
                                       IsBatchableSize(vb, subset->GetIB()) && !(material->GetFlags() & kReceiverFlags) &&
                                       !lightMapVB &&
                                       !(state & (GFXMeshInstance::kStateHasOverrides |
                                                  GFXMeshInstance::kStateHasSkinningData)) &&
                                       fade >= 1.0f;
                const bool alpha = IsTransparent(*material, *instance, j, fade);
                RendererRenderInfo info;
                info.flags = batchable ? RendererRenderInfo::kFlagBatchable : 0;
                info.vertexFormat = vb->GetVertexFormat();
                // An occluder takes priority 256 only in the opaque list; a transparent one keeps
                // its material's priority, since the occlusion queries are submitted before the
                // alpha list is drawn.
                info.priority = (!alpha && (instance->GetFlags() & GFXMeshInstance::kFlagOccluder))
                                    ? uint16_t(256)
                                    : uint16_t(material->iRenderPriority);
                info.object = o;
                info.material = material;
                info.renderable = instance;
                info.subset = j;
                info.squaredDistance = squaredDistance;
                info.screenSizeFactor = size;
                info.fade = fade;
                (alpha ? aAlpha : aOpaque).Add(info);
            }
        }
        // This stands outside the mesh test, so a shape without a mesh still delivers its curves.
        if (shape)
            for (uint32_t c = 0; c < shape->GetCurveCount(); ++c) aCurves.Add(CurveEntry{o, shape->GetCurveAt(c)});
    }
    // qsort moves entries as raw bytes, so RendererRenderInfo must stay trivially copyable. It
    // also gives no fixed order to entries that compare equal.
    if (aOpaque.GetCount() > 1)
        std::qsort(aOpaque.GetItems(), aOpaque.GetCount(), sizeof(RendererRenderInfo), RendererRenderInfo::CompareOpaque);
    if (aAlpha.GetCount() > 1)
        std::qsort(aAlpha.GetItems(), aAlpha.GetCount(), sizeof(RendererRenderInfo), RendererRenderInfo::CompareAlpha);
}

// ---- Fades ----

float Renderer::ComputeNormalMapFade(float s, float n, float f, bool& keepTangents) {
    // Returns the weight with which the normal map intensity is pulled to zero: 1 at n, falling
    // linearly to 0 at f. With n = 0.1, f = 0.3 and s = 0.15 the fraction is 0.25 and the weight
    // 0.75.
    keepTangents = true;
    if (s < n) {
        // Below the minimum size the caller drops the tangent source altogether, so the weight no
        // longer matters.
        keepTangents = false;
        return 0.0f;
    }
    if (s > f) return 0.0f;
    // Equal bounds would divide by zero; the fraction is then 0 and the weight 1.
    const float fraction = std::fabs(f - n) < 1e-6f ? 0.0f : (s - n) / (f - n);
    return 1.0f - fraction;
}

// Fades the specular colour to black as the object gets smaller on screen. Above f the override
// colour c is returned untouched, below m the result is fully black, and between them k is the
// share of black. The alpha of c is the weight of c against the material's colour.
GFXColor Renderer::ComputeSpecularOverride(GFXColor material, GFXColor c, float s, float m, float f) {
    if (s > f) return c;
    float k = 1.0f;
    if (!(s < m)) {
        const float fraction = std::fabs(f - m) < 1e-6f ? 0.0f : (s - m) / (f - m);
        if (fraction >= 1.0f) return c;
        k = 1.0f - fraction;
    }
    const uint8_t a = c.GetAlpha();
    // With no override colour to mix in, the material's colour is not needed: black is returned
    // with k as its weight. For m = 0.1, f = 0.3 and s = 0.15, k is 0.75 and the alpha
    // floor(191.25) = 191.
    if (a == 0) return GFXColor(0, 0, 0, uint8_t(std::floor(k * 255.0f)));
    const float blend = float(a) / 255.0f;
    GFXColor r = material;
    if (blend >= 0.999999f)
        r = c;
    else if (blend >= 1e-6f)
        r = Step(r, c, int(blend * 255.0f));
    // The second step darkens the colour mixed above. A red of 200 with k = 0.75 moves by -200 *
    // 191 / 255 = -149 and ends at 51.
    const GFXColor black(0, 0, 0, 255);
    if (k >= 0.999999f)
        r = black;
    else if (k >= 1e-6f)
        r = Step(r, black, int(k * 255.0f));
    // Material and override are already mixed here, so full alpha makes the result replace the
    // material's colour instead of being blended with it again.
    return GFXColor(r.GetRed(), r.GetGreen(), r.GetBlue(), 255);
}

// ---- Drawing ----

uint32_t Renderer::DrawShapeObjects(Object* camera, bool mainPass) {
    if (!pDevice) return 1;
    // The editor modes bypass both sorted lists, the occlusion queries and the shadows, but still
    // need the same cleanup at the end.
    if (iDisplayMode == kDisplayModeEditorFlat || iDisplayMode == kDisplayModeEditorSolid) {
        DrawShapeObjectsEditor(camera);
        EndShapeObjects();
        return 1;
    }
    pDevice->SetColorBufferAcces(true);
    pDevice->SetDepthBufferAcces(true, true);
    bool submitted = false;
    // Each list starts with no open run; a flag left set would make the first item that does not
    // join its successor try to close a batch that was never begun.
    bBatchOpen = false;
    for (uint32_t i = 0; i < aOpaque.GetCount(); ++i) {
        const GFXMeshInstance* instance = static_cast<const GFXMeshInstance*>(aOpaque[i].renderable);
        // Occluders (instance flag 0x1, priority 256) are drawn before the queries.
        if (mainPass && !submitted && !(instance->GetFlags() & GFXMeshInstance::kFlagOccluder)) {
            SubmitOcclusionQueries();
            submitted = true;
        }
        DrawShapeItem(camera, aOpaque, i, false);
    }
    if (mainPass) {
        // The loop submits at the first item that is not an occluder. If the list is empty or
        // holds only occluders, the queries are still due here.
        if (!submitted) SubmitOcclusionQueries();
        // Shadows come after the opaque shapes and before the transparent ones, which are then
        // drawn over them.
        if (pShadowManager) pShadowManager->Draw(camera);
    }
    pDevice->SetColorBufferAcces(true);
    // Only a starting state: in the alpha pass DrawShapeItem sets the colour and depth access
    // again for each item it draws.
    pDevice->SetDepthBufferAcces(true, false);
    bBatchOpen = false;
    for (uint32_t i = 0; i < aAlpha.GetCount(); ++i) DrawShapeItem(camera, aAlpha, i, true);
    EndShapeObjects();
    return 1;
}

// The queries run with colour and depth writes off, so their shapes leave no trace in the picture.
// Afterwards the access the opaque pass works with is restored, because this can be called in the
// middle of that pass.
void Renderer::SubmitOcclusionQueries() {
    if (!pOcclusionManager) return;
    pDevice->SetColorBufferAcces(false);
    pDevice->SetDepthBufferAcces(true, false);
    pOcclusionManager->SubmitQueries();
    pDevice->SetColorBufferAcces(true);
    pDevice->SetDepthBufferAcces(true, true);
}

// Draws one list entry, or only adds it to the open batch and returns. It takes the list and index
// instead of the entry because the decision to batch needs the following entry too. Items must be
// passed in list order, since bBatchOpen carries the state of a run from one call to the next.
void Renderer::DrawShapeItem(Object* camera, const List<RendererRenderInfo>& list, uint32_t index, bool alphaPass) {
    const RendererRenderInfo& info = list[index];
    Object* object = info.object;
    GFXMeshInstance* instance = static_cast<GFXMeshInstance*>(info.renderable);
    GFXMesh* mesh = instance->GetGFXMesh();
    GFXMaterial* material = info.material;
    // The entry was recorded during sorting, so the subset index is checked against the mesh the
    // instance has now.
    if (!mesh || info.subset >= mesh->GetSubsetCount() || !material) return;
    GFXMeshSubset* subset = mesh->GetSubsetAt(info.subset);
    GFXDeviceInputDatas& inputs = pDevice->GetInputs();
    const bool interleaved = pDevice->UsesRuntimeInterleavedVBs();
    const uint32_t flags = material->GetFlags();
    const uint8_t state = instance->GetStateFlags();

    // This and the matrix and skinning setup come before the batching decision, so they also run
    // for items that return early.
    instance->UpdateRenderingTime();
    SetupModelMatrix(camera, object, instance);
    SetupSkinning(mesh, instance, subset);

    GFXVertexBuffer* vb = interleaved ? instance->GetRuntimeInterleavedVB(info.subset) : subset->GetVB();
    // The level of detail changes only the index buffer; the vertices are the same at each screen
    // size.
    GFXIndexBuffer* ib = GetLODIndexBuffer(subset, info.screenSizeFactor);
    if (!vb) return;

    // A run of batchable subsets sharing material and format is collected
    // and drawn by its last member (or the one that fills the batch).
    bool drawsBatch = false;
    const RendererRenderInfo* next = index + 1 < list.GetCount() ? &list[index + 1] : nullptr;
    const bool batchable = (info.flags & RendererRenderInfo::kFlagBatchable) != 0;
    // With A, B and C alike, A and B see a matching successor and are collected; C sees none and
    // draws all three. Opacity is compared in the alpha pass alone, because IsTransparent lets
    // only instances at full opacity into the opaque list.
    const bool joinsNext =
        next && batchable && (next->flags & RendererRenderInfo::kFlagBatchable) && next->material == material &&
        next->vertexFormat == info.vertexFormat &&
        (!alphaPass || static_cast<const GFXMeshInstance*>(next->renderable)->GetOpacity() == instance->GetOpacity());
    if (joinsNext) {
        bBatchOpen = AddToCurrentBatch(vb, ib);
        if (bBatchOpen) return;
        // The run stops here although the next item matches. If a batch buffer exists it is drawn
        // now, otherwise the item is drawn by itself.
        drawsBatch = pCurrentBatchVB != nullptr;
    } else if (bBatchOpen) {
        // The last member closes the run whatever the call returns, so the result is not kept.
        AddToCurrentBatch(vb, ib);
        drawsBatch = pCurrentBatchVB != nullptr;
        bBatchOpen = false;
    }

    pDevice->EmptyLightLists();
    // The lists were emptied just before, so a material that is not a dynamic receiver gets none
    // of the previous item's lights.
    if (flags & GFXMaterial::kFlagDynLightingReceiver) SetupLighting(object, subset);
    inputs.projectors.RemoveAll(false);
    SetupProjectors(object->GetBoundingBox());

    const bool fog = (flags & GFXMaterial::kFlagFog) != 0;
    if (bHeightFog) {
        // Under height fog a subset whose box starts at or above the fog height gets no fog at
        // all: with the height at 10, a lowest y of 12 switches both flags off.
        inputs.fogEnabled = inputs.heightFog = fog && subset->GetBoundingBox().vMin.y < fFogHeight;
    } else {
        inputs.fogEnabled = fog;
        inputs.heightFog = false;
    }
    // Tangents are built on first need, and before the lookup below, so that this same draw can
    // use them.
    if ((flags & kNormalMapFlags) && !(subset->GetFlags() & GFXMeshSubset::kFlagTangentSpace))
        subset->BuildTangentSpace();

    GFXVertexBuffer* colors = (state & GFXMeshInstance::kStateHasColorVBs) ? instance->GetColorVBAt(info.subset) : nullptr;
    GFXVertexBuffer* tangents =
        (subset->GetFlags() & GFXMeshSubset::kFlagTangentSpace) ? subset->GetTangentSpaceVB() : nullptr;
    GFXVertexBuffer* lightMapUVs =
        (state & GFXMeshInstance::kStateHasLightMapVBs) ? instance->GetLightMapVBAt(info.subset) : nullptr;
    GFXTexture* lightMap = (state & GFXMeshInstance::kStateHasLightMapTexture) ? instance->GetLightMapTexture() : nullptr;
    if (interleaved) {
        GFXVertexBuffer* merged = instance->GetRuntimeInterleavedVB(info.subset);
        // The merged buffer serves as the source for each stream, but only for those the item
        // really has; a missing stream stays null.
        if (colors) colors = merged;
        if (tangents) tangents = merged;
        if (lightMapUVs) lightMapUVs = merged;
    }
    if (drawsBatch) {
        // The batch holds vertices of several objects, so one object's matrix cannot apply. The
        // extra streams are cleared as well, because they are laid out for a single subset and not
        // for the merged vertices.
        const Matrix44 identity;
        pDevice->SetModelMatrix(&identity, &identity);
        vb = pCurrentBatchVB;
        ib = pCurrentBatchIB;
        colors = tangents = lightMapUVs = nullptr;
    }

    const SceneEnvironment& env = Environment(pScene);
    const float s = info.screenSizeFactor;
    bool keepTangents = true;
    const float normalFade =
        tangents ? ComputeNormalMapFade(s, env.fNormalMappingMinScreenSize, env.fNormalMappingFadeScreenSize, keepTangents)
                 : 0.0f;
    if (!keepTangents) tangents = nullptr;
    const GFXMeshInstance::MaterialOverride* found = instance->GetOverrideAt(info.subset);
    const GFXMeshInstance::MaterialOverride& o = found ? *found : kNoOverride;
    // Without an override the colour passed is 0, whose zero alpha leaves the material's specular
    // colour alone until the size falls to the fade limit or below.
    const GFXColor specular = ComputeSpecularOverride(material->oSpecular, found ? o.oSpecular : GFXColor(0u), s,
                                                      env.fSpecularLightingMinScreenSize,
                                                      env.fSpecularLightingFadeScreenSize);
    // Holds for this item only; EndShapeObjects puts the device's own setting back after the last
    // one.
    inputs.perPixelLightingAllowed =
        s > env.fPerPixelLightingMinScreenSize && pDevice->IsPerPixelLightingAllowed();

    pDevice->SetPrimitiveType(subset->GetPrimitiveType());
    pDevice->SetVertexSource(vb);
    pDevice->SetIndexSource(ib);
    pDevice->SetColorSource(colors);
    pDevice->SetTangentSource(tangents);
    pDevice->SetLightMapSource(lightMapUVs);
    pDevice->SetLightMap(lightMap);
    pDevice->SetMaterial(material);
    SetOverrideState(*pDevice, o);
    inputs.specularOverride = specular;
    inputs.normalMapIntensityOverride = Vector2(0.0f, normalFade);

    // Opaque entries can leave the fade out, since anything with a fade below 1 was sorted into
    // the alpha list. In the alpha pass opacity 128 with fade 0.5 gives about 0.25.
    const float opacity = float(instance->GetOpacity()) / 255.0f * (alphaPass ? info.fade : 1.0f);
    const float depthOffset = float(material->iDepthOffset);
    const bool depthWrite = (flags & GFXMaterial::kFlagDepthWrite) != 0;
    if (!alphaPass) {
        pDevice->Draw(false, false, GFXDevice::kDrawPassFull, opacity, depthOffset, 1.0f);
    } else {
        // A batch buffer may be only partly filled, so its used count is taken.
        const uint32_t vertexCount = drawsBatch ? vb->GetUsedVertexCount() : vb->GetVertexCount();
        const bool prePass = !pDevice->HasNoZShellPrePass() && vertexCount > 7 &&
                             (material->GetFlags2() & GFXMaterial::kFlag2ZShell);
        // The pre-pass lays down depth alone, so that the colour draw after it shows the nearest
        // surface of the shape and not its own back parts through the front.
        if (prePass && depthWrite) {
            pDevice->SetColorBufferAcces(false);
            pDevice->SetDepthBufferAcces(true, true);
            pDevice->Draw(false, false, GFXDevice::kDrawPassDepth, opacity, depthOffset, 1.0f);
        }
        pDevice->SetColorBufferAcces(true);
        // Depth is written by the colour draw only when the pre-pass has not already done it.
        pDevice->SetDepthBufferAcces(true, depthWrite && !prePass);
        pDevice->Draw(false, false, GFXDevice::kDrawPassFull, opacity, depthOffset, 1.0f);
    }
    if ((flags & GFXMaterial::kFlagOutline) && pOutlineMaterial) {
        pDevice->SetMaterial(pOutlineMaterial);
        // The outline reuses the geometry sources still set from the draw above, but must not take
        // on the colours or maps the instance overrides.
        inputs.emissiveOverride = inputs.ambientOverride = GFXColor(0u);
        inputs.diffuseOverride = inputs.specularOverride = GFXColor(0u);
        pDevice->SetMaterialOverriddenBaseMap(nullptr, 0);
        pDevice->SetMaterialOverriddenEffectMap(nullptr, 0);
        if (alphaPass) inputs.opacityOverride = inputs.opacityThresholdOverride = Vector2(0.0f, 0.0f);
        // The depth-offset byte less one, as a signed value.
        const float outlineOffset = float(int(material->iDepthOffset) - 1);
        pDevice->Draw(true, true, GFXDevice::kDrawPassFull, opacity, outlineOffset, 4.0f);
    }
    // Cleared last, because the outline draw also reads the batch's buffers.
    if (drawsBatch) ClearCurrentBatch();
}

// Draws whole visible objects in one flat or lit colour each, straight from aVisibleShapes,
// without materials, sorting or batching.
void Renderer::DrawShapeObjectsEditor(Object* camera) {
    GFXDeviceInputDatas& inputs = pDevice->GetInputs();
    const bool solid = iDisplayMode == kDisplayModeEditorSolid;
    pDevice->SetColorBufferAcces(true);
    pDevice->SetDepthBufferAcces(true, true);
    if (solid) {
        pDevice->EmptyLightLists();
        inputs.projectors.RemoveAll(false);
        const Transform& t = camera->GetTransform();
        const Vector3 x = t.GetXAxis(kGlobalSpace), y = t.GetYAxis(kGlobalSpace);
        Vector3 z = t.GetZAxis(kGlobalSpace);
        const float zl = std::sqrt(z.x * z.x + z.y * z.y + z.z * z.z);
        if (zl > 0.0f) z = Vector3(z.x / zl, z.y / zl, z.z / zl);
        // The light follows the camera, tilted by half of its x and y axes so that faces are
        // shaded differently. For a camera with unturned axes this is (-0.5, -0.5, -1), normalised
        // to about (-0.41, -0.41, -0.82).
        Vector3 d(-z.x - 0.5f * x.x - 0.5f * y.x, -z.y - 0.5f * x.y - 0.5f * y.y, -z.z - 0.5f * x.z - 0.5f * y.z);
        const float dl = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        if (dl > 0.0f) d = Vector3(d.x / dl, d.y / dl, d.z / dl);
        // Restarts the light pool, so that this light is the only one counted in it.
        iLightCount = 0;
        PoolLight(GFXLight::kDirectional, GFXColor(0xFFFFFFFFu), d, 0.0f);
        inputs.ambientColor = GFXColor(0x202020FFu);
    } else {
        inputs.ambientColor = GFXColor(0x000000FFu);
    }
    const uint32_t fallback = solid ? 0x222222FFu : 0x191933FFu;
    for (Object* o : aVisibleShapes) {
        uint32_t rgba = fallback;
        // The fallback is assigned again on failure, as the call receives rgba by reference and
        // may have changed it.
        if (!pEditionManager || !pEditionManager->GetObjectLayerColor(o, rgba)) rgba = fallback;
        if (solid)
            DrawShapeObjectGeometry(camera, o, GFXColor(rgba), false, false, true, false, true, 0.0f, nullptr);
        else
            DrawShapeObjectGeometry(camera, o, GFXColor(rgba), true, false, false, false, true, 0.0f, nullptr);
    }
}

// Runs after both the normal and the editor path. Later draws share the same device inputs, so
// lights, projectors, overrides and sources of the last shape must not remain in them.
void Renderer::EndShapeObjects() {
    GFXDeviceInputDatas& inputs = pDevice->GetInputs();
    pDevice->EmptyLightLists();
    inputs.ambientColor = GFXColor(0x000000FFu);
    inputs.projectors.RemoveAll(false);
    // The joint matrices are borrowed from the instances: no later draw may read them.
    inputs.skinningMatrices.RemoveAll(false);
    pDevice->ResetMaterialOverrides();
    inputs.perPixelLightingAllowed = pDevice->IsPerPixelLightingAllowed();
    // Clearing the sources also keeps the device from holding on to buffers and materials of the
    // last item drawn.
    pDevice->SetVertexSource(nullptr);
    pDevice->SetIndexSource(nullptr);
    pDevice->SetColorSource(nullptr);
    pDevice->SetTangentSource(nullptr);
    pDevice->SetLightMapSource(nullptr);
    pDevice->SetLightMap(nullptr);
    pDevice->SetMaterial(nullptr);
}

}  // namespace EngineCore
}  // namespace Tarvex
