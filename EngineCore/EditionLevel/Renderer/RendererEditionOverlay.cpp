// RendererEditionOverlay: life, resources, callbacks, the frame and the 2D
// overlays.
#include "EngineCore/EditionLevel/Renderer/RendererEditionOverlay.h"

#include "EngineCore/EditionLevel/Object/ObjectEditionData.h"
#include "EngineCore/EditionLevel/Scene/SceneEditionManager.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectCameraAttributes.h"
#include "EngineCore/HighLevel/Rendering/Renderer.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXFont.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshGenerator.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"
#include "EngineCore/LowLevel/Resource/TemporaryResource.h"

namespace Tarvex {
namespace EngineCore {

namespace {

// A tool handle's shaft along +Z from the origin in `subset`; the mesh's new
// second subset for its head, or null.
GFXMeshSubset* Shaft(GFXMesh& mesh, GFXMeshSubset& subset, float radius, float length) {
    // The shaft fills the subset passed in and the head goes into the one created after it, so the
    // caller's subset order is shaft, then head. DrawUnitMesh and DrawSubset pick parts by that
    // index. A failed shaft returns null before any head subset is made.
    const Vector3 z(0, 0, 1), o(0, 0, 0);
    if (!GFXMeshGenerator::GetInstance().GenerateCylinder(&subset, radius, length, z, o, 8, 2, true, true))
        return nullptr;
    return mesh.CreateSubset();
}

// The overlay meshes' geometry, in MeshIndex order.
bool Generate(uint32_t index, GFXMesh& mesh) {
    GFXMeshGenerator& g = GFXMeshGenerator::GetInstance();
    const Vector3 o(0, 0, 0), one(1, 1, 1), z(0, 0, 1);
    // The camera gizmo's generator takes the whole mesh rather than one subset, so it has to run
    // before CreateSubset below; otherwise the mesh would start with an empty subset.
    if (index == RendererEditionOverlay::kMeshCameraGizmo) return g.GenerateCameraGizmo(&mesh);
    GFXMeshSubset* s = mesh.CreateSubset();
    if (!s) return false;
    switch (index) {
        case RendererEditionOverlay::kMeshHelperBox:
        case RendererEditionOverlay::kMeshSecondBox:
        case RendererEditionOverlay::kMeshBox:
            return g.GenerateBox(s, one, o);
        case RendererEditionOverlay::kMeshTranslationArrow: {
            // The head is placed at z = 0.7, which is the shaft's length, so the two parts meet.
            // Changing one number means changing the other; the scale arrow and the rotation
            // handle pair their 0.8 in the same way.
            GFXMeshSubset* head = Shaft(mesh, *s, 0.05f, 0.7f);
            return head && g.GenerateCone(head, 0.8f, 0.3f, z, Vector3(0, 0, 0.7f), 6, 1, true);
        }
        case RendererEditionOverlay::kMeshDownwardCone:
            return g.GenerateCone(s, 0.8f, 0.3f, Vector3(0, -1, 0), o, 6, 1, true);
        case RendererEditionOverlay::kMeshSphere:
            return g.GenerateSphere(s, o, 1.0f, 20);
        case RendererEditionOverlay::kMeshScaleArrow: {
            GFXMeshSubset* head = Shaft(mesh, *s, 0.05f, 0.8f);
            return head && g.GenerateBox(head, Vector3(1.5f, 1.5f, 0.15f), Vector3(0, 0, 0.8f));
        }
        case RendererEditionOverlay::kMeshRotationHandle: {
            GFXMeshSubset* head = Shaft(mesh, *s, 0.005f, 0.8f);
            return head && g.GenerateSphere(head, Vector3(0, 0, 0.8f), 0.1f, 20);
        }
        case RendererEditionOverlay::kMeshCircle:
            return g.GenerateCircle(s, 1.0f);
        case RendererEditionOverlay::kMeshLine:
            return g.GenerateLine(s, 0.0f);
        case RendererEditionOverlay::kMeshCylinder:
            return g.GenerateCylinder(s, 1.0f, 1.0f, z, o, 8, 2, true, true);
        case RendererEditionOverlay::kMeshDisk:
            return g.GenerateDisk(s, 1.0f);
        case RendererEditionOverlay::kMeshCone:
            return g.GenerateCone(s, 1.0f, 1.0f, z, o, 6, 1, true);
        case RendererEditionOverlay::kMeshBoxCorners:
            return g.GenerateBoxCorners(s, one, o);
        case RendererEditionOverlay::kMeshPyramid:
            return g.GenerateCone(s, 1.0f, 1.0f, z, o, 4, 1, false);
        // A MeshIndex value without a case here counts as a failure: CreateInternalResources
        // releases its mesh and leaves that slot null.
        default:
            return false;
    }
}

// The colour of materials 0 to 18 (a diffuse and an emissive one per colour,
// then black); the query material keeps its defaults.
constexpr uint32_t kMaterialColors[] = {0x800000FF, 0x008000FF, 0x000080FF, 0x808000FF, 0x008080FF,
                                        0x804000FF, 0x800080FF, 0x808080FF, 0x404040FF};

}  // namespace

RendererEditionManager* RendererEditionOverlay::Create() {
    // The mode is tested before anything is built because the constructor makes every mesh and
    // material at once. A null answer means there is no overlay, so the caller must accept it.
    if (Kernel::GetInstance()->GetMode() != Kernel::kModeEditor) return nullptr;
    return new RendererEditionOverlay();
}

RendererEditionOverlay::RendererEditionOverlay() {
    oDefaultLight.type = 0;
    oDefaultLight.color = GFXColor(0u);
    // pRenderer is still null at this point, as SetRenderer is called on the finished object.
    // Nothing reached from here may rely on Device().
    CreateInternalResources();
}

RendererEditionOverlay::~RendererEditionOverlay() {
    oQueue.Clear();
    DestroyInternalResources();
}

void RendererEditionOverlay::CreateInternalResources() {
    uint32_t failed = 0;
    for (uint32_t i = 0; i < kMeshCount; ++i) {
        GFXMesh* mesh = MakeTemporaryResource<GFXMesh>(Resource::kTypeMesh, &GFXMesh::Create);
        // A mesh whose geometry fails is released rather than kept half filled, so GetMesh returns
        // either a complete mesh or null and users need a single null test.
        if (mesh && !Generate(i, *mesh)) {
            mesh->Release();
            mesh = nullptr;
        }
        apMeshes[i] = mesh;
        failed += mesh == nullptr;
    }
    for (uint32_t i = 0; i < kMaterialCount; ++i) {
        GFXMaterial* m = MakeTemporaryResource<GFXMaterial>(Resource::kTypeMaterial, &GFXMaterial::Create);
        apMaterials[i] = m;
        failed += m == nullptr;
        // The query material must leave the loop here: its index 19 would give 19 / 2 = 9, one
        // past the nine colours of the table.
        if (!m || i == kMaterialQuery) continue;
        // Each colour serves two neighbouring materials, the even one diffuse and the odd one
        // emissive. Index 11 gives 11 / 2 = 5, the orange 0x804000FF, and being odd it becomes
        // emissive orange. Black, index 18, would also read entry 9, so it takes its own constant
        // before the table is touched. Reordering MaterialIndex requires the same reordering of
        // kMaterialColors.
        const GFXColor color(i == kMaterialBlack ? 0x000000FFu : kMaterialColors[i / 2]);
        const bool emissive = i != kMaterialBlack && (i & 1) != 0;
        // The colour goes into one of the two slots and the other gets opaque black, so an
        // emissive material shows its colour without any light while a diffuse one depends on the
        // lights set for the draw.
        m->oEmissive = emissive ? color : GFXColor(0x000000FFu);
        m->oDiffuse = emissive ? GFXColor(0x000000FFu) : color;
        m->oSpecular = GFXColor(0x000000FFu);
    }
    if (failed)
        Log::WarningF(Log::kRendering, "Editor overlay: %u meshes or materials could not be made; what uses them is "
                                       "not drawn", failed);
}

void RendererEditionOverlay::DestroyInternalResources() {
    // The loop variable is a reference to the slot, so setting it to null changes the array
    // itself. A second call would then find nothing left to release.
    for (GFXMesh*& mesh : apMeshes) {
        if (mesh) mesh->Release();
        mesh = nullptr;
    }
    for (GFXMaterial*& material : apMaterials) {
        if (material) material->Release();
        material = nullptr;
    }
    // Each entry holds one reference, which must be given back before the list is emptied, since
    // the list stores plain pointers. Entries may be null.
    for (uint32_t i = 0; i < aColorBuffers.GetCount(); ++i)
        if (aColorBuffers[i]) aColorBuffers[i]->Release();
    aColorBuffers.RemoveAll(true);
}

GFXDevice* RendererEditionOverlay::Device() const { return pRenderer ? pRenderer->GetDevice() : nullptr; }

SceneEditionManager* RendererEditionOverlay::Editor(Scene* scene) const {
    return scene ? scene->GetEditionManager() : nullptr;
}

// ---------------------------------------------------------------------------
// Callbacks

void RendererEditionOverlay::RegisterPrepareDrawCallback(PrepareDrawCallback function, void* userData,
                                                         uint8_t priority) {
    // The table is kept in descending priority, and equal priorities run in the order they were
    // registered. With priorities 9, 5, 5, 1, a new 5 goes to index 3, just before the 1; when no
    // record has a lower priority, it goes to the end.
    const uint32_t n = aCallbacks.GetCount();
    uint32_t at = n;
    for (uint32_t i = 0; i < n; ++i) {
        // A function and userData pair is stored once. Registering it again does nothing, even
        // with another priority; to change the priority, unregister it first.
        if (aCallbacks[i].function == function && aCallbacks[i].userData == userData) return;
        // The first lower priority fixes the position, but the loop still runs on, because the
        // same pair may sit further back and must be found before inserting.
        if (at == n && aCallbacks[i].priority < priority) at = i;
    }
    aCallbacks.InsertAt(at, Callback{function, userData, priority});
}

void RendererEditionOverlay::UnregisterPrepareDrawCallback(PrepareDrawCallback function, void* userData) {
    // Registration keeps pairs unique, so the first match is the sole one and the walk can stop
    // there. An unknown pair is ignored.
    for (uint32_t i = 0; i < aCallbacks.GetCount(); ++i)
        if (aCallbacks[i].function == function && aCallbacks[i].userData == userData) {
            aCallbacks.RemoveAt(i);
            return;
        }
}

void RendererEditionOverlay::RunPrepareDrawCallbacks() {
    // A callback may register or unregister records, itself among them: the
    // walk goes on after the record just called wherever it now is, so a
    // removal does not skip the record behind it.
    uint32_t i = 0;
    while (i < aCallbacks.GetCount()) {
        // The record is copied because the callback may insert or remove records, which can move
        // the table's storage and leave a reference to it invalid.
        const Callback called = aCallbacks[i];
        if (called.function) called.function(this, called.userData);
        // The record is looked up again by its pair. If A at index 0 of A, B, C removes itself, it
        // is not found, i stays 0 and B runs next. If B at index 1 registers a record of higher
        // priority, B moves to 2 and the walk goes on at 3, so the new record waits for the next
        // frame and B is not run twice.
        uint32_t at = 0;
        const uint32_t n = aCallbacks.GetCount();
        while (at < n && (aCallbacks[at].function != called.function || aCallbacks[at].userData != called.userData))
            ++at;
        i = at < n ? at + 1 : i;
    }
}

// ---------------------------------------------------------------------------
// The frame

bool RendererEditionOverlay::Draw(Scene* scene, Object* camera) {
    // Leaving here does not touch the queue, so shapes asked for meanwhile stay in it, up to its
    // record limit, until a Draw gets past these tests.
    if (!pRenderer || pRenderer->GetDisplayMode() == kDisplayModeNoOverlay) return false;
    GFXDevice* device = Device();
    if (!device) return false;
    // Stored before any drawer runs, since some of them, SetupDefaultLight among them, take no
    // scene argument.
    pScene = scene;
    SceneEditionManager* editor = Editor(scene);
    if (editor) editor->ComputeToolScale();
    ResetDeviceState(*device);
    DrawColliderObjects(camera, scene);
    DrawReflectorObjects(camera, scene);
    DrawNavMesh(scene);
    DrawTerrainGizmos(scene);
    if (editor) DrawPreviewObject(*device, *editor, camera);
    DrawKindGizmos(scene);
    if (editor) DrawSelectedObjects(*editor, camera);
    // Callbacks must run before the queue loops below: what they queue is then drawn in this same
    // frame. The same holds for the object passes above, which queue most of their shapes.
    RunPrepareDrawCallbacks();
    if (editor && editor->TestDisplayFilter(SceneEditionManager::kShowSectors)) DrawSectors(scene);
    if (editor && editor->TestDisplayFilter(SceneEditionManager::kShowTags)) DrawObjectTags(scene);
    if (editor && scene) DrawTransformTool(*device, *editor, *scene);
    DrawMeasureDistance(scene);
    DrawPaintTool(scene);
    for (uint32_t i = 0; i < oQueue.Get3DCount(); ++i) ProcessDrawQuery(oQueue.Get3DAt(i));
    for (uint32_t i = 0; i < oQueue.Get2DCount(); ++i) ProcessDrawQuery(oQueue.Get2DAt(i));
    // Clearing comes after both loops, which read the records by reference. The three overlays
    // that follow draw straight to the device, so they land on top of the queued 2D shapes;
    // anything queued from here on would wait for the next Draw.
    oQueue.Clear();
    DrawSelectionRectangle(scene);
    DrawInfoBox(scene);
    DrawBottomLeftAxis(scene);
    return true;
}

void RendererEditionOverlay::ResetDeviceState(GFXDevice& device) {
    device.SetColorBufferAcces(true);
    device.SetDepthBufferAcces(true, true);
    // These inputs persist between draws. Skinning matrices, projectors or fog left over from the
    // scene's passes would otherwise be applied to the overlay's own meshes.
    GFXDeviceInputDatas& inputs = device.GetInputs();
    inputs.opacityOverride = Vector2(0.0f, 0.0f);
    inputs.opacityThresholdOverride = Vector2(0.0f, 0.0f);
    inputs.skinningMatrices.RemoveAll(false);
    inputs.projectors.RemoveAll(false);
    inputs.fogEnabled = false;
}

void RendererEditionOverlay::DrawPreviewObject(GFXDevice& device, SceneEditionManager& editor, Object* camera) {
    Object* preview = editor.GetTemporaryPreviewObject();
    if (!preview) return;
    // The state is set again although Draw has already reset it, because the collider, reflector,
    // navigation and terrain steps run in between and may have changed it.
    device.SetColorBufferAcces(true);
    device.SetDepthBufferAcces(true, false);
    device.GetInputs().skinningMatrices.RemoveAll(false);
    SetupDefaultLight();
    // The ambient must be set after SetupDefaultLight, which sets a black one of its own and would
    // overwrite this dim red.
    device.GetInputs().ambientColor = GFXColor(0x302020FFu);
    pRenderer->DrawShapeObjectGeometry(camera, preview, GFXColor(0x804040FFu), false, false, true, false, false, 3.0f,
                                       nullptr);
}

void RendererEditionOverlay::DrawSelectedObjects(SceneEditionManager& editor, Object* camera) {
    const uint32_t all = Object::kTypeAll;
    const Object* last = editor.GetLastSelectedObject(all, false);
    const bool grayed = editor.IsSelectionGrayed();
    for (Object* o = editor.GetFirstSelectedObject(all, false); o; o = editor.GetNextSelectedObject(o, all, false)) {
        if (o->GetType() & Object::kTypeShape) {
            // Grey wins over the other two colours. With three objects selected, the last one is
            // green and the other two white; when the selection is grayed, all three are 0x444444.
            const GFXColor color(grayed ? 0x444444FFu : o == last ? 0x218851FFu : 0xFFFFFFFFu);
            pRenderer->DrawShapeObjectGeometry(camera, o, color, true, false, false, false, false, 3.0f, nullptr);
        }
        if (editor.TestDisplayFilter(SceneEditionManager::kShowBounds)) {
            DrawObjectBoundingSphere(o);
            DrawObjectBoundingBoxes(o);
        }
        if (editor.TestDisplayFilter(SceneEditionManager::kShowSkeletons | SceneEditionManager::kShowSkeletonsAlt))
            DrawObjectSkeleton(o);
        // Unlike the bounds and the skeleton, the rigid body is asked for without a display filter
        // test here, and for objects of every type, not just shapes.
        DrawObjectRigidBody(o);
    }
}

bool RendererEditionOverlay::GetObjectLayerColor(const Object* object, uint32_t& rgba) const {
    // The scene comes from the renderer rather than from pScene, so this also works when Draw has
    // not run yet.
    const ObjectEditionData* data = object ? object->GetEditionData() : nullptr;
    Scene* scene = pRenderer ? pRenderer->GetCurrentScene() : nullptr;
    const SceneEditionManager* editor = Editor(scene);
    // The layer index is checked against the editor's present count: with 4 layers, 0 to 3 pass
    // and 4 fails. On false, rgba is left as the caller set it.
    if (!data || !editor || data->GetLayer() >= editor->GetLayerCount()) return false;
    rgba = editor->GetLayerColor(data->GetLayer()).GetValue();
    return true;
}

// ---------------------------------------------------------------------------
// The 2D overlays

namespace {

// A filled (or outlined) plain or round rectangle of one colour.
void Box2D(GFXDevice& device, const Vector2& a, const Vector2& b, bool filled, GFXColor color, float radius) {
    if (radius > 0.0f)
        device.Draw2DRoundRectangle(a, b, 0.0f, filled, 0.0f, color, color, 0, false, nullptr, 0, 0, 0, 0, 0, 0, 1, 1,
                                    1, 1, radius);
    else
        device.Draw2DRectangle(a, b, 0.0f, filled, 0.0f, color, color, 0, false, nullptr, 0, 0, 0, 0, 0, 0, 1, 1, 1,
                               1);
}

}  // namespace

bool RendererEditionOverlay::DrawText2D(GFXDevice& device, const Vector2& a, const Vector2& b, const char* text,
                                        GFXColor color, float lineHeight, float letterSpacing) {
    GFXFont* font = nullptr;
    // Without a default font nothing is drawn and false is returned; the callers here ignore that
    // and still finish their boxes and lines.
    if (!device.GetDefaultFont(font) || !font) return false;
    device.Draw2DText(a, b, 0.0f, text, nullptr, 0.0f, color, color, 0, false, lineHeight, 0, 0, false, letterSpacing,
                      0.05f, 0xFFFF, color, 0, 0, 0.0f, 0.0f, 0.0f, 0.0f, false);
    return true;
}

bool RendererEditionOverlay::DrawInfoBox(Scene* scene) {
    SceneEditionManager* editor = Editor(scene);
    GFXDevice* device = Device();
    // Draw2DBegin stands last in the condition so that a 2D block is opened only when there is
    // something to draw. Once it succeeds, the path must reach Draw2DEnd, so no early return may
    // be added in between.
    if (!editor || !device || editor->GetInfoBoxText().IsEmpty() || !device->Draw2DBegin()) return true;
    const Vector2 a(-0.75f, -0.8f), b(0.75f, -0.6f);
    // The half-transparent fill (alpha 0x80, 128 of 255) is drawn first so that the outline stays
    // clear on top of it. The text box below is 0.15 narrower on each side, -0.6 against -0.75,
    // which keeps the text off the border.
    Box2D(*device, a, b, true, GFXColor(0x00000080u), 0.05f);
    Box2D(*device, a, b, false, GFXColor(0xCCCCCCFFu), 0.05f);
    DrawText2D(*device, Vector2(-0.6f, -0.8f), Vector2(0.6f, -0.6f), editor->GetInfoBoxText().GetBuffer(),
               GFXColor(0xFFFFFFFFu), 0.45f, 0.05f);
    device->Draw2DEnd();
    return true;
}

bool RendererEditionOverlay::DrawSelectionRectangle(Scene* scene) {
    SceneEditionManager* editor = Editor(scene);
    GFXDevice* device = Device();
    // As in DrawInfoBox, Draw2DBegin is tried last, so a frame without a rectangle selection opens
    // no 2D block that would need closing.
    if (!editor || !device || editor->GetSelectionMode() != SceneEditionManager::kSelectionRectangle ||
        !device->Draw2DBegin())
        return true;
    const Vector2 &a = editor->GetRectangleSelectionStart(), &b = editor->GetRectangleSelectionEnd();
    Box2D(*device, a, b, true, GFXColor(0x22222244u), 0.0f);
    Box2D(*device, a, b, false, GFXColor(0xCCCCCCFFu), 0.0f);
    device->Draw2DEnd();
    return true;
}

bool RendererEditionOverlay::DrawBottomLeftAxis(Scene* scene) {
    SceneEditionManager* editor = Editor(scene);
    GFXDevice* device = Device();
    Object* camera = scene ? scene->GetActiveCamera() : nullptr;
    const ObjectCameraAttributes* attributes = camera ? camera->GetCameraAttributes() : nullptr;
    if (!editor || !device || !attributes || !editor->TestDisplayFilter(SceneEditionManager::kShowAxisCross) ||
        !device->Draw2DBegin())
        return true;
    const Vector3 z = camera->GetTransform().ComputeGlobalZAxis().GetNormalized();
    // The anchor follows the camera at a fixed 35 units along its view axis, so moving the camera
    // does not change the cross; turning it does, because the three axes stay those of the world.
    const Vector3 anchor = camera->GetTransform().ComputeGlobalTranslation() - z * 35.0f;
    const Matrix44& m = attributes->mViewProjection;
    auto project = [&m](const Vector3& p) {
        const Vector3 s = m.TransformVector44(p);
        // A point on the view axis projects to the screen's centre, so taking 0.9 off both
        // coordinates puts the cross near (-0.9, -0.9), the bottom left. The shift is applied
        // after projection and is the same for every point, which preserves the cross's shape.
        return Vector2(s.x - 0.9f, s.y - 0.9f);
    };
    const Vector2 at = project(anchor);
    static const char* const kLabels[3] = {"X", "Y", "Z"};
    const uint32_t colors[3] = {0xFF0000FFu, 0x00FF00FFu, 0x0000FFFFu};
    for (int axis = 0; axis < 3; ++axis) {
        // The component is chosen by indexing from the address of x, which relies on Vector3
        // keeping x, y and z as adjacent floats.
        Vector3 unit(0, 0, 0);
        (&unit.x)[axis] = 1.0f;
        const GFXColor color(colors[axis]);
        device->Draw2DLine(at, project(anchor + unit), 0.0f, color, color, 0);
        // The label is projected from 1.5 units along the axis while the line ends at 1, so the
        // letter sits beyond the tip. Its box reaches 0.025 to each side of that point, 0.05 in
        // all.
        const Vector2 label = project(anchor + unit * 1.5f);
        DrawText2D(*device, Vector2(label.x - 0.025f, label.y - 0.025f), Vector2(label.x + 0.025f, label.y + 0.025f),
                   kLabels[axis], color, 1.0f, 0.0f);
    }
    device->Draw2DEnd();
    return true;
}

}  // namespace EngineCore
}  // namespace Tarvex
