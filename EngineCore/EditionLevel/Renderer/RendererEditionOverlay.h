// RendererEditionOverlay: what the scene editor shows over the rendered scene,
// drawn by the renderer of an editor (kernel mode 0) once per main camera
// pass: the ground grid before the scene's geometry, then, after the screen
// effects, the collider ghosts and reflector outlines, the terrain and
// navigation gizmos (with the navigating objects' paths), the temporary
// preview object, the per-kind object gizmos (cameras, helpers, lights,
// sensors, groups, effects) with the occluder and projector outlines, the
// selected objects' wireframes, bounds, skeletons and rigid bodies, the
// editing host's prepare-draw callbacks, the sectors and tag names, the
// measuring line and paint brush, the debug draw queue (RendererDrawQueue:
// any code may queue shapes and texts) and the 2D overlays (selection
// rectangle, information box, axis cross). It owns the meshes and materials
// these are drawn with.
//
// Promises:
//  - Made only by an editor's renderer (the creator answers null in player
//    mode), which hands itself over with SetRenderer and deletes it.
//  - Every Draw that draws (display mode other than 3) ends with both queues
//    empty, their room kept; queries made while no Draw draws wait for the
//    next one that does.
//  - A mesh or material that cannot be made stays null (one warning when the
//    overlay is made) and whatever uses it is skipped; texts draw only with
//    the device's default font.
//  - The material-layer preview's colour buffers are kept between frames and
//    remade when a chunk needs another vertex count; writes stay inside them.
//  - Steady frames allocate nothing: the queues, the colour buffer list, the
//    list of objects a pass shows and the callback table keep their room.
//  - Drawing reads objects, controllers and resources and changes none of
//    them; a material whose opacity a gizmo lowers is opaque again after it.
// Members are spread by theme: RendererEditionOverlay.cpp (life, resources,
// callbacks, the frame, the 2D overlays), ...Queue.cpp (drawing the debug
// queue), ...Tools.cpp (the transform tools), ...Scene.cpp (grid, terrain
// gizmos, sectors, navigation mesh, default light), ...Objects.cpp (object
// overlays and the pass walker) and ...Gizmos.cpp (object gizmos). Main
// thread only; nothing locks.
#pragma once

#include <cstdint>

#include "EngineCore/EditionLevel/Renderer/RendererDrawQueue.h"
#include "EngineCore/HighLevel/Rendering/RendererManagers.h"
#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Quaternion.h"
#include "EngineCore/LowLevel/Graphics/GFXLight.h"

namespace Tarvex {
namespace EngineCore {

class GFXDevice;
class GFXMaterial;
class GFXMesh;
class GFXVertexBuffer;
class SceneEditionManager;

class RendererEditionOverlay : public RendererEditionManager {
public:
    // The overlay meshes, in the order they are made.
    enum MeshIndex : uint32_t {
        kMeshHelperBox = 0,
        kMeshCameraGizmo,
        kMeshSecondBox,
        kMeshTranslationArrow,
        kMeshDownwardCone,
        kMeshSphere,
        kMeshScaleArrow,
        kMeshRotationHandle,
        kMeshCircle,
        kMeshLine,
        kMeshCylinder,
        kMeshDisk,
        kMeshCone,
        kMeshBox,
        kMeshBoxCorners,
        kMeshPyramid,
        kMeshCount
    };
    // The overlay materials: a diffuse and an emissive one per colour, black,
    // and the query material the debug queue recolours for each shape.
    enum MaterialIndex : uint32_t {
        kMaterialDiffuseRed = 0,
        kMaterialEmissiveRed,
        kMaterialDiffuseGreen,
        kMaterialEmissiveGreen,
        kMaterialDiffuseBlue,
        kMaterialEmissiveBlue,
        kMaterialDiffuseYellow,
        kMaterialEmissiveYellow,
        kMaterialDiffuseCyan,
        kMaterialEmissiveCyan,
        kMaterialDiffuseOrange,
        kMaterialEmissiveOrange,
        kMaterialDiffuseMagenta,
        kMaterialEmissiveMagenta,
        kMaterialDiffuseGrey,
        kMaterialEmissiveGrey,
        kMaterialDiffuseDarkGrey,
        kMaterialEmissiveDarkGrey,
        kMaterialBlack,
        kMaterialQuery,
        kMaterialCount
    };
    // The display mode in which the renderer shows no overlay.
    static constexpr uint32_t kDisplayModeNoOverlay = 3;
    // Navigation node points go to the device in runs of this many.
    static constexpr uint32_t kNavPointRun = 64;

    // The renderer's creator: a new overlay in editor mode, else null.
    static RendererEditionManager* Create();

    RendererEditionOverlay();
    ~RendererEditionOverlay() override;
    RendererEditionOverlay(const RendererEditionOverlay&) = delete;
    RendererEditionOverlay& operator=(const RendererEditionOverlay&) = delete;

    // ---- The renderer's side ----
    void SetRenderer(Renderer* renderer) override { pRenderer = renderer; }
    void DrawGrid(Scene* scene) override;
    bool Draw(Scene* scene, Object* camera) override;
    bool GetObjectLayerColor(const Object* object, uint32_t& rgba) const override;

    // ---- Prepare-draw callbacks ----
    void RegisterPrepareDrawCallback(PrepareDrawCallback function, void* userData, uint8_t priority) override;
    void UnregisterPrepareDrawCallback(PrepareDrawCallback function, void* userData) override;
    uint32_t GetPrepareDrawCallbackCount() const { return aCallbacks.GetCount(); }

    // ---- The debug draw queue (RendererDrawQueue) ----
    void QueryDraw3DLine(const Vector3& a, const Vector3& b, const GFXColor& c) override {
        oQueue.QueryDraw3DLine(a, b, c);
    }
    void QueryDraw3DLine(const Vector3& a, const Object* b, const GFXColor& c) override {
        oQueue.QueryDraw3DLine(a, b, c);
    }
    void QueryDraw3DLine(const Object* a, const Vector3& b, const GFXColor& c) override {
        oQueue.QueryDraw3DLine(a, b, c);
    }
    void QueryDraw3DLine(const Object* a, const Object* b, const GFXColor& c) override {
        oQueue.QueryDraw3DLine(a, b, c);
    }
    void QueryDraw3DFace(const Vector3& a, const Vector3& b, const Vector3& c, const GFXColor& color) override {
        oQueue.QueryDraw3DFace(a, b, c, color);
    }
    void QueryDraw3DCircle(const Vector3& centre, const Vector3& normal, float radius, const GFXColor& c) override {
        oQueue.QueryDraw3DCircle(centre, normal, radius, c);
    }
    void QueryDraw3DCircle(const Object* centre, const Vector3& normal, float radius, const GFXColor& c) override {
        oQueue.QueryDraw3DCircle(centre, normal, radius, c);
    }
    void QueryDraw3DSphere(const Vector3& centre, float radius, const GFXColor& c) override {
        oQueue.QueryDraw3DSphere(centre, radius, c);
    }
    void QueryDraw3DSphere(const Object* centre, float radius, const GFXColor& c) override {
        oQueue.QueryDraw3DSphere(centre, radius, c);
    }
    void QueryDraw3DCylinder(const Vector3& a, const Vector3& b, float radius, const GFXColor& c) override {
        oQueue.QueryDraw3DCylinder(a, b, radius, c);
    }
    void QueryDraw3DCylinder(const Vector3& a, const Object* b, float radius, const GFXColor& c) override {
        oQueue.QueryDraw3DCylinder(a, b, radius, c);
    }
    void QueryDraw3DCylinder(const Object* a, const Vector3& b, float radius, const GFXColor& c) override {
        oQueue.QueryDraw3DCylinder(a, b, radius, c);
    }
    void QueryDraw3DCylinder(const Object* a, const Object* b, float radius, const GFXColor& c) override {
        oQueue.QueryDraw3DCylinder(a, b, radius, c);
    }
    void QueryDraw3DAABox(const Vector3& min, const Vector3& max, const GFXColor& c) override {
        oQueue.QueryDraw3DAABox(min, max, c);
    }
    void QueryDraw3DAABoxCorners(const Vector3& min, const Vector3& max, const GFXColor& c) override {
        oQueue.QueryDraw3DAABoxCorners(min, max, c);
    }
    void QueryDraw2DRectangle(const Vector2& a, const Vector2& b, const GFXColor& c) override {
        oQueue.QueryDraw2DRectangle(a, b, c);
    }
    void QueryDraw2DText(const char* text, const Vector2& position, float size, const GFXColor& c) override {
        oQueue.QueryDraw2DText(text, position, size, c);
    }
    void QueryDraw2DValueFloat(float value, const Vector2& position, float size, const GFXColor& c) override {
        oQueue.QueryDraw2DValueFloat(value, position, size, c);
    }
    void QueryDraw2DValueU32(uint32_t value, const Vector2& position, float size, const GFXColor& c) override {
        oQueue.QueryDraw2DValueU32(value, position, size, c);
    }
    void QueryDraw2DValueS32(int32_t value, const Vector2& position, float size, const GFXColor& c) override {
        oQueue.QueryDraw2DValueS32(value, position, size, c);
    }
    void QueryDraw2DValueVector2(const Vector2& value, const Vector2& position, float size,
                                 const GFXColor& c) override {
        oQueue.QueryDraw2DValueVector2(value, position, size, c);
    }
    void QueryDraw2DValueVector3(const Vector3& value, const Vector2& position, float size,
                                 const GFXColor& c) override {
        oQueue.QueryDraw2DValueVector3(value, position, size, c);
    }
    const RendererDrawQueue& GetQueue() const { return oQueue; }
    // Draws one queued record (RendererEditionOverlay_Queue.cpp).
    void ProcessDrawQuery(const RendererDrawQueue::DrawQuery& query);

    // ---- The 2D overlays drawn last; each answers true ----
    bool DrawInfoBox(Scene* scene);
    bool DrawSelectionRectangle(Scene* scene);
    bool DrawBottomLeftAxis(Scene* scene);

    // ---- Scene overlays (RendererEditionOverlay_Scene.cpp) ----
    // Queues the selected chunks' boxes, draws the material-layer mask preview
    // (paint mode 4) and queues the selected road layers. False.
    bool DrawTerrainGizmos(Scene* scene);
    bool DrawSectors(Scene* scene);
    bool DrawNavMesh(Scene* scene);
    // A white directional light along the active camera's view, from above
    // right, and a black ambient; nothing without a scene being drawn.
    void SetupDefaultLight();
    uint32_t GetColorBufferCount() const { return aColorBuffers.GetCount(); }
    GFXVertexBuffer* GetColorBufferAt(uint32_t i) const {
        return i < aColorBuffers.GetCount() ? aColorBuffers[i] : nullptr;
    }
    const GFXLight& GetDefaultLight() const { return oDefaultLight; }

    // ---- Transform tools (RendererEditionOverlay_Tools.cpp) ----
    // Three handles X, Y, Z at the position, turned by the rotation, sized by
    // the scale; a head is dark grey when its axis is not usable, yellow when
    // highlighted (the selected axis, or 4), else red, green or blue. Each
    // answers true. The gravity tool has no Y handle; the scale tool adds its
    // centre cube.
    bool DrawTranslationTool(const Vector3& at, const Quaternion& rotation, float scale, uint8_t axis, bool x, bool y,
                             bool z);
    bool DrawRotationTool(const Vector3& at, const Quaternion& rotation, float scale, uint8_t axis, bool x, bool y,
                          bool z);
    bool DrawScaleTool(const Vector3& at, const Quaternion& rotation, float scale, uint8_t axis, bool x, bool y,
                       bool z);
    bool DrawGravityTool(const Vector3& at, const Quaternion& rotation, float scale, uint8_t axis, bool x, bool y,
                         bool z);

    // ---- Object overlays (RendererEditionOverlay_Objects.cpp) ----
    // Each pass answers true; it draws when the scene's display filter has its
    // bit, for the visible objects of its kind in the view, not the scene's
    // active camera. Colliders draw at once as lit ghosts; everything else is
    // queued. Nothing here changes an object, a controller or a resource.
    bool DrawColliderObjects(Object* camera, Scene* scene);
    bool DrawColliderObject(Object* camera, Object* object);
    bool DrawReflectorObjects(Object* camera, Scene* scene);
    bool DrawReflectorObject(Object* camera, Object* object);
    bool DrawOccluderObjects(Scene* scene);
    bool DrawOccluderObject(Object* object);
    bool DrawProjectorObjects(Scene* scene);
    // The frustum's edges; none that touches a corner its planes do not solve.
    bool DrawProjectorObject(Object* object);
    // The selected object's global box, rigid body and joints, skeleton.
    bool DrawObjectBoundingBoxes(Object* object);
    bool DrawObjectSkeleton(Object* object);
    bool DrawObjectRigidBody(Object* object);
    bool DrawObjectTags(Scene* scene);
    bool DrawMeasureDistance(Scene* scene);
    bool DrawPaintTool(Scene* scene);
    // The navigating object's current path as Catmull-Rom curves.
    bool DrawObjectNavPath(Object* object, Scene* scene);
    bool DrawObjectAxis(Object* /*object*/) { return true; }
    // The world length seen as large as `size` at unit distance from the
    // camera: a gizmo of this length keeps its size on screen.
    float ComputeGlobalSize(const Object* camera, const Vector3& point, float size) const;

    // ---- Gizmos (RendererEditionOverlay_Gizmos.cpp) ----
    // The passes answer true; they draw the visible objects of their kind in
    // the view (helpers: objects of no kind), skipping the scene's active
    // camera except for helpers. Every material opacity a gizmo lowers is 255
    // again, and the black material writes depth again, when it returns.
    bool DrawCameraObjects(Scene* scene);
    bool DrawHelperObjects(Scene* scene);
    bool DrawLightObjects(Scene* scene);
    bool DrawSensorObjects(Scene* scene);
    bool DrawGroupObjects(Scene* scene);
    bool DrawSfxObjects(Scene* scene);
    bool DrawCameraObject(Object* object);
    bool DrawHelperObject(Object* object);
    bool DrawLightObject(Object* object);
    // False at the first sensor of an unknown shape (the rest not drawn).
    bool DrawSensorObject(Object* object);
    bool DrawGroupObject(Object* object);
    bool DrawSfxObject(Object* object);
    bool DrawObjectBoundingSphere(Object* object);
    // The per-kind passes in the frame's order, occluders and projectors among them.
    void DrawKindGizmos(Scene* scene);

    GFXMesh* GetMesh(uint32_t i) const { return i < kMeshCount ? apMeshes[i] : nullptr; }
    GFXMaterial* GetMaterial(uint32_t i) const { return i < kMaterialCount ? apMaterials[i] : nullptr; }

private:
    struct Callback {
        PrepareDrawCallback function;
        void* userData;
        uint8_t priority;
    };

    void CreateInternalResources();
    void DestroyInternalResources();
    GFXDevice* Device() const;
    SceneEditionManager* Editor(Scene* scene) const;
    // Draw's steps 3, 6 and 8.
    void ResetDeviceState(GFXDevice& device);
    void DrawPreviewObject(GFXDevice& device, SceneEditionManager& editor, Object* camera);
    void DrawSelectedObjects(SceneEditionManager& editor, Object* camera);
    void RunPrepareDrawCallbacks();
    // Sources, model matrix and one draw of the mesh's subset (the first by default).
    void DrawUnitMesh(GFXDevice& device, uint32_t mesh, const Matrix44& model, uint32_t subset = 0);
    // Object and gizmo parts.
    using ObjectDrawer = bool (RendererEditionOverlay::*)(Object*);
    // The device state of the object passes: colour writes, depth test
    // without depth writes, no skinning.
    static void BeginObjectPass(GFXDevice& device);
    // Fills aShown with the scene's visible objects of one kind (kind 0: the
    // objects of no kind) inside the view, without the active camera unless
    // `keepCamera`; false without a device or when the filter lacks `bit`.
    bool CollectShown(Scene* scene, uint32_t filterBit, uint32_t kind, bool keepCamera);
    // A pass over one kind: CollectShown, then `draw` for each object kept.
    bool DrawKindPass(Scene* scene, uint32_t filterBit, uint32_t kind, ObjectDrawer draw);
    // The twelve edges of the box of corners c[i] (bit 0: +x, 1: +y, 2: +z).
    void QueueBoxEdges(const Vector3 (&c)[8], GFXColor color);
    // No lights, the material set at `opacity`; null when there is none.
    GFXMaterial* UseGizmoMaterial(GFXDevice& device, uint32_t material, uint8_t opacity);
    // Three unit circles of radius r about `centre`, one per world plane.
    void DrawRingSet(GFXDevice& device, const Vector3& centre, float r);
    bool DrawSensorBox(GFXDevice& device, const Object& object, uint32_t index, GFXMaterial& material);
    // The 2D text of a queued text or value, centred in its box.
    void DrawQueuedText(GFXDevice& device, const RendererDrawQueue::DrawQuery& query);
    // A text centred in the box with the device's default font; false (and
    // nothing drawn) without one.
    static bool DrawText2D(GFXDevice& device, const Vector2& a, const Vector2& b, const char* text, GFXColor color,
                           float lineHeight, float letterSpacing);
    // Draw's step 11: the tool of the selection, over the scene.
    void DrawTransformTool(GFXDevice& device, SceneEditionManager& editor, Scene& scene);
    // The tool drawers' device state and handles.
    void BeginToolDrawing(GFXDevice& device);
    void DrawToolHandle(GFXDevice& device, uint32_t mesh, uint32_t axis, const Vector3& at,
                        const Quaternion& rotation, const Vector3& scale, uint8_t selected, bool usable);
    // The handles X, (Y,) Z of one tool after the drawers' device state;
    // false without a device.
    bool DrawToolHandles(uint32_t mesh, const Vector3& at, const Quaternion& rotation, const Vector3& scale,
                         uint8_t axis, const bool usable[3], bool withY);
    void DrawSubset(GFXDevice& device, const GFXMesh& mesh, uint32_t subset, const Matrix44& model);
    // Terrain gizmo parts.
    void DrawMaskPreview(GFXDevice& device, SceneEditionManager& editor, Scene& scene);
    void QueueRoads(SceneEditionManager& editor, Scene& scene);
    // The k-th colour buffer holding `count` vertices (made or remade), or null.
    GFXVertexBuffer* ColorBuffer(uint32_t k, uint32_t count);

    Renderer* pRenderer = nullptr;
    Scene* pScene = nullptr;
    GFXMesh* apMeshes[kMeshCount] = {};
    GFXMaterial* apMaterials[kMaterialCount] = {};
    Array<GFXVertexBuffer*, kMemTagDefault> aColorBuffers;  // one reference each
    RendererDrawQueue oQueue;
    GFXLight oDefaultLight;
    Array<Callback, kMemTagDefault> aCallbacks;
    Array<Object*, kMemTagDefault> aShown;  // CollectShown's result; room kept
};

}  // namespace EngineCore
}  // namespace Tarvex
