// The device record: targets, matrices, sources, overrides, lights,
// projectors, shadow slots and the scene protocol.
#include <cmath>
#include <cstring>

#include "EngineCore/LowLevel/Graphics/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXFont.h"
#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXLight.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXPBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderTarget.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"
#include "EngineCore/LowLevel/Resource/Resource.h"

namespace Tarvex {
namespace EngineCore {

namespace {

// The reference rule of every counted field.
template <typename T>
void ReplaceInput(T*& field, T* value) {
    // The early return matters: with the same pointer on both sides, releasing first could destroy
    // an object whose only reference is this field. Otherwise the old object loses one reference
    // and the new one gains one; null is accepted on either side and simply skips its half.
    if (field == value) return;
    if (field) field->Release();
    field = value;
    if (value) value->AddRef();
}

// The vector part of q v q*.
Vector3 Rotate(const Quaternion& q, const Vector3& v) {
    // Works without building a matrix: t = w v + u x v, then the result is u (u . v) + w t + u x
    // t. A quarter turn about z, q = (0, 0, 0.707, 0.707), takes v = (1, 0, 0) to t = (0.707,
    // 0.707, 0) and then to (0.5, 0.5, 0) + (-0.5, 0.5, 0) = (0, 1, 0). The quaternion must have
    // unit length, or the result is scaled by its squared length.
    const Vector3 u(q.x, q.y, q.z);
    const Vector3 t = v * q.w + u.Cross(v);
    const float s = u.Dot(v);
    return u * s + t * q.w + u.Cross(t);
}

}  // namespace

// Gives back each counted reference through the same setters that took it, passing null. The
// render targets go near the end because the check on the current context still has to ask the
// target for its context.
GFXDevice::~GFXDevice() {
    ReleaseBuiltInResources();
    SetDefaultFont(nullptr);
    DropPerDrawReferences();
    ResetMaterialOverrides();
    for (uint8_t slot = 0; slot < kShadowSlotCount; ++slot) {
        SetShadowPBuffer(slot, nullptr);
        SetShadowColorTexture(slot, nullptr);
        SetShadowDepthTexture(slot, nullptr);
    }
    // Must precede the release below: that may drop the target's last reference, and the global
    // pointer would then outlive the context it names. A current context belonging to another
    // target is left alone.
    if (inputs.renderTarget && GFXDeviceContext::GetCurrent() == inputs.renderTarget->GetDeviceContext())
        pCurrentGFXDeviceContext = nullptr;
    ReplaceInput<GFXRenderTarget>(inputs.renderTarget, nullptr);
    ReplaceInput<GFXRenderTarget>(pDefaultRenderTarget, nullptr);
    if (GetCurrent() == this) GFXHardwareObjects::SetCurrent(nullptr);
}

// Drops the five buffers and the light map together. Shared by Reset() and
// DropPerDrawReferences(), so a new counted source field belongs here, and in the list EndScene()
// keeps for itself.
void GFXDevice::ReleaseSources() {
    TouchStates();
    ReplaceInput<GFXVertexBuffer>(inputs.vertexSource, nullptr);
    ReplaceInput<GFXIndexBuffer>(inputs.indexSource, nullptr);
    ReplaceInput<GFXVertexBuffer>(inputs.colorSource, nullptr);
    ReplaceInput<GFXVertexBuffer>(inputs.tangentSource, nullptr);
    ReplaceInput<GFXVertexBuffer>(inputs.lightMapSource, nullptr);
    ReplaceInput<GFXTexture>(inputs.lightMap, nullptr);
}

// Clears both the lights gathered by AddLight() and the per-pass lists. AddLight() makes no AddRef
// call, so there is no Release call to match here.
void GFXDevice::EmptyLightLists() {
    TouchLights();
    inputs.dirLights.RemoveAll(false);
    inputs.pointLights.RemoveAll(false);
    inputs.passDirLights.RemoveAll(false);
    inputs.passPointLights.RemoveAll(false);
}

// Run when the target changes and on destruction, so that no material, source, light or skinning
// matrix set for one target is carried over to the next.
void GFXDevice::DropPerDrawReferences() {
    TouchStates();
    SetMaterial(nullptr);
    ReleaseSources();
    EmptyLightLists();
    inputs.skinningMatrices.RemoveAll(false);
}

// ---- Render targets ----

void GFXDevice::SetDefaultRenderTargetReference(GFXRenderTarget* target) {
    TouchStates();
    ReplaceInput(pDefaultRenderTarget, target);
}

bool GFXDevice::SetRenderTarget(GFXRenderTarget* target) {
    TouchStates();
    // Setting the same target again is free of side effects: material, sources and lights survive,
    // and the context is not made current a second time.
    if (target == inputs.renderTarget) return true;
    DropPerDrawReferences();
    ReplaceInput(inputs.renderTarget, target);
    // The target is already recorded when the context switch is tried, so a false result does not
    // mean that the former target is still in place. A null target leaves no context current.
    return GFXDeviceContext::SetCurrent(target ? target->GetDeviceContext() : nullptr);
}

bool GFXDevice::SetDefaultRenderTarget() {
    TouchStates();
    // The result of the switch is not passed on. With no default target recorded this selects
    // null, which also clears the current context.
    SetRenderTarget(pDefaultRenderTarget);
    return true;
}

KernelRenderTarget* GFXDevice::GetRenderTarget() const { return inputs.renderTarget; }

void GFXDevice::SetRenderTarget(KernelRenderTarget* target) {
    TouchStates();
    // The graphics render target is the only kind of render target there is.
    SetRenderTarget(static_cast<GFXRenderTarget*>(target));
}

// ---- Shadows ----

bool GFXDevice::SetShadowAmbient(GFXColor color) {
    // This setter and the four after it only record a value, without range checks.
    TouchStates();
    inputs.shadowAmbientColor = color;
    return true;
}
bool GFXDevice::SetShadowFadeDistance(float distance) {
    TouchStates();
    inputs.shadowFadeDistance = distance;
    return true;
}
bool GFXDevice::SetShadowClipDistance(float distance) {
    TouchStates();
    inputs.shadowClipDistance = distance;
    return true;
}
bool GFXDevice::SetShadowPCFScale(float scale) {
    TouchStates();
    inputs.shadowPCFScale = scale;
    return true;
}
bool GFXDevice::SetShadowPCFSamples(uint8_t samples) {
    TouchStates();
    inputs.shadowPCFSamples = samples;
    return true;
}

// The slot is checked before the array is touched. The record holds its own reference to the
// buffer, and passing null empties the slot; the destructor and Reset() rely on that. The colour
// and depth texture setters follow the same rule.
bool GFXDevice::SetShadowPBuffer(uint8_t slot, GFXPBuffer* pbuffer) {
    TouchStates();
    if (slot >= kShadowSlotCount) return false;
    ReplaceInput(inputs.shadowPBuffers[slot], pbuffer);
    return true;
}
bool GFXDevice::SetShadowColorTexture(uint8_t slot, GFXTexture* texture) {
    TouchStates();
    if (slot >= kShadowSlotCount) return false;
    ReplaceInput(inputs.shadowColorTextures[slot], texture);
    return true;
}
bool GFXDevice::SetShadowDepthTexture(uint8_t slot, GFXTexture* texture) {
    TouchStates();
    if (slot >= kShadowSlotCount) return false;
    ReplaceInput(inputs.shadowDepthTextures[slot], texture);
    return true;
}
// Hands out the pointer without adding a reference, so a caller that keeps it must call AddRef
// itself. An empty slot and a slot out of range both give null with a true result: test the
// pointer, not the return value.
bool GFXDevice::GetShadowPBuffer(uint8_t slot, GFXPBuffer*& pbuffer) const {
    pbuffer = slot < kShadowSlotCount ? inputs.shadowPBuffers[slot] : nullptr;
    return true;
}
bool GFXDevice::GetShadowColorTexture(uint8_t slot, GFXTexture*& texture) const {
    texture = slot < kShadowSlotCount ? inputs.shadowColorTextures[slot] : nullptr;
    return true;
}
bool GFXDevice::GetShadowDepthTexture(uint8_t slot, GFXTexture*& texture) const {
    texture = slot < kShadowSlotCount ? inputs.shadowDepthTextures[slot] : nullptr;
    return true;
}
bool GFXDevice::SetShadowSplitDistance(uint8_t slot, float distance) {
    TouchStates();
    if (slot >= kShadowSlotCount) return false;
    inputs.shadowSplitDistances[slot] = distance;
    return true;
}
// The matrix is copied, so the caller's may change afterwards. Unlike the pointer getters, the
// matrix getter reports a bad slot with false and then leaves the output unwritten.
bool GFXDevice::SetShadowMatrix(uint8_t slot, const Matrix44* matrix) {
    TouchStates();
    if (slot >= kShadowSlotCount || !matrix) return false;
    inputs.shadowMatrices[slot] = *matrix;
    return true;
}
bool GFXDevice::GetShadowMatrix(uint8_t slot, Matrix44* matrix) const {
    if (slot >= kShadowSlotCount || !matrix) return false;
    *matrix = inputs.shadowMatrices[slot];
    return true;
}

// ---- Matrices ----

bool GFXDevice::SetModelMatrix(const Matrix44* model, const Matrix44* inverse) {
    // The model matrix is required and is read without a null check. A caller that already has the
    // inverse can pass it to save the inversion; it is stored as given and not compared with the
    // model matrix, so a mismatched pair would, for one, misalign the axes of local-space
    // particles.
    TouchMatrices();
    ReportCall(GFXDrawCall::kSetModelMatrix, 0, 0, 0.0f, 0.0f, 0.0f, 0.0f, model, inverse);
    inputs.modelMatrix = *model;
    if (inverse)
        inputs.inverseModelMatrix = *inverse;
    else
        inputs.inverseModelMatrix.SetInverse(*model);
    return true;
}
// The comma operator copies first and then yields true, so these getters cannot report failure;
// the output pointer must not be null.
bool GFXDevice::GetModelMatrix(Matrix44* matrix) const { return *matrix = inputs.modelMatrix, true; }
bool GFXDevice::GetViewMatrix(Matrix44* matrix) const { return *matrix = inputs.viewMatrix, true; }
bool GFXDevice::GetProjMatrix(Matrix44* matrix) const { return *matrix = inputs.projMatrix, true; }
bool GFXDevice::SetProjMatrix(const Matrix44* matrix) {
    TouchMatrices();
    ReportCall(GFXDrawCall::kSetProjMatrix, 0, 0, 0.0f, 0.0f, 0.0f, 0.0f, matrix);
    return inputs.projMatrix = *matrix, true;
}

bool GFXDevice::SetViewMatrix(const Matrix44* matrix) {
    TouchMatrices();
    ReportCall(GFXDrawCall::kSetViewMatrix, 0, 0, 0.0f, 0.0f, 0.0f, 0.0f, matrix);
    inputs.viewMatrix = *matrix;
    // The axes start as the world axes, both as input for the rotation below and as the result if
    // the matrix cannot be decomposed. In that case the call still returns true, and rotation,
    // scale, shear and position keep the values of the previous view.
    inputs.viewAxisX = Vector3(1.0f, 0.0f, 0.0f);
    inputs.viewAxisY = Vector3(0.0f, 1.0f, 0.0f);
    inputs.viewAxisZ = Vector3(0.0f, 0.0f, 1.0f);
    Vector3 translation;
    Quaternion rotation;
    Vector3 scale, shear;
    if (!inputs.viewMatrix.ExtractTransfo(translation, rotation, scale, shear)) return true;
    inputs.viewRotation = rotation;
    inputs.viewScale = scale;
    inputs.viewShear = shear;
    inputs.viewAxisX = Rotate(rotation, inputs.viewAxisX);
    inputs.viewAxisY = Rotate(rotation, inputs.viewAxisY);
    inputs.viewAxisZ = Rotate(rotation, inputs.viewAxisZ);
    // Turns the view translation back into a world position. With no rotation and a translation of
    // (0, 0, -10) the camera stands at (0, 0, 10). The extracted scale and shear are stored but
    // play no part in this.
    inputs.viewPosition = Rotate(rotation, -translation);
    return true;
}

bool GFXDevice::SetTileOffsetAndScale(const Vector2& offset, const Vector2& scale) {
    TouchStates();
    inputs.tileOffset = offset;
    inputs.tileScale = scale;
    return true;
}

// ---- Sources ----

bool GFXDevice::SetIndexSource(GFXIndexBuffer* buffer) {
    // Like the other source setters, this holds a reference until the source is replaced or until
    // EndScene(), Reset() or a change of render target drops it. Null is a valid way to unset one.
    TouchStates();
    return ReplaceInput(inputs.indexSource, buffer), true;
}
bool GFXDevice::SetVertexSource(GFXVertexBuffer* buffer) {
    TouchStates();
    return ReplaceInput(inputs.vertexSource, buffer), true;
}
bool GFXDevice::SetColorSource(GFXVertexBuffer* buffer) {
    TouchStates();
    return ReplaceInput(inputs.colorSource, buffer), true;
}
bool GFXDevice::SetTangentSource(GFXVertexBuffer* buffer) {
    TouchStates();
    return ReplaceInput(inputs.tangentSource, buffer), true;
}
bool GFXDevice::SetLightMapSource(GFXVertexBuffer* buffer) {
    TouchStates();
    return ReplaceInput(inputs.lightMapSource, buffer), true;
}
bool GFXDevice::SetLightMap(GFXTexture* texture) {
    TouchStates();
    return ReplaceInput(inputs.lightMap, texture), true;
}

// ---- Material ----

bool GFXDevice::SetMaterial(GFXMaterial* material) {
    TouchMaterial();
    ReplaceInput(pMaterial, material);
    // Runs even if the material is the same as before, so setting it again picks up changes made
    // to it in the meantime. Null goes through here as well, which is how DropPerDrawReferences()
    // clears the material.
    FillMaterialState(pMaterial, oMaterial, aMaterialModifiers);
    oMaterialSource.known = false;  // the next refresh reads it whole
    return true;
}

bool GFXDevice::SetDefaultFont(GFXFont* font) { return ReplaceInput(pDefaultFont, font), true; }

// ---- Overrides ----

void GFXDevice::SetMaterialOverriddenBaseMap(Resource* map, uint8_t kind) {
    TouchMaterial();
    // The kind is written only together with a new map; repeating the current map leaves the
    // recorded kind as it is.
    if (map == inputs.baseMapOverride) return;
    ReplaceInput(inputs.baseMapOverride, map);
    inputs.baseMapOverrideKind = kind;
}

void GFXDevice::SetMaterialOverriddenEffectMap(Resource* map, uint8_t kind) {
    TouchMaterial();
    if (map == inputs.effectMapOverride) return;
    ReplaceInput(inputs.effectMapOverride, map);
    inputs.effectMapOverrideKind = kind;
}

void GFXDevice::ResetMaterialOverrides() {
    TouchMaterial();
    // Besides colours and value pairs, this releases the two override maps, which is why the
    // destructor calls it.
    inputs.emissiveOverride = inputs.ambientOverride = GFXColor(0u);
    inputs.diffuseOverride = inputs.specularOverride = GFXColor(0u);
    ReplaceInput<Resource>(inputs.baseMapOverride, nullptr);
    ReplaceInput<Resource>(inputs.effectMapOverride, nullptr);
    inputs.baseMapOverrideKind = inputs.effectMapOverrideKind = 0;
    inputs.effectIntensityOverride = inputs.opacityOverride = Vector2(0.0f, 0.0f);
    inputs.opacityThresholdOverride = inputs.normalMapIntensityOverride = Vector2(0.0f, 0.0f);
    for (int map = 0; map < 2; ++map) {
        inputs.uvOffset[map] = Vector2(0.0f, 0.0f);
        inputs.uvRotation[map] = Vector3(0.0f, 0.0f, 0.0f);
        inputs.uvScale[map] = Vector2(1.0f, 1.0f);
        inputs.uvOffsetSet[map] = inputs.uvRotationSet[map] = false;
        // The neutral scale of 1 is marked as set, while the neutral offset and rotation are
        // marked as not set.
        inputs.uvScaleSet[map] = true;
    }
}

bool GFXDevice::SetLightMapMappingModifier(const Vector2& offset, const Vector2& scale) {
    TouchStates();
    GFXTextureMappingModifier& m = inputs.lightMapModifier;
    // Cleared first, so that the flags describe this call only. The waves of skipped entries keep
    // their old contents, and only the missing bit marks them as unused.
    m.flags = 0;
    struct Entry {
        float value;
        uint8_t bit;
        Wave* wave;
    } entries[] = {{offset.x, GFXTextureMappingModifier::kOffsetU, &m.offsetU},
                   {offset.y, GFXTextureMappingModifier::kOffsetV, &m.offsetV},
                   {scale.x, GFXTextureMappingModifier::kScaleU, &m.scaleU},
                   {scale.y, GFXTextureMappingModifier::kScaleV, &m.scaleV}};
    // Each entry ties a value to its flag bit and its wave. An offset of (0, 0.25) with a scale of
    // (2, 2) sets the bits for offset V, scale U and scale V and leaves offset U out. A scale of 0
    // therefore counts as not given, rather than as a collapse to one point.
    for (const Entry& e : entries) {
        // Zero and NaN are skipped alike (a NaN never compares unequal to zero here).
        if (!(e.value != 0.0f) || std::isnan(e.value)) continue;
        m.flags |= e.bit;
        e.wave->iType = Wave::kConstant;
        e.wave->fBase = e.value;
    }
    return true;
}

// ---- Lights and projectors ----

void GFXDevice::AddLight(const GFXLight* light) {
    TouchLights();
    // The shift drops the lowest byte, the alpha, so only red, green and blue decide: 0x000000FF
    // is black and skipped, 0x01000000 is kept. Black lights would add nothing but still take up a
    // place in the lists.
    if (!light || (light->color.GetValue() >> 8) == 0) return;
    // Anything that is not directional lands in the point list, whatever its type. The list is
    // given the caller's pointer, so the light has to stay alive until the lists are emptied.
    if (light->type == GFXLight::kDirectional)
        inputs.dirLights.Add(light);
    else
        inputs.pointLights.Add(light);
}

void GFXDevice::AddProjector(const Matrix44* placement, const Matrix44* projection, float clipMin, float clipMax,
                             uint8_t mapKind, Resource* map, GFXColor color, uint8_t blendMode) {
    TouchStates();
    Projector p;
    // Both matrices are copied into the entry and must not be null. Each call appends one more
    // projector, without looking for duplicates.
    p.placement = *placement;
    p.projection = *projection;
    p.clipMin = clipMin;
    p.clipMax = clipMax;
    p.color = color;
    p.blendMode = blendMode;
    p.mapKind = mapKind;
    p.map = map;
    inputs.projectors.Add(p);
}

// ---- Buffer access ----

bool GFXDevice::SetColorBufferAcces(bool write) {
    TouchStates();
    inputs.colorWrite = write;
    // The record is written first and kept even without a context; with one, the state is also
    // passed on at once rather than at the next setup. The depth and stencil versions work the
    // same way.
    if (GFXDeviceContext* c = GFXDeviceContext::GetCurrent()) c->SetColorWriteEnable(write);
    return true;
}

bool GFXDevice::SetDepthBufferAcces(bool test, bool write) {
    TouchStates();
    inputs.depthTest = test;
    inputs.depthWrite = write;
    if (GFXDeviceContext* c = GFXDeviceContext::GetCurrent()) {
        c->SetDepthTestEnable(test);
        c->SetDepthWriteEnable(write);
    }
    return true;
}

bool GFXDevice::SetStencilBufferAcces(bool test, bool write) {
    TouchStates();
    inputs.stencilTest = test;
    inputs.stencilWrite = write;
    if (GFXDeviceContext* c = GFXDeviceContext::GetCurrent()) {
        c->SetStencilTestEnable(test);
        c->SetStencilWriteEnable(write);
    }
    return true;
}

// ---- Scene protocol ----

bool GFXDevice::BeginScene(bool clear) {
    TouchStates();
    ReportCall(GFXDrawCall::kBeginScene, clear);
    bInScene = true;
    // Both warning flags are rearmed here, once per scene.
    bProjectorWarned = false;
    b2DWarned = false;
    SetupViewport();
    GFXDeviceContext* context = GFXDeviceContext::GetCurrent();
    // By now the scene is already marked as begun, so a false result still leaves bInScene set
    // until EndScene() clears it.
    if (!context) return false;
    if (clear) context->Clear(true, true, true, inputs.clearColor);
    // The states are reset and applied after the clear and before the context's own BeginScene(),
    // so the scene's first draw starts from a known state.
    context->Reset();
    context->ApplyChanges();
    oTimer.Update();
    // Sampled once here, so whatever reads fSceneTime sees the same time throughout the scene.
    fSceneTime = oTimer.GetElapsed();
    return context->BeginScene();
}

bool GFXDevice::EndScene() {
    TouchStates();
    ReportCall(GFXDrawCall::kEndScene);
    inputs.fogEnabled = false;
    // References are dropped before the context is looked up, so they go even when there is none
    // and the call returns false. The material, the override colours and the mapping overrides are
    // not touched and carry over into the next scene.
    ReplaceInput<GFXVertexBuffer>(inputs.vertexSource, nullptr);
    ReplaceInput<GFXVertexBuffer>(inputs.colorSource, nullptr);
    ReplaceInput<GFXVertexBuffer>(inputs.tangentSource, nullptr);
    ReplaceInput<GFXIndexBuffer>(inputs.indexSource, nullptr);
    ReplaceInput<GFXVertexBuffer>(inputs.lightMapSource, nullptr);
    ReplaceInput<GFXTexture>(inputs.lightMap, nullptr);
    ReplaceInput<Resource>(inputs.baseMapOverride, nullptr);
    inputs.baseMapOverrideKind = 0;
    ReplaceInput<Resource>(inputs.effectMapOverride, nullptr);
    inputs.effectMapOverrideKind = 0;
    EmptyLightLists();
    bInScene = false;
    GFXDeviceContext* context = GFXDeviceContext::GetCurrent();
    if (!context) return false;
    // The programs are unset before ApplyChanges(), so that the change reaches the device while
    // the scene is still open.
    context->vertexProgram = 0;
    context->fragmentProgram = 0;
    context->Reset();
    context->ApplyChanges();
    return context->EndScene();
}

bool GFXDevice::Reset() {
    TouchStates();
    // Before initialisation there is nothing to drop, and that counts as success. Otherwise
    // sources, shadow slots, lights and skinning matrices go, while the material and the render
    // target stay.
    if (!bInitialized) return true;
    ReleaseSources();
    for (uint8_t slot = 0; slot < kShadowSlotCount; ++slot) {
        SetShadowPBuffer(slot, nullptr);
        SetShadowColorTexture(slot, nullptr);
        SetShadowDepthTexture(slot, nullptr);
    }
    EmptyLightLists();
    inputs.skinningMatrices.RemoveAll(false);
    // Cleared along with the matrices, since a skinned draw would have none left to use.
    bSkinnedDraw = false;
    return true;
}

bool GFXDevice::Clear(bool color, bool depth, bool stencil) {
    // The report packs the three switches into one number: colour is 1, depth 2 and stencil 4, so
    // clearing colour and stencil is reported as 5.
    ReportCall(GFXDrawCall::kClear, uint32_t(color) | uint32_t(depth) << 1 | uint32_t(stencil) << 2, inputs.clearColor.GetValue());
    SetupViewport();
    if (GFXDeviceContext* context = GFXDeviceContext::GetCurrent())
        context->Clear(color, depth, stencil, inputs.clearColor);
    return true;
}

bool GFXDevice::Clear(bool color, bool depth, bool stencil, GFXColor clearColor) {
    // The colour given applies to this clear only; the recorded clear colour, which BeginScene()
    // uses, stays as it was.
    ReportCall(GFXDrawCall::kClear, uint32_t(color) | uint32_t(depth) << 1 | uint32_t(stencil) << 2, clearColor.GetValue());
    if (GFXDeviceContext* context = GFXDeviceContext::GetCurrent()) context->Clear(color, depth, stencil, clearColor);
    return true;
}

void GFXDevice::Swap() {
    if (GFXDeviceContext* context = GFXDeviceContext::GetCurrent()) context->Swap();
}

}  // namespace EngineCore
}  // namespace Tarvex
