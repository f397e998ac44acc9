// RendererShadows: the renderer's dynamic shadows from one light.
//
// It keeps the player's shadow settings, checks every frame what the device
// can do and picks cascaded or trapezoidal maps and hard or soft shadows,
// owns the shadow maps, the three soft-shadow textures and the material the
// casters are drawn with, renders the casters into the maps before the
// camera's shapes (PrepareDraw) and draws the shadows onto the receivers
// between the opaque and the transparent shapes (Draw).
//
// Promises:
// - Only the first listed light casts shadows and only buffer 0 exists.
// - Nothing happens without an initialised device that renders in hardware:
//   both entry points answer false without touching the device.
// - A steady frame allocates nothing: the light, caster and receiver lists,
//   the receiver render infos and the clipping polygons keep their storage.
// - The caster pass restores the device's view and projection matrices and
//   the render target's viewport; the receiver pass leaves the device's
//   shadow slots empty.
// - Resources the device cannot make are left out with a log line; the
//   passes then draw nothing rather than fail.
// Main thread only; the renderer owns the manager.
#pragma once

#include <cstdint>

#include "EngineCore/HighLevel/Rendering/RendererManagers.h"
#include "EngineCore/HighLevel/Rendering/RendererRenderInfo.h"
#include "EngineCore/HighLevel/Rendering/RendererShadowSweep.h"
#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Box.h"
#include "EngineCore/LowLevel/Core/Clipper.h"
#include "EngineCore/LowLevel/Core/Frustum.h"
#include "EngineCore/LowLevel/Core/Matrix44.h"
#include "EngineCore/LowLevel/Core/Vector3.h"

namespace Tarvex {
namespace EngineCore {

class GFXDevice;
class GFXMaterial;
class GFXMesh;
class GFXMeshInstance;
class GFXMeshSubset;
class GFXIndexBuffer;
class GFXPBuffer;
class GFXTexture;

// The shadow data of one light: four cascade slots (the trapezoidal method
// uses slot 0 only) and the receivers to draw.
struct ShadowBuffer {
    static constexpr uint8_t kSlotCount = 4;

    GFXPBuffer* colorPBuffers[kSlotCount] = {};
    GFXTexture* colorTextures[kSlotCount] = {};  // never made here, honoured when set
    GFXTexture* depthTextures[kSlotCount] = {};
    Matrix44 viewMatrices[kSlotCount];
    Matrix44 projMatrices[kSlotCount];
    Matrix44 biasMatrices[kSlotCount];  // clip space to texture space
    Matrix44 shadowMatrices[kSlotCount];
    Matrix44 trapezoidalMatrices[kSlotCount];
    Frustum lightFrustums[kSlotCount];
    Frustum sliceFrustums[kSlotCount];
    Vector3 viewFrustumPoints[kSlotCount][8];
    Box viewFrustumBoxes[kSlotCount];
    float splitDistances[kSlotCount];
    float shadowNear = 0.0f;
    float shadowFar = 0.0f;
    Frustum receiverFrustum;
    uint8_t drawnCascadeCount = 0;
    Array<RendererRenderInfo, kMemTagDefault> receiverInfos;

    ShadowBuffer();
    // Whether the slot holds a map of any kind.
    bool HasMap(uint8_t slot) const {
        return slot < kSlotCount && (colorPBuffers[slot] || colorTextures[slot] || depthTextures[slot]);
    }
};

class RendererShadows : public RendererShadowManager {
public:
    RendererShadows();
    ~RendererShadows() override;
    RendererShadows(const RendererShadows&) = delete;
    RendererShadows& operator=(const RendererShadows&) = delete;

    // The renderer's creator (RendererManagerCreators::shadow).
    static RendererShadowManager* Create();

    // ---- The renderer's side ----
    // Stores the renderer when it changes; a new non-null one gets the caster material.
    void SetRenderer(Renderer* renderer) override;
    ObjectList& GetReceivers() override { return aReceivers; }
    ObjectList& GetCasters() override { return aCasters; }
    ObjectList& GetShadowLights() override { return aLights; }
    void SetCasterMinScreenSize(float size) override { fMinCasterSize = size; }
    void SetClipDistance(float distance) override { fMaxDistance = distance; }
    void SetFadeDistance(float distance) override { fFadeDistance = distance; }
    void PrepareDraw(Object* camera) override { PrepareShadowMaps(camera); }
    bool Draw(Object* camera) override;
    void SetEnabled(bool enabled) override { bShadowsEnabled = enabled; }
    void EnableCascades(bool enabled) override { bCascadesWanted = enabled; }
    void SetCascadeCount(uint16_t count) override;
    void EnableSoftShadows(bool enabled) override { bSoftShadowsWanted = enabled; }
    void SetPCFSampleCount(uint16_t count) override;
    void SetMapSize(uint16_t size) override;
    void EnableFixedResolution(bool enabled) override { bFixedResolution = enabled; }

    // Renders the shadow maps for the camera; false when nothing was rendered.
    bool PrepareShadowMaps(Object* camera);

    // ---- Settings and the method ----
    // Fills the three device test results; false without a usable device.
    bool CheckCapabilities();
    // Chooses method, softness, map size and cascade count; remakes the maps
    // and soft textures that changed. False without a usable device.
    bool SetupBestShadowingMethod();
    bool CreateShadowBuffer(uint8_t buffer, uint8_t slot);
    void DestroyShadowBuffer(uint8_t buffer, uint8_t slot);
    bool CreateShadowBuffers();
    bool SetupShadowBuffers();
    void DestroyShadowBuffers();
    bool CreateSoftShadowTextures();
    // Makes the soft textures half the screen; false when one is missing.
    bool AdjustSoftShadowTextureSize();
    bool SetupSoftShadowTextures();
    void DestroySoftShadowTextures();
    bool CreateShadowCasterMaterial();
    void DestroyShadowCasterMaterial();

    // ---- Lists and passes shared by both methods ----
    bool BuildShadowLightList();
    bool BuildShadowCasterList();
    // Whether the caster's box centre, or one of its edges swept along `sweep`, is in the camera frustum.
    bool IsShadowInsideFrustum(const Object* caster, const Vector3& sweep);
    bool ComputeShadowCastersBoundingBox();
    bool ComputeShadowReceiversBoundingBox();
    void ComputeViewFrustumBoundingBox(uint8_t buffer, uint8_t slot);
    bool DrawShadowCasters(uint8_t buffer, uint8_t slot);
    bool DrawShadowCaster(uint8_t buffer, uint8_t slot, Object* caster);
    bool BuildShadowReceiversRenderInfos(uint8_t buffer);
    bool DrawShadowReceivers(uint8_t buffer);
    bool DrawShadowReceiver(uint8_t buffer, uint32_t info, bool softPass, bool depthOnly);
    // Shadow strength by apparent size: 0 up to 0.05, 1 above 0.2, linear between.
    float ComputeShadowAttenuation(const Object* object) const;
    // The object's size on screen as seen from the current camera, in [0, 1].
    float ComputeApparentSize(const Object* object) const;
    // The index buffer of `subset` for a level of detail.
    static GFXIndexBuffer* SelectIndexBuffer(const GFXMeshSubset* subset, float lod);

    // ---- The methods' matrices ----
    // Cascades: the shadowed depth range and the receivers' frustum, then one
    // slice's corners and its light matrices (false for a light that is not
    // directional or a degenerate fit: the slot is left as it was).
    void ComputeCascadeRange();
    bool ComputeCascadeMatrices(uint8_t slot, Object* light);
    // Trapezoid: the view's corners with the far plane moved onto the
    // casters, and the light matrices of slot 0 (false as above).
    void ComputeTrapezoidFrustumPoints();
    bool ComputeTrapezoidMatrices(Object* light);
    // The warp for light matrices `view` and `projection`; false when the
    // trapezoid is degenerate (camera looking along the light).
    bool ComputeTrapezoidWarp(const Matrix44& view, const Matrix44& projection, Matrix44& warp);

    // ---- Debug views (editor only; nothing in the frame calls them) ----
    // Queue on the renderer's edition manager, and do nothing without one.
    // The casters' box, white at alpha 64.
    void DebugDrawShadowCastersBoundingBox();
    // The twelve edges of the slot's light volume (its view and projection
    // inverted), in white. Bad indices or a singular light matrix draw nothing.
    void DebugDrawLightFrustum(uint8_t buffer, uint8_t slot);

    // ---- State, for the frame and for tests ----
    ShadowBuffer& GetShadowBuffer() { return oBuffer; }
    const Box& GetCastersBox() const { return oCastersBox; }
    const Box& GetReceiversBox() const { return oReceiversBox; }
    GFXMaterial* GetCasterMaterial() const { return pCasterMaterial; }
    GFXTexture* GetSoftShadowTexture(uint32_t i) const { return i < 3 ? apSoftTextures[i] : nullptr; }
    void SetCamera(Object* camera) { pCamera = camera; }
    Object* GetCamera() const { return pCamera; }
    Renderer* GetRenderer() const { return pRenderer; }
    bool IsEnabled() const { return bShadowsEnabled; }
    bool AreCascadesWanted() const { return bCascadesWanted; }
    bool AreCascadesInUse() const { return bCascadesInUse; }
    bool AreSoftShadowsWanted() const { return bSoftShadowsWanted; }
    bool AreSoftShadowsInUse() const { return bSoftShadowsInUse; }
    bool IsTrapezoidWarpOn() const { return bTrapezoidFlag; }
    bool IsFixedResolution() const { return bFixedResolution; }
    bool IsRenderingToTexture() const { return bRenderingToTexture; }
    bool AreDepthMapsSupported() const { return bDepthMapsSupported; }
    bool AreCascadesSupported() const { return bCascadesSupported; }
    bool AreSoftShadowsSupported() const { return bSoftShadowsSupported; }
    uint8_t GetCascadeCount() const { return iCascadeCount; }
    uint8_t GetWantedCascadeCount() const { return iWantedCascadeCount; }
    uint8_t GetPCFSampleCount() const { return iPCFSampleCount; }
    uint16_t GetMapSize() const { return iMapSize; }
    uint16_t GetWantedMapSize() const { return iWantedMapSize; }
    float GetMinCasterSize() const { return fMinCasterSize; }
    float GetMaxDistance() const { return fMaxDistance; }
    float GetFadeDistance() const { return fFadeDistance; }
    void SetCastersBox(const Box& box) { oCastersBox = box; }
    void SetTrapezoidWarp(bool on) { bTrapezoidFlag = on; }
    void SetCascadesInUse(bool on) { bCascadesInUse = on; }
    void SetSoftShadowsInUse(bool on) { bSoftShadowsInUse = on; }

private:
    GFXDevice* Device() const;
    // The device's first test: initialised and rendering in hardware.
    bool IsDeviceUsable() const;
    // The per-method passes (cascades or trapezoid).
    bool PrepareCascades();
    bool DrawCascades();
    bool PrepareTrapezoid();
    bool DrawTrapezoid();
    void SetShadowAmbientFromScene();
    // Before either pass: fog off and the device's light lists empty.
    void QuietDevice();
    // Receivers drawn per frame: drawn cascades, or 1 for the trapezoid.
    uint8_t ReceiverSlotCount() const;
    // Binds the subset's streams for a draw (skinning, primitive type, sources).
    void BindSubset(GFXMesh* mesh, GFXMeshInstance* instance, GFXMeshSubset* subset, float lod);
    static void BindSubset(GFXDevice& device, GFXMesh* mesh, GFXMeshInstance* instance, GFXMeshSubset* subset,
                           float lod);
    // One caster of the pass into the map whose light frustum is `frustum`.
    void DrawCaster(GFXDevice& device, const Frustum& frustum, Object& caster);
    // The exact caster test: one of the box's twelve edges, swept, clips to a non-empty polygon.
    bool SweptEdgesInsideFrustum(const Frustum& frustum, const Box& box, const Vector3& sweep);

    Renderer* pRenderer = nullptr;
    GFXMaterial* pCasterMaterial = nullptr;
    GFXTexture* apSoftTextures[3] = {};
    Object* pCamera = nullptr;
    ObjectList aCasters;
    ObjectList aReceivers;
    ObjectList aLights;
    ShadowBuffer oBuffer;
    float fMaxDistance = 1000.0f;
    float fFadeDistance = 700.0f;
    Box oCastersBox;
    Box oReceiversBox;
    float fMinCasterSize = 0.03f;
    Clipper oClipper;
    Clipper::Polygon aClipInput;
    Clipper::Polygon aClipOutput;
    ShadowSweepTest oSweepTest;  // the caster list's per-frame quick answers
    bool bShadowsEnabled = true;
    bool bDepthMapsSupported = false;
    bool bCascadesSupported = false;
    bool bSoftShadowsSupported = false;
    bool bCascadesWanted = true;
    bool bSoftShadowsWanted = true;
    bool bTrapezoidFlag = false;
    bool bCascadesInUse = false;
    bool bRenderingToTexture = false;
    bool bSoftShadowsInUse = true;
    bool bFixedResolution = false;
    uint8_t iCascadeCount = 4;
    uint8_t iPCFSampleCount = 4;
    uint16_t iMapSize = 512;
    uint16_t iWantedMapSize = 512;
    uint8_t iWantedCascadeCount = 4;
    // The trapezoid's light got matrices this frame; its fit is degenerate (warned once).
    bool bTrapezoidLightReady = false;
    bool bTrapezoidDegenerate = false;
    // A debug view was asked for a buffer or slot that does not exist (warned once).
    bool bDebugIndexWarned = false;
};

}  // namespace EngineCore
}  // namespace Tarvex
