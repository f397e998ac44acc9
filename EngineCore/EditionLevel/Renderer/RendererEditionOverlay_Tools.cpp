// RendererEditionOverlay: the transform tools. Each handle is a two-part mesh
// (shaft, then head) modelled along +Z; the X handle is turned onto +X by a
// quarter turn about -Y and the Y handle onto +Y by one about +X before the
// tool's rotation applies. The tool is drawn lit, over a cleared depth
// buffer, so that it shows in front of the scene.
#include "EngineCore/EditionLevel/Renderer/RendererEditionOverlay.h"

#include "EngineCore/EditionLevel/Scene/SceneEditionManager.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/LowLevel/Core/Matrix44.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"

namespace Tarvex {
namespace EngineCore {

namespace {

using M = SceneEditionManager;

// Draws the transform tool at the last selected object or terrain road point. DrawTransformTool
// reads the editor's filter, mode and axis state, refreshes the tool scale and picks one of the
// four tool methods. Each hands a mesh and a scale to DrawToolHandles, which sets the shared
// device state once and then draws handle by handle. The scale tool's centre cube relies on that
// same state, so it comes after the handles.
constexpr float kQuarterTurn = 1.57079632679f;
constexpr float kCentreCubeSize = 0.15f;

// The turn that brings a handle modelled along +Z onto its axis.
const Quaternion& QuarterTurn(uint32_t axis) {
    // Built once, on the first call, and indexed from X: axis must be 1 to 3, as 0 or 4 would read
    // outside the array.
    static const Quaternion turns[3] = {Quaternion().SetAxisAngle(Vector3(0, -1, 0), kQuarterTurn),
                                        Quaternion().SetAxisAngle(Vector3(1, 0, 0), kQuarterTurn),
                                        Quaternion(0, 0, 0, 1)};
    return turns[axis - M::kAxisX];
}

// The order of the tests matters: an axis that can't be used stays grey even when selected. With
// kAxisAll selected, each usable head turns yellow.
uint32_t HeadMaterial(uint32_t axis, uint8_t selected, bool usable) {
    if (!usable) return RendererEditionOverlay::kMaterialDiffuseDarkGrey;
    if (selected == axis || selected == M::kAxisAll) return RendererEditionOverlay::kMaterialDiffuseYellow;
    static const uint32_t colours[3] = {RendererEditionOverlay::kMaterialDiffuseRed,
                                        RendererEditionOverlay::kMaterialDiffuseGreen,
                                        RendererEditionOverlay::kMaterialDiffuseBlue};
    return colours[axis - M::kAxisX];
}

}  // namespace

void RendererEditionOverlay::DrawTransformTool(GFXDevice& device, SceneEditionManager& editor, Scene& scene) {
    const Quaternion identity(0, 0, 0, 1);
    const uint32_t filter = editor.GetSelectionFilter();
    const uint32_t mode = editor.GetToolMode();
    // Handled before the range test below, which the road point filter (13) would not pass. Road
    // points get just the translation tool, on the world axes.
    if (filter == M::kSelectTerrainRoadPoints) {
        if (!scene.GetTerrain() || editor.GetSelectedTerrainRoadPointCount() == 0) return;
        device.Clear(false, true, true);
        editor.ComputeToolScale();
        if (mode == M::kToolTranslation)
            DrawTranslationTool(editor.GetLastSelectedTerrainRoadPointPosition(), identity, editor.GetToolScale(),
                                editor.GetToolSelectedAxis(), true, true, true);
        return;
    }
    // Only filters below 10 go on to the object tool; navigation nodes, terrain chunks and the
    // shape preview get none.
    if (filter >= M::kSelectNavigationNodes) return;
    const Object* object = editor.GetLastSelectedObject(Object::kTypeAll, false);
    if (!object || object == scene.GetActiveCamera()) return;
    // Cleared whatever the mode: the tool and the later overlays show over the scene.
    device.Clear(false, true, true);
    // Must precede GetToolScale, which only returns the stored value. The scale is 0.125 times the
    // distance from the mouse ray's start, so the tool keeps about the same size on screen:
    // distance 16 gives 2.
    editor.ComputeToolScale();
    const Vector3 at = object->GetTransform().ComputeGlobalTranslation();
    const Quaternion rotation = object->GetTransform().ComputeGlobalRotation();
    const float s = editor.GetToolScale();
    const uint8_t axis = editor.GetToolSelectedAxis();
    // A disabled axis still gets its handle, with a grey head. During a drag the axes not being
    // dragged are disabled, unless all three are being scaled together.
    const bool x = editor.IsAxisEnabled(M::kAxisX), y = editor.IsAxisEnabled(M::kAxisY),
               z = editor.IsAxisEnabled(M::kAxisZ);
    if (mode == M::kToolRotation) {
        DrawRotationTool(at, rotation, s, axis, x, y, z);
    } else if (mode == M::kToolScaling) {
        DrawScaleTool(at, rotation, s, axis, x, y, z);
    } else if (mode == M::kToolTranslation) {
        if (editor.GetToolOption() == M::kToolOptionGravity)
            DrawGravityTool(at, identity, s, axis, x, y, z);
        else
            DrawTranslationTool(at, editor.GetTranslationToolAxisMode() == M::kAxisLocal ? rotation : identity, s,
                                axis, x, y, z);
    }
}

// Device state common to a whole tool, set before its first handle; DrawSubset sets just the
// per-mesh part. Fog is off so that distance does not tint the tool.
void RendererEditionOverlay::BeginToolDrawing(GFXDevice& device) {
    SetupDefaultLight();
    GFXDeviceInputDatas& inputs = device.GetInputs();
    inputs.skinningMatrices.RemoveAll(false);
    inputs.fogEnabled = false;
    device.SetColorBufferAcces(true);
    device.SetDepthBufferAcces(true, true);
    device.SetColorSource(nullptr);
}

void RendererEditionOverlay::DrawSubset(GFXDevice& device, const GFXMesh& mesh, uint32_t index,
                                        const Matrix44& model) {
    if (index >= mesh.GetSubsetCount()) return;
    const GFXMeshSubset* subset = mesh.GetSubsetAt(index);
    device.SetPrimitiveType(subset->GetPrimitiveType());
    device.SetVertexSource(subset->GetVB());
    device.SetIndexSource(subset->GetIB());
    device.SetModelMatrix(&model, nullptr);
    device.Draw(false, false, GFXDevice::kDrawPassFull, 1.0f, 0.0f, 1.0f);
}

void RendererEditionOverlay::DrawToolHandle(GFXDevice& device, uint32_t mesh, uint32_t axis, const Vector3& at,
                                            const Quaternion& rotation, const Vector3& scale, uint8_t selected,
                                            bool usable) {
    const GFXMesh* handle = apMeshes[mesh];
    if (!handle) return;
    Matrix44 model;
    // The quarter turn is the left factor and applies first. Swapped, it would turn the already
    // rotated handle about a world axis and miss the tool's axis.
    model.CreateTransfo(at, QuarterTurn(axis) * rotation, scale);
    device.SetMaterial(apMaterials[kMaterialEmissiveDarkGrey]);
    DrawSubset(device, *handle, 0, model);
    device.SetMaterial(apMaterials[HeadMaterial(axis, selected, usable)]);
    DrawSubset(device, *handle, 1, model);
}

// False only when there is no device, so that the scale tool can stop there; a missing mesh still
// gives true.
bool RendererEditionOverlay::DrawToolHandles(uint32_t mesh, const Vector3& at, const Quaternion& rotation,
                                             const Vector3& scale, uint8_t axis, const bool usable[3], bool withY) {
    GFXDevice* device = Device();
    if (!device) return false;
    BeginToolDrawing(*device);
    for (uint32_t a = M::kAxisX; a <= M::kAxisZ; ++a)
        if (a != M::kAxisY || withY) DrawToolHandle(*device, mesh, a, at, rotation, scale, axis, usable[a - M::kAxisX]);
    return true;
}

bool RendererEditionOverlay::DrawTranslationTool(const Vector3& at, const Quaternion& rotation, float s,
                                                 uint8_t axis, bool x, bool y, bool z) {
    const bool usable[3] = {x, y, z};
    // The scale applies to the mesh as modelled along +Z: z is the length, x and y the thickness.
    // A tool scale of 2 gives (0.2, 0.2, 2) for each handle.
    DrawToolHandles(kMeshTranslationArrow, at, rotation, Vector3(0.1f * s, 0.1f * s, s), axis, usable, true);
    return true;
}

bool RendererEditionOverlay::DrawGravityTool(const Vector3& at, const Quaternion& rotation, float s, uint8_t axis,
                                             bool x, bool, bool z) {
    // Gravity moves along X and Z only: no Y handle.
    const bool usable[3] = {x, false, z};
    DrawToolHandles(kMeshTranslationArrow, at, rotation, Vector3(0.1f * s, 0.1f * s, s), axis, usable, false);
    return true;
}

bool RendererEditionOverlay::DrawRotationTool(const Vector3& at, const Quaternion& rotation, float s, uint8_t axis,
                                              bool x, bool y, bool z) {
    const bool usable[3] = {x, y, z};
    DrawToolHandles(kMeshRotationHandle, at, rotation, Vector3(s, s, s), axis, usable, true);
    return true;
}

bool RendererEditionOverlay::DrawScaleTool(const Vector3& at, const Quaternion& rotation, float s, uint8_t axis,
                                           bool x, bool y, bool z) {
    const bool usable[3] = {x, y, z};
    // Past this test the device is known to exist, so the cube below uses it unchecked.
    if (!DrawToolHandles(kMeshScaleArrow, at, rotation, Vector3(0.1f * s, 0.1f * s, s), axis, usable, true))
        return true;
    // The centre cube, whatever the selection.
    if (const GFXMesh* box = apMeshes[kMeshBox]) {
        Matrix44 model;
        // No quarter turn here: the cube takes the tool's rotation alone. A tool scale of 2 gives
        // a factor of 0.3.
        model.CreateTransfo(at, rotation, kCentreCubeSize * s);
        Device()->SetMaterial(apMaterials[kMaterialDiffuseDarkGrey]);
        DrawSubset(*Device(), *box, 0, model);
    }
    return true;
}

}  // namespace EngineCore
}  // namespace Tarvex
