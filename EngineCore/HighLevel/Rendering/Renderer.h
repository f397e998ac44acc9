// Renderer: draws one scene per frame through the graphics device, in a fixed
// order: the cameras that render into render maps, the off-screen HUD
// outputs, the reflections, the main camera, the HUD, the mask and the fade.
//
// Each camera pass sets up the camera, culls the scene into display lists
// (visible shapes, effects, lights and projectors, and the sorted render-info
// lists) and draws background, sky box, the pass slots (terrain, ocean,
// shapes, vegetation, curves, effects: filled by their own drawing code) and
// the full-screen effects.
//
// Promises:
// - The frame allocates nothing once the display lists have grown to the
//   scene: lists are emptied per pass and keep their storage.
// - Bad or missing pieces (no render target, no camera, no scene, absent
//   managers or internal resources) skip their step with a log line where the
//   player should know; nothing crashes.
// - The managers of other subsystems are optional (RendererManagers.h).
// Main thread only; no locks. The kernel owns the main renderer.
#pragma once

#include <cstdint>

#include "EngineCore/HighLevel/Rendering/RendererEffectManager.h"
#include "EngineCore/HighLevel/Rendering/RendererManagers.h"
#include "EngineCore/HighLevel/Rendering/RendererOcean.h"
#include "EngineCore/HighLevel/Rendering/RendererRenderInfo.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/Kernel/KernelRenderer.h"
#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Frustum.h"
#include "EngineCore/LowLevel/Graphics/GFXColor.h"
#include "EngineCore/LowLevel/Graphics/GFXLight.h"

namespace Tarvex {
namespace EngineCore {

class GFXCurve;
class GFXDevice;
class GFXMaterial;
class GFXMesh;
class GFXMeshSubset;
class Object;
class Scene;
class Transform;
struct Plane;

class Renderer : public KernelRenderer {
public:
    enum DisplayMode : uint32_t { kDisplayModePlayer = 0, kDisplayModeEditorFlat = 1, kDisplayModeEditorSolid = 2 };

    // The drawing steps of a camera pass that other parts of the engine fill,
    // in the order the pass calls them.
    enum PassSlot : uint32_t {
        kSlotTerrainBase = 0,
        kSlotTerrainRoads,
        kSlotOcean,
        kSlotShapes,
        kSlotTerrainVegetation,
        kSlotCurves,
        kSlotSfx,
        kPassSlotCount
    };
    // The sorting steps that end the display lists.
    enum SortSlot : uint32_t { kSortShapes = 0, kSortSfx, kSortSlotCount };
    // A slot's body: the renderer, the pass's camera and main-pass flag.
    using SlotFunction = bool (*)(Renderer& renderer, Object* camera, bool mainPass);

    struct CurveEntry {
        Object* object;
        GFXCurve* curve;
    };
    template <typename T>
    using List = Array<T, kMemTagDefault>;

    // Uses the kernel's graphics device (none in tests without a kernel
    // device: pass one to the other constructor).
    Renderer();
    explicit Renderer(GFXDevice* device);
    ~Renderer() override;
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    // The kernel's creator (Kernel::SetRendererCreator).
    static KernelRenderer* Create();

    // ---- The frame ----
    // Draws the scene (null allowed); false only without a render target or
    // with one of zero size. `clear` goes to every BeginScene of the frame.
    bool DrawFrame(Scene* scene, bool clear);
    // One camera pass, with a clip plane or none; false when the camera setup fails.
    bool DrawCamera(Object* camera, const Plane* clipPlane);
    bool DrawMask();

    // ---- Kernel renderer ----
    void Draw(Scene* scene, bool clear) override { DrawFrame(scene, clear); }
    // Overlay movies come with the off-screen renders; until then nothing is drawn.
    void DrawOverlayMovie(KernelMovie* movie) override;
    void QueueHUDTree(KernelHUDTree* tree) override;
    void SetDynamicShadowsEnabled(bool enabled) override;
    void EnableCascadedShadows(bool enabled) override;
    void SetShadowCascadeCount(uint16_t count) override;
    void EnableSoftShadows(bool enabled) override;
    void SetShadowPCFSampleCount(uint16_t count) override;
    void SetShadowMapSize(uint16_t size) override;
    void EnableFixedResolution(bool enabled) override;
    void SetHardwareOcclusionEnabled(bool enabled) override;

    // ---- Camera pass steps ----
    bool SetupCamera(Object* camera, const Plane* clipPlane);
    bool SetupFog(Object* camera);
    bool PrepareShadows(Object* camera);
    bool DrawBackgroundTexture();
    bool DrawSkyBox(Object* camera);
    bool DrawCurves(Object* camera, bool mainPass);
    bool DrawEditionHelpers(Object* camera);
    // Configures the current render target's full-screen effects for the camera.
    void SetupScreenEffects(Object* camera);

    // ---- Display lists ----
    bool SetupDisplayLists(Object* camera, bool mainPass);
    bool IsInFrustum(const Object* object) const { return object->IsInFrustum(oFrustum); }
    bool IsInFrustum(const GFXMeshSubset* subset, const Transform& transform) const;
    const Frustum& GetFrustum() const { return oFrustum; }
    // The reflection passes put the active camera's frustum back between reflectors.
    void SetFrustum(const Frustum& frustum) { oFrustum = frustum; }
    const List<Object*>& GetVisibleShapes() const { return aVisibleShapes; }
    const List<Object*>& GetVisibleSfx() const { return aVisibleSfx; }
    const List<Object*>& GetLights() const { return aLights; }
    const List<float>& GetLightFades() const { return aLightFades; }
    const List<Object*>& GetProjectors() const { return aProjectors; }
    const List<float>& GetProjectorFades() const { return aProjectorFades; }
    List<RendererRenderInfo>& GetOpaqueList() { return aOpaque; }
    List<RendererRenderInfo>& GetAlphaList() { return aAlpha; }
    List<RendererRenderInfo>& GetParticleList() { return aParticles; }
    List<RendererRenderInfo>& GetTrailList() { return aTrails; }
    List<CurveEntry>& GetCurveList() { return aCurves; }

    // The object tests shared with the editor overlay and the scripts.
    static bool IsVisible(const Object* object);
    static bool IsReflectable(const Object* object);
    static bool IsRefractable(const Object* object);
    // The fade of the nearest of the object and its ancestors with distance
    // clipping on; 1 when none has.
    static float GetDistanceClippingFade(const Object* object);

    // ---- Light and projector selection (RendererLighting.cpp) ----
    // Lights go into a fixed pool the device borrows until its light lists
    // are emptied; each selection refills it from the start. Nothing allocates.
    static constexpr uint32_t kLightPoolSize = 32;
    // Light flag bits: not used for objects, not used for boxes (terrain, vegetation).
    static constexpr uint32_t kLightFlagNoObjects = 0x40;
    static constexpr uint32_t kLightFlagNoBoxes = 0x80;
    // The lights of the pass that reach the subset of `object` (null: its
    // bounding sphere alone decides). Returns 1.
    uint32_t SetupLighting(Object* object, GFXMeshSubset* subset);
    // The lights of the pass that reach a world box. Returns 1.
    uint32_t SetupLighting(const Box& box);
    // The projectors of the pass that reach a world box. Returns 1.
    uint32_t SetupProjectors(const Box& box);
    uint32_t SetupProjectors(Object* object, GFXMeshSubset*) { return SetupProjectors(object->GetBoundingBox()); }
    uint32_t GetLightCount() const { return iLightCount; }
    const GFXLight& GetPooledLight(uint32_t index) const { return aLightPool[index < kLightPoolSize ? index : 0]; }
    // The pass's fades, for the passes that weigh them.
    List<float>& GetLightFadesForUpdate() { return aLightFades; }
    List<float>& GetProjectorFadesForUpdate() { return aProjectorFades; }

    // ---- Slots ----
    void SetPassSlot(PassSlot slot, SlotFunction function) {
        if (slot < kPassSlotCount) apPassSlots[slot] = function;
    }
    void SetSortSlot(SortSlot slot, SlotFunction function) {
        if (slot < kSortSlotCount) apSortSlots[slot] = function;
    }

    // ---- Settings and state ----
    void SetDefaultClearColor(GFXColor color) { oDefaultClearColor = color; }
    GFXColor GetDefaultClearColor() const { return oDefaultClearColor; }
    void SetDisplayMode(uint32_t mode) { iDisplayMode = mode; }
    uint32_t GetDisplayMode() const { return iDisplayMode; }
    GFXDevice* GetDevice() const { return pDevice; }
    Scene* GetCurrentScene() const { return pScene; }
    RendererEffectManager& GetEffectManager() { return oEffectManager; }
    RendererShadowManager* GetShadowManager() const { return pShadowManager; }
    RendererOcclusionManager* GetOcclusionManager() const { return pOcclusionManager; }
    RendererReflectionManager* GetReflectionManager() const { return pReflectionManager; }
    RendererHUDManager* GetHUDManager() const { return pHUDManager; }
    RendererEditionManager* GetEditionManager() const { return pEditionManager; }
    GFXMaterial* GetDefaultMaterial() const { return pDefaultMaterial; }
    GFXMaterial* GetOutlineMaterial() const { return pOutlineMaterial; }
    GFXMaterial* GetGeometryMaterial() const { return pGeometryMaterial; }
    GFXMaterial* GetTerrainMaterial() const { return pTerrainMaterial; }
    GFXMaterial* GetSkyMaterial() const { return pSkyMaterial; }
    GFXMaterial* GetOceanMaterial() const { return pOceanMaterial; }
    GFXMesh* GetSkyMesh() const { return pSkyMesh; }
    // The ocean pass the kSlotOcean step draws through (RendererOcean::DrawSlot).
    RendererOcean& GetOceanPass() { return oOceanPass; }

    // Pass flags, set by the reflection manager around its passes.
    bool bReflectionPass = false;
    bool bRefractionPass = false;
    bool bFogOverride = false;
    bool bHeightFog = false;
    float fFogHeight = 0.0f;

private:
    bool CreateInternalResources();
    void DestroyInternalResources();
    void CreateManagers();
    void DrawRenderMapCameras(Scene& scene, bool clear);
    // The fade as the frame's last step.
    void DrawFade();
    void DrawBar(float x0, float y0, float x1, float y1);
    // The display lists' filters.
    bool PassesCommonFilters(const Object* object, bool mirror) const;
    bool IsInCameraSector(const Object* object) const;
    bool IsOccluded(const Object* object) const;
    bool PoolLight(uint32_t type, GFXColor color, const Vector3& vector, float inverseRange);

    GFXDevice* pDevice = nullptr;
    Scene* pScene = nullptr;
    RendererEditionManager* pEditionManager = nullptr;
    RendererEffectManager oEffectManager;
    RendererShadowManager* pShadowManager = nullptr;
    RendererReflectionManager* pReflectionManager = nullptr;
    RendererHUDManager* pHUDManager = nullptr;
    RendererOcclusionManager* pOcclusionManager = nullptr;
    Frustum oFrustum;

    GFXMaterial* pDefaultMaterial = nullptr;
    GFXMaterial* pOutlineMaterial = nullptr;
    GFXMaterial* pGeometryMaterial = nullptr;
    GFXMaterial* pTerrainMaterial = nullptr;
    GFXMaterial* pSkyMaterial = nullptr;
    GFXMaterial* pOceanMaterial = nullptr;
    GFXMesh* pSkyMesh = nullptr;
    bool bSkyWarned = false;
    RendererOcean oOceanPass;

    List<Object*> aVisibleShapes;
    List<Object*> aVisibleSfx;
    List<Object*> aLights;
    List<float> aLightFades;
    List<Object*> aProjectors;
    List<float> aProjectorFades;
    List<RendererRenderInfo> aOpaque;
    List<RendererRenderInfo> aAlpha;
    List<RendererRenderInfo> aParticles;
    List<RendererRenderInfo> aTrails;
    List<CurveEntry> aCurves;
    uint32_t iCameraSector = 0xFFFFFFFFu;
    Vector3 vCameraPosition;

    GFXLight aLightPool[kLightPoolSize];
    uint32_t iLightCount = 0;
    SlotFunction apPassSlots[kPassSlotCount] = {};
    SlotFunction apSortSlots[kSortSlotCount] = {};
    uint32_t iDisplayMode = kDisplayModePlayer;
    GFXColor oDefaultClearColor{0x000000FFu};
};

}  // namespace EngineCore
}  // namespace Tarvex
