// RendererShadows: what both methods share: the light and caster lists, the
// boxes, the caster pass into one slot's map and the receiver pass onto the
// screen (hard, or soft with a screen-space blur).
#include <cmath>

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectCameraAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Rendering/Renderer.h"
#include "EngineCore/HighLevel/Rendering/RendererShadowSweep.h"
#include "EngineCore/HighLevel/Rendering/RendererShadows.h"
#include "EngineCore/HighLevel/Rendering/RendererShapeAccess.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXPBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderTarget.h"
#include "EngineCore/LowLevel/Graphics/GFXSkinningData.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"

namespace Tarvex {
namespace EngineCore {

namespace {

// The faintest non-zero material opacity, 1 of 255, is about 0.0039 and far above this limit, so
// without an override only an opacity of 0 falls under it.
constexpr float kVisible = 0.000001f;

// The shape block's mesh instance, as dynamic_cast answers, without its walk
// of the class hierarchy for the usual exact types (the passes ask it of
// every caster and receiver).
GFXMeshInstance* ShadowMeshInstanceOf(const Object* object) {
    return object ? RendererShapeAccess::MeshInstanceOf(object) : nullptr;
}

// A vector of length 0.00001 or less comes back as zero instead of being blown up by a huge
// factor. In BuildShadowCasterList that makes the sweep zero too.
Vector3 PassNormalisedOrZero(const Vector3& v) {
    const float squared = v.x * v.x + v.y * v.y + v.z * v.z;
    if (squared <= 1e-10f) return Vector3(0, 0, 0);
    const float k = 1.0f / std::sqrt(squared);
    return Vector3(v.x * k, v.y * k, v.z * k);
}

// A format code that is not listed counts as having no alpha, so AlphaTexture returns null for it
// and the subset casts with its solid shape.
bool HasAlphaChannel(uint8_t format) {
    switch (format) {
        case 3: case 5: case 7: case 9: case 12: case 13: case 20: case 21: return true;
        default: return false;
    }
}

// The subset's opacity with the instance's override weighed in.
float SubsetOpacity(const GFXMaterial& material, const GFXMeshInstance& instance, uint32_t subset) {
    // The weight blends from the material's value to the override's. A material at 255 (1.0) with
    // an override opacity of 0.2 at weight 0.5 gives 0.6; weight 0 leaves the material's value
    // alone.
    float opacity = material.iOpacity / 255.0f;
    if (const GFXMeshInstance::MaterialOverride* o = instance.GetOverrideAt(subset)) {
        const float w = o->fOpacityFactor;
        opacity = opacity * (1.0f - w) + o->fOpacity * w;
    }
    return opacity;
}

// Any one of these bits means the material has a base map. The pixel map's bit lives in the second
// flag word, so AlphaTexture has to test it separately.
constexpr uint32_t kBaseSources = GFXMaterial::kFlagBaseTexture | GFXMaterial::kFlagBaseClip |
                                  GFXMaterial::kFlagBaseRenderMap | GFXMaterial::kFlagBaseMovie;

// The texture that alpha-tests the subset's casting, or null.
GFXTexture* AlphaTexture(const GFXMaterial& material, const GFXMeshInstance& instance, uint32_t subset) {
    // An override's base map wins, but only when its kind says texture, which is also what makes
    // the cast valid. An override of another kind falls through to the material's own map. A
    // texture without alpha cannot cut holes, so it is dropped at the end.
    GFXTexture* texture = nullptr;
    const GFXMeshInstance::MaterialOverride* o = instance.GetOverrideAt(subset);
    if (o && o->pBaseMap && o->iBaseMapKind == GFXMeshInstance::kMapTexture)
        texture = static_cast<GFXTexture*>(o->pBaseMap);
    else if ((material.GetFlags() & kBaseSources) || (material.GetFlags2() & GFXMaterial::kFlag2BasePixelMap))
        texture = material.GetBaseMap();
    return texture && HasAlphaChannel(texture->GetFormat()) ? texture : nullptr;
}

// The box's diagonal over its distance from the eye, times the lens factor, in [0, 1].
inline float ApparentSize(const Box& box, const Vector3& eye, float factor) {
    // A diagonal of 2 seen from 20 away is 0.1, and a lens factor of 1.5 makes it 0.15. With the
    // eye at the box's centre the answer is 0, not a division by zero.
    const float diagonal = (box.vMax - box.vMin).GetLength();
    const float distance = (box.GetCenter() - eye).GetLength();
    float size = distance >= 0.000001f ? diagonal / distance : 0.0f;
    size *= factor;
    return size <= 0.0f ? 0.0f : size >= 1.0f ? 1.0f : size;
}

// Whether the box centre is on the inside of every plane (a point on a plane is outside).
inline bool CentreInside(const Frustum& frustum, const Vector3& centre) {
    // Only a negative plane value rejects the centre; a value of exactly 0 passes.
    for (const Plane& p : frustum.aPlanes)
        if (p.a * centre.x + p.b * centre.y + p.c * centre.z + p.d < 0.0f) return false;
    return true;
}

}  // namespace

// ---- Sizes ----

float RendererShadows::ComputeApparentSize(const Object* object) const {
    // Without an object or a lens the size is 0. The eye is the translation held in row 3 of the
    // camera's global matrix.
    const ObjectCameraAttributes* lens = pCamera ? pCamera->GetCameraAttributes() : nullptr;
    if (!object || !lens) return 0.0f;
    const Matrix44& g = pCamera->GetTransform().GetGlobalMatrix();
    return ApparentSize(object->GetBoundingBox(), Vector3(g.m[3][0], g.m[3][1], g.m[3][2]), lens->fScreenSizeFactor);
}

float RendererShadows::ComputeShadowAttenuation(const Object* object) const {
    const ObjectCameraAttributes* lens = pCamera ? pCamera->GetCameraAttributes() : nullptr;
    if (!object || !lens) return 0.0f;
    const Matrix44& g = pCamera->GetTransform().GetGlobalMatrix();
    const Vector3 eye(g.m[3][0], g.m[3][1], g.m[3][2]);
    const Box& box = object->GetBoundingBox();
    const float distance = (box.GetCenter() - eye).GetLength();
    float s = distance >= 0.000001f ? (box.vMax - box.vMin).GetLength() / distance : 0.0f;
    s *= lens->fScreenSizeFactor;
    if (s <= 0.0f) return 0.0f;
    if (s >= 1.0f || s > 0.2f) return 1.0f;
    // Linear ramp between sizes 0.05 and 0.2: at 0.125 the result is 0.075 times 6.67, or 0.5.
    // Smaller objects get 0 and larger ones 1.
    if (s >= 0.05f) return (s - 0.05f) * 6.6666665f;
    return 0.0f;
}

GFXIndexBuffer* RendererShadows::SelectIndexBuffer(const GFXMeshSubset* subset, float lod) {
    const uint32_t count = subset->GetLODCount();
    if (count == 0 || !(lod < subset->GetLODAt(0).fThreshold)) return subset->GetIB();
    uint32_t k = 0;
    while (k + 1 < count && lod < subset->GetLODAt(k + 1).fThreshold) ++k;
    return subset->GetLODAt(k).pIB;
}

// ---- Lists and boxes ----

bool RendererShadows::BuildShadowLightList() {
    while (aLights.GetCount() > 1) aLights.RemoveAt(aLights.GetCount() - 1);
    // The loop above keeps the first light and drops the rest. An empty list answers false, which
    // stops the prepare methods before they read aLights[0].
    return aLights.GetCount() == 1;
}

// Filters aCasters in place: nulls, casters too small on screen, and those whose shadow misses the
// view are dropped. False means that none is left, and the prepare methods then stop.
bool RendererShadows::BuildShadowCasterList() {
    // If the light entry is null the sweep stays zero, and each box is tested where it stands.
    Vector3 sweep(0, 0, 0);
    if (aLights.GetCount() > 0 && aLights[0]) {
        const Vector3 z = PassNormalisedOrZero(aLights[0]->GetTransform().ComputeGlobalZAxis());
        // The light shines along its -Z, so this is how far each shadow is taken to reach. A
        // global Z of (0, 1, 0) gives a sweep of (0, -10000, 0), straight down.
        sweep = Vector3(-z.x * 10000.0f, -z.y * 10000.0f, -z.z * 10000.0f);
    }
    const ObjectCameraAttributes* lens = pCamera ? pCamera->GetCameraAttributes() : nullptr;
    if (!lens) {
        // No camera: no caster can be seen to cast.
        aCasters.RemoveAll(false);
        return false;
    }
    // What every caster shares, once per frame: the eye, the frustum and its
    // separating axes against the sweep.
    const Frustum& frustum = lens->oFrustum;
    const Matrix44& g = pCamera->GetTransform().GetGlobalMatrix();
    const Vector3 eye(g.m[3][0], g.m[3][1], g.m[3][2]);
    const float factor = lens->fScreenSizeFactor;
    const float minSize = fMinCasterSize;
    const bool sized = minSize > 0.0f;  // a size in [0, 1] is never below 0
    // Must run before the first Classify call and again each frame, since both the frustum and the
    // light may have moved.
    oSweepTest.Setup(frustum, sweep);

    Object** casters = aCasters.GetItems();
    const uint32_t count = aCasters.GetCount();
    // kept never passes i, so writing casters[kept] cannot overwrite an entry that has not been
    // read yet, and the casters keep their order.
    uint32_t kept = 0;
    for (uint32_t i = 0; i < count; ++i) {
        Object* caster = casters[i];
        if (!caster) continue;
        const Box& box = caster->GetBoundingBox();
        if (sized && ApparentSize(box, eye, factor) < minSize) continue;
        // Classify tests the centre first, summed as CentreInside sums it, and
        // answers kIn for a centre inside: one test serves both.
        const ShadowSweepTest::Answer answer = oSweepTest.Classify(box);
        if (answer == ShadowSweepTest::kOut) continue;
        // The costly polygon clipping is done only for boxes that the axis test could not settle.
        if (answer == ShadowSweepTest::kUnsure && !SweptEdgesInsideFrustum(frustum, box, sweep)) continue;
        casters[kept++] = caster;
    }
    // With 10 casters and 7 kept, this removes 3 entries from index 7 on, which are leftovers of
    // the compaction.
    if (count > kept) aCasters.RemoveAt(kept, count - kept);
    return kept > 0;
}

// Answers for one caster without needing oSweepTest to be set up: the centre test first, then the
// edge clipping. Without a camera lens the answer is false.
bool RendererShadows::IsShadowInsideFrustum(const Object* caster, const Vector3& sweep) {
    const ObjectCameraAttributes* lens = pCamera ? pCamera->GetCameraAttributes() : nullptr;
    if (!caster || !lens) return false;
    const Frustum& frustum = lens->oFrustum;
    const Box& box = caster->GetBoundingBox();
    return CentreInside(frustum, box.GetCenter()) || SweptEdgesInsideFrustum(frustum, box, sweep);
}

// Each box edge, dragged along the sweep, covers a parallelogram. If clipping against the frustum
// leaves any part of one, the shadow can reach the view, and the walk stops there. The clip arrays
// are members reused by each edge, so their contents do not outlast the call.
bool RendererShadows::SweptEdgesInsideFrustum(const Frustum& frustum, const Box& box, const Vector3& sweep) {
    const Vector3 m = box.vMin;
    const Vector3 e(std::fabs(box.vMax.x - m.x), std::fabs(box.vMax.y - m.y), std::fabs(box.vMax.z - m.z));
    Vector3 corner[8];
    for (int i = 0; i < 8; ++i)
        corner[i] = Vector3(m.x + ((i & 1) ? e.x : 0.0f), m.y + ((i & 2) ? e.y : 0.0f), m.z + ((i & 4) ? e.z : 0.0f));
    // The twelve edges: corners differing in one bit.
    static const uint8_t kEdges[12][2] = {{0, 1}, {2, 3}, {4, 5}, {6, 7}, {0, 2}, {1, 3},
                                          {4, 6}, {5, 7}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
    for (const auto& edge : kEdges) {
        const Vector3& p = corner[edge[0]];
        const Vector3& q = corner[edge[1]];
        aClipInput.RemoveAll(false);
        aClipOutput.RemoveAll(false);
        // The four points go round the outline: p, its swept end, q's swept end, then q. Swapping
        // the last two would make the polygon cross itself.
        aClipInput.Add(p);
        aClipInput.Add(p + sweep);
        aClipInput.Add(q + sweep);
        aClipInput.Add(q);
        if (oClipper.ClipPolygon(frustum, aClipInput, aClipOutput) && aClipOutput.GetCount() > 0) return true;
    }
    return false;
}

namespace {

bool BoxAround(const Array<Object*, kMemTagDefault>& list, Box& box) {
    // The box starts inside out, so the first Extend replaces both corners. This holds for
    // coordinates within plus or minus 999999.
    box = Box(Vector3(999999.0f, 999999.0f, 999999.0f), Vector3(-999999.0f, -999999.0f, -999999.0f));
    for (uint32_t i = 0; i < list.GetCount(); ++i) {
        if (!list[i]) continue;
        const Box& b = list[i]->GetBoundingBox();
        box.Extend(b.vMin);
        box.Extend(b.vMax);
    }
    return list.GetCount() > 0;
}

}  // namespace

bool RendererShadows::ComputeShadowCastersBoundingBox() { return BoxAround(aCasters, oCastersBox); }

bool RendererShadows::ComputeShadowReceiversBoundingBox() { return BoxAround(aReceivers, oReceiversBox); }

void RendererShadows::ComputeViewFrustumBoundingBox(uint8_t buffer, uint8_t slot) {
    // An index outside the slot arrays is ignored and no box is touched.
    if (buffer != 0 || slot >= ShadowBuffer::kSlotCount) return;
    Box& box = oBuffer.viewFrustumBoxes[slot];
    box = Box(Vector3(999999.0f, 999999.0f, 999999.0f), Vector3(-999999.0f, -999999.0f, -999999.0f));
    // Reads the corners already stored for this slot, so SliceCorners must have filled them first.
    for (const Vector3& p : oBuffer.viewFrustumPoints[slot]) box.Extend(p);
}

// ---- Caster pass ----

void RendererShadows::QuietDevice() {
    // Neither fog nor the light lists are put back by the shadow passes, so a pass that draws
    // afterwards and needs them must set them itself.
    Device()->GetInputs().fogEnabled = false;
    Device()->EmptyLightLists();
}

uint8_t RendererShadows::ReceiverSlotCount() const {
    // The trapezoid method has just slot 0. With cascades, only the slots drawn this frame count,
    // and the cap keeps loops over them inside the arrays.
    if (!bCascadesInUse) return 1;
    return oBuffer.drawnCascadeCount < ShadowBuffer::kSlotCount ? oBuffer.drawnCascadeCount : ShadowBuffer::kSlotCount;
}

namespace {

// The joint matrices of the subset's influencing joints (a skinned mesh only).
void BindSkinning(GFXDeviceInputDatas& inputs, GFXMeshInstance* instance, GFXMeshSubset* subset) {
    // The matrices go in by the subset's own list of joints, not by the skeleton's numbering.
    if (GFXSkinningData* skinning = instance->GetGFXSkinningData()) {
        for (uint32_t j = 0; j < subset->GetInfluencingJointCount(); ++j)
            if (const Matrix44* m = skinning->GetSkinningMatrix(subset->GetInfluencingJointAt(j).iJointIndex))
                inputs.skinningMatrices.Add(m);
    }
}

}  // namespace

// Inline: the caster pass binds a subset per caster.
inline void RendererShadows::BindSubset(GFXDevice& device, GFXMesh* mesh, GFXMeshInstance* instance,
                                        GFXMeshSubset* subset, float lod) {
    GFXDeviceInputDatas& inputs = device.GetInputs();
    // Skinning: the joint matrices of the subset's influencing joints, none for an unskinned mesh.
    inputs.skinningMatrices.RemoveAll(false);
    if (mesh->GetGFXSkeleton()) BindSkinning(inputs, instance, subset);
    device.SetPrimitiveType(subset->GetPrimitiveType());
    // A source already bound is not bound again: the setters would only move
    // the state generation, which the primitive type above moves anyway, and
    // the casters of a pass mostly share their buffers and bind no extras.
    GFXVertexBuffer* const vertices = subset->GetVB();
    GFXIndexBuffer* const indices = SelectIndexBuffer(subset, lod);
    if (inputs.vertexSource != vertices) device.SetVertexSource(vertices);
    if (inputs.indexSource != indices) device.SetIndexSource(indices);
    // Colours, tangents and light maps play no part in the shadow passes, so whatever an earlier
    // draw left bound is taken off.
    if (inputs.colorSource) device.SetColorSource(nullptr);
    if (inputs.tangentSource) device.SetTangentSource(nullptr);
    if (inputs.lightMapSource) device.SetLightMapSource(nullptr);
    if (inputs.lightMap) device.SetLightMap(nullptr);
}

// The receiver pass comes through here; the caster pass already holds the device and calls the
// inline form directly.
void RendererShadows::BindSubset(GFXMesh* mesh, GFXMeshInstance* instance, GFXMeshSubset* subset, float lod) {
    BindSubset(*Device(), mesh, instance, subset, lod);
}

// Renders the casters into one slot's map as seen from the light, then restores the viewport and
// the camera matrices. An index out of range draws nothing and still answers true.
bool RendererShadows::DrawShadowCasters(uint8_t buffer, uint8_t slot) {
    GFXDevice* device = Device();
    if (buffer != 0 || slot >= ShadowBuffer::kSlotCount || !device) return true;
    // Saved because the light's matrices replace them below, and what is drawn after the maps
    // needs the camera's again.
    Matrix44 view, projection;
    device->GetViewMatrix(&view);
    device->GetProjMatrix(&projection);
    GFXRenderTarget* target = nullptr;
    device->GetRenderTarget(target);
    float viewport[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    if (target)
        viewport[0] = target->GetViewportX(), viewport[1] = target->GetViewportY(),
        viewport[2] = target->GetViewportWidth(), viewport[3] = target->GetViewportHeight();
    // Without a render target there is no viewport to change, so each call does nothing.
    auto setViewport = [&](float x, float y, float w, float h) {
        if (target) target->SetViewport(x, y, w, h);
    };

    GFXPBuffer* pbuffer = oBuffer.colorPBuffers[slot];
    GFXTexture* color = oBuffer.colorTextures[slot];
    GFXTexture* depth = oBuffer.depthTextures[slot];
    if (pbuffer) {
        device->EnableRenderToPBuffer(pbuffer);
        device->Clear(true, true, true, GFXColor(255, 255, 255, 255));
        device->SetColorBufferAcces(true);
        device->SetDepthBufferAcces(false, false);
        setViewport(0.0f, 0.0f, 1.0f, 1.0f);
    } else {
        // Without frame buffer objects the flag is cleared, not left from an earlier pass.
        bRenderingToTexture = device->GetCaps().framebufferObjects && device->EnableRenderToTexture(color, depth);
        // A slot with a depth texture records depth alone, with colour writes off. Without one,
        // the colour map holds the result, and a texel no caster covers keeps the white of the
        // clear.
        if (!depth) {
            device->Clear(true, false, false, GFXColor(255, 255, 255, 255));
            device->SetColorBufferAcces(true);
            device->SetDepthBufferAcces(false, false);
        } else {
            device->Clear(false, true, true, GFXColor(255, 255, 255, 255));
            device->SetColorBufferAcces(false);
            device->SetDepthBufferAcces(true, true);
        }
        if (bRenderingToTexture) {
            setViewport(0.0f, 0.0f, 1.0f, 1.0f);
        } else {
            // Without render to texture the casters go into a corner of the screen.
            float w = target && target->GetWidth() ? float(iMapSize) / target->GetWidth() : 0.0f;
            float h = target && target->GetHeight() ? float(iMapSize) / target->GetHeight() : 0.0f;
            // Viewport sizes are fractions of the target. A 1024 map on a 1280 wide target takes
            // 0.8 of the width; a 2048 map would need 1.6 and is cut to 1. A target of zero width
            // gives 0.
            w = w > 1.0f ? 1.0f : w > 0.0f ? w : 0.0f;
            h = h > 1.0f ? 1.0f : h > 0.0f ? h : 0.0f;
            setViewport(0.0f, 0.0f, w, h);
        }
    }

    device->SetViewMatrix(&oBuffer.viewMatrices[slot]);
    device->SetProjMatrix(&oBuffer.projMatrices[slot]);
    // Set up along with the matrices by the cascade or trapezoid fit, so it matches the view being
    // rendered here.
    const Frustum& frustum = oBuffer.lightFrustums[slot];
    Object* const* casters = aCasters.GetItems();
    for (uint32_t i = 0, count = aCasters.GetCount(); i < count; ++i)
        if (casters[i]) DrawCaster(*device, frustum, *casters[i]);

    if (pbuffer) {
        device->DisableRenderToPBuffer();
        setViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
    } else {
        if (bRenderingToTexture)
            device->DisableRenderToTexture();
        else if (target)
            target->CopyToTexture(depth ? depth : color);
        // Restored only after the copy, which is made while the viewport still frames the corner
        // that the casters were drawn in.
        setViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
        // In this case the casters were drawn on the visible target, so they are wiped once
        // copied.
        if (!bRenderingToTexture) device->Clear(true, true, true);
    }
    // From here on the device sees through the camera again, also between two cascades.
    device->SetViewMatrix(&view);
    device->SetProjMatrix(&projection);
    return true;
}

// Draws one caster into whatever target is current. The target, the viewport and the light's
// matrices are left to the caller; DrawShadowCasters sets them up for its own loop.
bool RendererShadows::DrawShadowCaster(uint8_t buffer, uint8_t slot, Object* caster) {
    GFXDevice* device = Device();
    if (buffer != 0 || slot >= ShadowBuffer::kSlotCount || !device || !caster) return true;
    DrawCaster(*device, oBuffer.lightFrustums[slot], *caster);
    return true;
}

void RendererShadows::DrawCaster(GFXDevice& device, const Frustum& frustum, Object& caster) {
    // Culled against the light's frustum, not the camera's: a caster out of view can still throw a
    // shadow into it. The sphere is tried first, as the simpler test.
    if (!frustum.Intersect(caster.GetBoundingSphere()) || !frustum.Intersect(caster.GetBoundingBox())) return;
    const Transform& transform = caster.GetTransform();
    device.SetModelMatrix(&transform.GetGlobalMatrix(), &transform.GetInverseGlobalMatrix());
    // The apparent size only picks among a subset's levels of detail: it is
    // worked out once, for the first subset that has levels.
    float lod = 0.0f;
    bool lodKnown = false;
    device.GetInputs().fogEnabled = false;
    // Set once per pass, not per caster: setting it again would only make the
    // device read it whole again, and each draw below takes whatever fields of
    // it the subsets changed.
    if (device.GetMaterial() != pCasterMaterial) device.SetMaterial(pCasterMaterial);

    GFXMeshInstance* instance = ShadowMeshInstanceOf(&caster);
    GFXMesh* mesh = instance ? instance->GetGFXMesh() : nullptr;
    // The mesh is a GFXMesh exactly (nothing derives from it): its count is
    // asked without the virtual call.
    const uint32_t subsets = mesh ? mesh->GFXMesh::GetSubsetCount() : 0;
    if (subsets == 0 || !pCasterMaterial) return;
    // One material is shared by all casters. Each subset must therefore set every field that
    // another may have changed, or it would be drawn with its neighbour's cut-out or sidedness.
    GFXMaterial& dress = *pCasterMaterial;
    // A subset past the instance's materials has none and casts nothing: the
    // walk stops at the shorter of the two lists.
    const uint32_t materials = instance->GFXMeshInstance::GetMaterialCount();
    const uint32_t walked = materials < subsets ? materials : subsets;
    for (uint32_t i = 0; i < walked; ++i) {
        GFXMeshSubset* subset = mesh->GetSubsetAt(i);
        const GFXMaterial* material = instance->GetGFXMaterialAt(i);
        if (!subset || !material || !(material->GetFlags() & GFXMaterial::kFlagDynLightingShadowCaster)) continue;
        if (SubsetOpacity(*material, *instance, i) <= kVisible) continue;

        GFXTexture* alpha = AlphaTexture(*material, *instance, i);
        float threshold = material->iOpacityThreshold / 255.0f;
        const GFXMeshInstance::MaterialOverride* o = instance->GetOverrideAt(i);
        // The override's reference is blended in by its factor. A threshold of 100 of 255 with a
        // reference of 0.5 at factor 0.5 gives about 0.446, stored below as 113 because the cast
        // drops the fraction.
        if (alpha && o && o->fAlphaRefFactor > 0.0f)
            threshold = threshold * (1.0f - o->fAlphaRefFactor) + o->fAlphaRef * o->fAlphaRefFactor;
        // Clamped first, because override values may lie outside 0 to 1 and converting an
        // out-of-range float to uint8_t is undefined in C++.
        dress.iOpacityThreshold = threshold <= 0.0f ? 0 : threshold >= 1.0f ? 255 : uint8_t(threshold * 255.0f);
        dress.SetDoubleSided((material->GetFlags() & GFXMaterial::kFlagDoubleSided) != 0);
        // Most casters set the base map the dress already holds: nothing to do.
        if (!dress.SlotHolds(GFXMaterial::kSlotBase, GFXMaterial::kMapTexture, alpha)) dress.SetBaseMap(alpha);
        dress.SetTextureEffectType(alpha ? 1 : 0);
        dress.SetTextureFilteringMode(material->GetTextureFilteringMode());
        // The holes must line up with the visible texture, so the material's mapping modifier is
        // copied along with its map. The shared material gets a modifier of its own the first time
        // one is needed.
        if (alpha && material->GetBaseMapModifier()) {
            if (dress.GetBaseMapModifier() || dress.CreateBaseMapModifier())
                *dress.GetBaseMapModifier() = *material->GetBaseMapModifier();
        } else if (GFXMaterial::TextureMappingModifier* modifier = dress.GetBaseMapModifier()) {
            // The modifier stays allocated, but with both fields at zero it no longer applies the
            // animation or generated mapping of an earlier subset.
            modifier->iAnimationFlags = 0;
            modifier->iGenerationMode = 0;
        }
        // The material's fields changed under the same pointer: the draw takes
        // them afresh after its report, and nothing before reads them. An
        // observer sees the device at the report, so for one they are taken here.
        if (device.GetDrawObserver()) device.RefreshMaterialState();
        if (!lodKnown && subset->GetLODCount() != 0) {
            lod = ComputeApparentSize(&caster);
            lodKnown = true;
        }
        BindSubset(device, mesh, instance, subset, lod);
        // bTrapezoidFlag is the final choice of ComputeTrapezoidMatrices, so after a fallback to
        // the unwarped fit the casters are drawn with it off.
        device.Draw(false, bTrapezoidFlag, GFXDevice::kDrawPassFull, instance->GetOpacity() / 255.0f,
                    bTrapezoidFlag ? -1.0f : -2.0f, 1.0f);
    }
}

// ---- Receiver pass ----

bool RendererShadows::BuildShadowReceiversRenderInfos(uint8_t buffer) {
    // Rebuilds the list of receiver subsets that DrawShadowReceiver later addresses by index. The
    // list is emptied before the early return for undrawn cascades, so old entries do not linger.
    // False means there is nothing to draw.
    if (buffer != 0) return false;
    oBuffer.receiverInfos.RemoveAll(false);
    if (bCascadesInUse && oBuffer.drawnCascadeCount == 0) return false;
    // Cascades test receivers against the camera's volume over the whole shadow range; the
    // trapezoid method tests against what the single light camera sees.
    const Frustum& frustum = bCascadesInUse ? oBuffer.receiverFrustum : oBuffer.lightFrustums[0];
    const bool colourMaps = oBuffer.depthTextures[0] == nullptr;
    for (uint32_t r = 0; r < aReceivers.GetCount(); ++r) {
        Object* receiver = aReceivers[r];
        if (!receiver || !frustum.Intersect(receiver->GetBoundingSphere()) ||
            !frustum.Intersect(receiver->GetBoundingBox()))
            continue;
        const float lod = ComputeApparentSize(receiver);
        GFXMeshInstance* instance = ShadowMeshInstanceOf(receiver);
        GFXMesh* mesh = instance ? instance->GetGFXMesh() : nullptr;
        if (!mesh || mesh->GetSubsetCount() == 0) continue;
        for (uint32_t i = 0; i < mesh->GetSubsetCount(); ++i) {
            GFXMeshSubset* subset = mesh->GetSubsetAt(i);
            // A large receiver may be partly in view, so each of its subsets is tested as well.
            if (!subset || (pRenderer && !pRenderer->IsInFrustum(subset, receiver->GetTransform()))) continue;
            // The instance may hold fewer materials than the mesh has subsets; one past the end
            // has none and is skipped.
            const GFXMaterial* material = i < instance->GetMaterialCount() ? instance->GetGFXMaterialAt(i) : nullptr;
            if (!material || !(material->GetFlags() & GFXMaterial::kFlagDynLightingShadowReceiver)) continue;
            if (SubsetOpacity(*material, *instance, i) < kVisible) continue;
            // With no depth texture in slot 0, a subset that casts is kept from receiving.
            if (colourMaps && (material->GetFlags() & GFXMaterial::kFlagDynLightingShadowCaster)) continue;
            RendererRenderInfo info;
            info.object = receiver;
            info.renderable = instance;
            info.subset = i;
            // Despite the field's name, this carries the receiver's apparent size, which
            // BindSubset uses later to pick the level of detail.
            info.screenSizeFactor = lod;
            oBuffer.receiverInfos.Add(info);
        }
    }
    return oBuffer.receiverInfos.GetCount() > 0;
}

bool RendererShadows::DrawShadowReceivers(uint8_t buffer) {
    GFXDevice* device = Device();
    // The list must be built before the count below is read. When it comes out empty, no device
    // state has been touched by this method.
    if (!device || !BuildShadowReceiversRenderInfos(buffer)) return true;
    const uint8_t n = ReceiverSlotCount();
    for (uint8_t i = 0; i < n; ++i) {
        // One source is bound per slot, with the pixel buffer first, then colour, then depth.
        if (oBuffer.colorPBuffers[i])
            device->SetShadowPBuffer(i, oBuffer.colorPBuffers[i]);
        else if (oBuffer.colorTextures[i])
            device->SetShadowColorTexture(i, oBuffer.colorTextures[i]);
        else if (oBuffer.depthTextures[i])
            device->SetShadowDepthTexture(i, oBuffer.depthTextures[i]);
        device->SetShadowSplitDistance(i, oBuffer.splitDistances[i]);
    }
    device->SetShadowFadeDistance(fFadeDistance);
    device->SetShadowClipDistance(fMaxDistance);
    device->SetShadowPCFSamples(iPCFSampleCount);

    const uint32_t count = oBuffer.receiverInfos.GetCount();
    bool soft = false;
    if (bSoftShadowsInUse) {
        // If the textures cannot be adjusted the member itself is cleared, so shadows turn hard
        // from this frame on until it is set again elsewhere.
        bSoftShadowsInUse = AdjustSoftShadowTextureSize();
        if (bSoftShadowsInUse) {
            soft = true;
            // Soft shadows are first gathered in texture 0, with texture 2 as depth, rather than
            // on the screen.
            device->EnableRenderToTexture(apSoftTextures[0], apSoftTextures[2]);
            device->Clear(true, true, true, GFXColor(255, 255, 255, 0));
        }
    }
    if (device->DrawShadowBegin()) {
        device->SetMaterial(nullptr);
        if (soft) {
            // Depth goes in first with colour off, because the texture's depth was just cleared.
            // The shading pass below then keeps the nearest receivers whatever order they are
            // drawn in. The hard path skips this step.
            device->SetColorBufferAcces(false);
            device->SetDepthBufferAcces(true, true);
            for (uint32_t i = 0; i < count; ++i) DrawShadowReceiver(buffer, i, false, true);
        }
        device->SetColorBufferAcces(true);
        device->SetDepthBufferAcces(true, false);
        for (uint32_t i = 0; i < count; ++i) DrawShadowReceiver(buffer, i, false, false);
        device->DrawShadowEnd();
    }
    if (soft) device->DisableRenderToTexture();
    // Covers all slots, not just the n that were bound, so no map is still bound as a source when
    // a later caster pass renders into it.
    for (uint8_t i = 0; i < ShadowBuffer::kSlotCount; ++i) {
        device->SetShadowPBuffer(i, nullptr);
        device->SetShadowColorTexture(i, nullptr);
        device->SetShadowDepthTexture(i, nullptr);
    }
    if (!soft) return true;

    // Screen-space blur: along U into texture 1, along V back into texture 0.
    Matrix44 view, projection;
    // Saved here since the full-screen blur passes may replace them, and the receivers drawn at
    // the end need the camera's.
    device->GetViewMatrix(&view);
    device->GetProjMatrix(&projection);
    // A pass cannot read the texture it is writing, which is why the blur goes out to texture 1
    // and comes back.
    if (device->EnableRenderToTexture(apSoftTextures[1], apSoftTextures[2])) {
        if (device->DrawSfxBegin()) {
            device->DrawSfxBlur3U(apSoftTextures[0], 0, 1.0f);
            device->DrawSfxEnd();
        }
        device->DisableRenderToTexture();
    }
    if (device->EnableRenderToTexture(apSoftTextures[0], apSoftTextures[2])) {
        if (device->DrawSfxBegin()) {
            device->DrawSfxBlur3V(apSoftTextures[1], 0, 1.0f);
            device->DrawSfxEnd();
        }
        device->DisableRenderToTexture();
    }
    device->SetViewMatrix(&view);
    device->SetProjMatrix(&projection);
    // The blurred result takes slot 0's place as the shadow source, and the receivers are drawn
    // once more, this time onto the screen.
    device->SetShadowColorTexture(0, apSoftTextures[0]);
    if (device->DrawSoftShadowBegin()) {
        device->SetColorBufferAcces(true);
        device->SetDepthBufferAcces(true, false);
        for (uint32_t i = 0; i < count; ++i) DrawShadowReceiver(buffer, i, true, false);
        device->DrawSoftShadowEnd();
    }
    // Unbound because the next soft frame renders into this texture again.
    device->SetShadowColorTexture(0, nullptr);
    return true;
}

// Draws one entry of the receiver list. depthOnly matters only when softPass is false, and a bad
// index or a missing mesh draws nothing and answers true.
bool RendererShadows::DrawShadowReceiver(uint8_t buffer, uint32_t index, bool softPass, bool depthOnly) {
    GFXDevice* device = Device();
    if (buffer != 0 || !device || index >= oBuffer.receiverInfos.GetCount()) return true;
    const RendererRenderInfo& info = oBuffer.receiverInfos[index];
    // The cast holds because BuildShadowReceiversRenderInfos stores only mesh instances in this
    // field.
    GFXMeshInstance* instance = static_cast<GFXMeshInstance*>(info.renderable);
    GFXMesh* mesh = instance ? instance->GetGFXMesh() : nullptr;
    GFXMeshSubset* subset = mesh && info.subset < mesh->GetSubsetCount() ? mesh->GetSubsetAt(info.subset) : nullptr;
    if (!info.object || !subset) return true;
    const Transform& transform = info.object->GetTransform();
    device->SetModelMatrix(&transform.GetGlobalMatrix(), &transform.GetInverseGlobalMatrix());
    // The soft pass reads the blurred screen texture and not the shadow maps, so it needs no map
    // matrices.
    if (!softPass) {
        const uint8_t n = ReceiverSlotCount();
        for (uint8_t i = 0; i < n; ++i) {
            // The product runs from model space to world and then into the slot's map; it is
            // transposed as a whole, once both steps are combined.
            const Matrix44 toMap = (oBuffer.shadowMatrices[i] * transform.GetGlobalMatrix()).GetTransposed();
            device->SetShadowMatrix(i, &toMap);
        }
    }
    BindSubset(mesh, instance, subset, info.screenSizeFactor);
    if (softPass)
        device->DrawSoftShadow();
    else
        device->DrawShadow(depthOnly);
    return true;
}

}  // namespace EngineCore
}  // namespace Tarvex
