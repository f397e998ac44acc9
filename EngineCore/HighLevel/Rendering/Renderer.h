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
#include "EngineCore/LowLevel/Core/Sphere.h"
#include "EngineCore/LowLevel/Core/GFXColor.h"
#include "EngineCore/LowLevel/Graphics/GFXLight.h"

namespace Tarvex {
namespace EngineCore {

class GFXCurve;
class GFXDevice;
class GFXIndexBuffer;
class GFXMaterial;
class GFXMesh;
class GFXMeshInstance;
class GFXMeshSubset;
class GFXPixelBuffer;
class GFXRenderMap;
class GFXRenderTarget;
class GFXTexture;
class GFXVertexBuffer;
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
    // The movie's current picture over black, fitted to the target with its
    // aspect kept (Renderer_OverlayMovie.cpp). Null draws the black alone.
    void DrawOverlayMovie(KernelMovie* movie) override;
    // The rectangle (x0, y0, x1, y1 in -1..1) that fits a picture of aspect
    // `picture` into a target of aspect `target`.
    static void ComputeOverlayMovieRect(float picture, float target, float (&rect)[4]);
    // The share of a texture of side `texture` that a picture of side
    // `picture` fills (movie textures are padded to powers of two); 0 for an
    // empty texture, at most 1.
    static float ComputeOverlayMovieTextureScale(uint16_t picture, uint16_t texture);
    void QueueHUDTree(KernelHUDTree* tree) override;

    // ---- Special renders (Renderer_SpecialRenders.cpp) ----
    // Each answers false at once without a current render target, and puts
    // back what it changes: the viewport, the active camera's rotation, field
    // of view and tile rectangle, and the device's tile offset and scale.
    // The frame with the active camera restricted to the sub-rectangle (x0, y0)
    // to (x1, y1) of its view (fractions), enlarged to the whole viewport;
    // false without an active camera.
    bool DrawTile(Scene* scene, float x0, float y0, float x1, float y1, bool clear);
    // The frame at width x height into `destination`, in tiles of the target's
    // size when it is larger than the target. False when the destination
    // holds fewer than width x height pixels (warned), or a tile cannot be
    // copied (the tiles copied before stay).
    bool DrawToPixelBuffer(Scene* scene, uint32_t width, uint32_t height, GFXPixelBuffer* destination);
    // Copies tile (i, j) of tw x th pixels of p bytes into a picture of w x h:
    // what lies past the picture's right or bottom edge is left out.
    static void CopyPixelTile(const uint8_t* tile, uint32_t tw, uint32_t th, uint8_t* picture, uint32_t w,
                              uint32_t h, uint32_t i, uint32_t j, uint32_t p);
    // One of the six 90-degree views (0 ahead, 1 to 3 turning about y, 4 up,
    // 5 down) of the active camera; false for another face (camera untouched)
    // or without an active camera.
    bool DrawCubeFace(Scene* scene, uint32_t face, bool clear);
    // Four 90-degree views side by side around the active camera's heading;
    // true when any of them was drawn.
    bool DrawPanoramic(Scene* scene, bool unused);

    // ---- Passes into render maps (Renderer.cpp) ----
    // How one pass draws into a render map: straight into its textures, or
    // into the corner of the frame buffer that the colour texture will
    // receive, copied afterwards. Shared by the render-map cameras and the
    // off-screen HUD outputs.
    struct RenderMapPass {
        GFXRenderTarget* target = nullptr;
        GFXTexture* color = nullptr;
        bool intoTexture = false;
        float keptWidth = 1.0f, keptHeight = 1.0f;
    };
    // Fits the map to the current target (to its desired size when
    // `desiredSizeIntoTextures` and it goes into its textures), directs the
    // drawing and sets the viewport's scales. False, with nothing changed,
    // without a target or when the map has no colour texture.
    bool BeginRenderMapPass(GFXRenderMap& map, bool desiredSizeIntoTextures, RenderMapPass& pass);
    // Gives the drawing back to the target (copying the frame buffer into the
    // texture when `drawn` and it went there) and restores the scales.
    void EndRenderMapPass(const RenderMapPass& pass, bool drawn);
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

    // ---- Light and projector selection (Renderer_Lighting.cpp) ----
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

    // ---- Shape drawing (Renderer_Shapes.cpp) ----
    // Fills and sorts the opaque, alpha and curve lists from the visible
    // shapes (called by the display lists unless a sort slot replaces it).
    void SortShapeObjects(Object* camera);
    // Draws the opaque list, then the occlusion queries and dynamic shadows
    // (main pass only), then the alpha list; or the editor display modes.
    // Returns 1.
    uint32_t DrawShapeObjects(Object* camera, bool mainPass);
    // The specular override of a draw (integer channel steps): the override
    // colour `c` blended over the material's by c's alpha, faded towards black
    // by the size fade k; black with alpha k x 255 when c's alpha is 0.
    static GFXColor ComputeSpecularOverride(GFXColor material, GFXColor c, float sizeFactor, float minSize,
                                            float fadeSize);
    // The normal-map fade at size factor s (1 = off); false when the tangent
    // buffer is to be dropped (s below the minimum).
    static float ComputeNormalMapFade(float s, float minSize, float fadeSize, bool& keepTangents);

    // ---- Mesh draw helpers (Renderer_MeshHelpers.cpp) ----
    // Shared by the shape, terrain and vegetation passes and the shadow manager.
    // |box extent| / |box centre - camera position| x the camera's
    // level-of-detail factor, clamped to 0..1; 0 for a camera at the centre.
    static float ComputeScreenSizeFactor(const Object* camera, const Box& worldBox);
    static float ComputeScreenSizeFactor(const Object* camera, const Object* object) {
        return ComputeScreenSizeFactor(camera, object->GetBoundingBox());
    }
    // The index buffer to draw a subset with at size factor s: the subset's
    // own, or the deepest level whose thresholds (and all before it) lie above s.
    static GFXIndexBuffer* GetLODIndexBuffer(const GFXMeshSubset* subset, float sizeFactor);
    // Places the instance: the object's global matrix, or a point or axis
    // billboard facing the camera.
    void SetupModelMatrix(Object* camera, Object* object, const GFXMeshInstance* instance);
    // Fills the device's skinning list for one subset. A joint entry that is
    // 255 or does not resolve gets the identity, so every later bone keeps its
    // palette index. False when nothing is skinned.
    bool SetupSkinning(const GFXMesh* mesh, const GFXMeshInstance* instance, const GFXMeshSubset* subset);
    // Draws every subset of the object's mesh in one flat colour with the
    // geometry material (editor modes and overlays). Returns 1.
    uint32_t DrawShapeObjectGeometry(Object* camera, Object* object, GFXColor color, bool wireframe,
                                     bool useVertexColors, bool colorAsDiffuse, bool coarserDetail, bool depthWrite,
                                     float depthOffset, GFXVertexBuffer* colorBuffer);

    // ---- Terrain ground and roads (Renderer_Terrain.cpp) ----
    // The kSlotTerrainBase and kSlotTerrainRoads steps. The ground is drawn
    // from the chunk tree's active nodes of the frame's terrain update
    // (occluders, sector and frustum culled, per-node maps and lightmap
    // mapping; display modes 1 and 2 under the editor's head light). Both
    // answer true; nothing happens without a terrain.
    bool DrawTerrainBase(Object* camera, bool mainPass);
    bool DrawTerrainBase_BakedLayers(Object* camera, bool mainPass);
    // Roads are not drawn: the step sets the identity model matrix, colour
    // writes and the fog flags of the scene's height fog, terrain or not.
    bool DrawTerrainRoads(Object* camera, bool mainPass);

    // ---- Terrain vegetation and shadow nodes (Renderer_TerrainVegetation.cpp) ----
    // The vegetation pass: per visible layer (hidden ones, and in reflection or
    // refraction passes those not drawn there, skipped) the nearest visible
    // instances up to the layer's cap: grass in one grass draw, mesh layers
    // one draw per subset and instance with its own lights, projectors and
    // level of detail. Returns true.
    bool DrawTerrainVegetation(Object* camera, bool mainPass);
    // The world sphere of a mesh vegetation instance: the mesh's sphere moved
    // by the instance matrix, its radius scaled by the longest axis.
    static Sphere ComputeVegetationInstanceSphere(const Matrix44& instance, const Sphere& meshSphere);
    // Radius / camera distance x the camera's level-of-detail factor x 2,
    // clamped to 0..1; 0 for a camera at the centre.
    static float ComputeVegetationSizeFactor(const Object* camera, const Sphere& worldSphere);
    // The shadow preparation's terrain step: with terrain flag 0x04 the active
    // nodes with a mesh in a potentially visible sector and in the frustum
    // become receivers; with 0x08 every active node with a mesh a caster.
    void PrepareTerrainShadows(Object* camera);

    // ---- Geometry batching (Renderer_Batching.cpp) ----
    // Runs of small static subsets sharing a material are copied, already in
    // world space, into one dynamic vertex (and index) buffer and drawn once.
    static constexpr uint32_t kBatchVertexCapacity = 1024;
    static constexpr uint32_t kBatchIndexCapacity = 1024;
    static constexpr uint32_t kBatchableVertexLimit = 16;
    static constexpr uint32_t kBatchIndexMarginUnit = 16;
    // Whether a subset's buffers are small enough to join a batch: fewer than
    // 16 vertices and at most 8 margin units of indices (of vertices without
    // an index buffer), so the room kept free always holds it.
    static bool IsBatchableSize(const GFXVertexBuffer* vertices, const GFXIndexBuffer* indices);
    bool CreateBatchingBuffers();
    void DestroyBatchingBuffers();
    void ClearCurrentBatch();
    // Appends one subset, transformed by the device's model matrix. False when
    // the batch must be drawn now (or the subset could not join it: nothing is
    // then written). Writes never pass the batch buffers' capacities.
    bool AddToCurrentBatch(GFXVertexBuffer* vertices, GFXIndexBuffer* indices);
    // Batching on (the default) or off: off, every subset is drawn alone.
    void SetBatchingEnabled(bool on) { bBatchingEnabled = on; }
    bool IsBatchingEnabled() const { return bBatchingEnabled; }
    GFXVertexBuffer* GetCurrentBatchVB() const { return pCurrentBatchVB; }
    GFXIndexBuffer* GetCurrentBatchIB() const { return pCurrentBatchIB; }
    GFXVertexBuffer* GetBatchVB() const { return pBatchVB; }
    GFXIndexBuffer* GetBatchIB() const { return pBatchIB; }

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
    // One render info of the shape pass.
    void DrawShapeItem(Object* camera, const List<RendererRenderInfo>& list, uint32_t index, bool alphaPass);
    void SubmitOcclusionQueries();
    void DrawShapeObjectsEditor(Object* camera);
    void EndShapeObjects();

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

    GFXVertexBuffer* pBatchVB = nullptr;
    GFXIndexBuffer* pBatchIB = nullptr;
    GFXVertexBuffer* pCurrentBatchVB = nullptr;
    GFXIndexBuffer* pCurrentBatchIB = nullptr;
    bool bBatchOpen = false;
    bool bBatchingEnabled = true;

    GFXLight aLightPool[kLightPoolSize];
    uint32_t iLightCount = 0;
    SlotFunction apPassSlots[kPassSlotCount] = {};
    SlotFunction apSortSlots[kSortSlotCount] = {};
    uint32_t iDisplayMode = kDisplayModePlayer;
    GFXColor oDefaultClearColor{0x000000FFu};
};

}  // namespace EngineCore
}  // namespace Tarvex
