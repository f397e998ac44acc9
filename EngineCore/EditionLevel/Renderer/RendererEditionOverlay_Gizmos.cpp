// RendererEditionOverlay: the gizmos of objects with no geometry of their own
// (cameras, helpers, lights, sensors, groups, effects) and the selection's
// bounding spheres, drawn at once with the overlay's unit meshes. A gizmo
// lowers its material's opacity for the unselected; the guard below sets it
// back on every way out.
#include "EngineCore/EditionLevel/Object/ObjectEditionData.h"
#include "EngineCore/EditionLevel/Renderer/RendererEditionOverlay.h"
#include "EngineCore/EditionLevel/Scene/SceneEditionManager.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectLightAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectSensorAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectSfxAttributes.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleSystem.h"
#include "EngineCore/LowLevel/Graphics/ObjectParticleEmitter.h"
#include "EngineCore/LowLevel/Graphics/ObjectPolygonTrail.h"

namespace Tarvex {
namespace EngineCore {

namespace {

constexpr uint8_t kOpaque = 255, kUnselected = 127, kFill = 63;

bool IsGizmoSelected(const Object* object) {
    const ObjectEditionData* data = object ? object->GetEditionData() : nullptr;
    return data && (data->GetEditionFlags() & ObjectEditionData::kFlagSelected) != 0;
}

uint8_t SelectionOpacity(const Object* object) { return IsGizmoSelected(object) ? kOpaque : kUnselected; }

// Sets the material back to opaque (and writing depth, when asked) however
// the gizmo ends.
class OpaqueOnExit {
public:
    explicit OpaqueOnExit(GFXMaterial* material, bool depthWrite = false)
        : pMaterial(material), bDepthWrite(depthWrite) {}
    ~OpaqueOnExit() {
        if (!pMaterial) return;
        pMaterial->iOpacity = kOpaque;
        if (bDepthWrite) pMaterial->SetUseDepthWrite(true);
    }
    OpaqueOnExit(const OpaqueOnExit&) = delete;
    OpaqueOnExit& operator=(const OpaqueOnExit&) = delete;

private:
    GFXMaterial* pMaterial;
    bool bDepthWrite;
};

Matrix44 Transfo(const Vector3& t, const Quaternion& q, const Vector3& s) {
    Matrix44 m;
    m.CreateTransfo(t, q, s);
    return m;
}

Vector3 Uniform(float s) { return Vector3(s, s, s); }

// Each of the first three rows times its factor.
void ScaleAxes(Matrix44& m, const Vector3& s) {
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) m.m[r][c] *= (&s.x)[r];
}

}  // namespace

// ---------------------------------------------------------------------------
// Shared parts

GFXMaterial* RendererEditionOverlay::UseGizmoMaterial(GFXDevice& device, uint32_t index, uint8_t opacity) {
    GFXMaterial* material = apMaterials[index];
    if (!material) return nullptr;
    device.EmptyLightLists();
    material->iOpacity = opacity;
    device.SetMaterial(material);
    return material;
}

void RendererEditionOverlay::DrawRingSet(GFXDevice& device, const Vector3& centre, float r) {
    // A quarter turn about -Y, about +X, and none: the circle's XY plane
    // turned onto each world plane.
    static const float h = 0.70710677f;
    static const Quaternion kRotations[3] = {Quaternion(0, -h, 0, h), Quaternion(h, 0, 0, h), Quaternion()};
    for (const Quaternion& q : kRotations) DrawUnitMesh(device, kMeshCircle, Transfo(centre, q, Uniform(r)));
}

bool RendererEditionOverlay::DrawCameraObjects(Scene* scene) {
    return DrawKindPass(scene, SceneEditionManager::kShowCameras, Object::kTypeCamera,
                        &RendererEditionOverlay::DrawCameraObject);
}
bool RendererEditionOverlay::DrawHelperObjects(Scene* scene) {
    return DrawKindPass(scene, SceneEditionManager::kShowHelpers, 0, &RendererEditionOverlay::DrawHelperObject);
}
bool RendererEditionOverlay::DrawLightObjects(Scene* scene) {
    return DrawKindPass(scene, SceneEditionManager::kShowLights, Object::kTypeLight,
                        &RendererEditionOverlay::DrawLightObject);
}
bool RendererEditionOverlay::DrawSensorObjects(Scene* scene) {
    return DrawKindPass(scene, SceneEditionManager::kShowSensors, Object::kTypeSensor,
                        &RendererEditionOverlay::DrawSensorObject);
}
bool RendererEditionOverlay::DrawGroupObjects(Scene* scene) {
    return DrawKindPass(scene, SceneEditionManager::kShowGroups, Object::kTypeGroup,
                        &RendererEditionOverlay::DrawGroupObject);
}
bool RendererEditionOverlay::DrawSfxObjects(Scene* scene) {
    return DrawKindPass(scene, SceneEditionManager::kShowSfx, Object::kTypeSfx, &RendererEditionOverlay::DrawSfxObject);
}

void RendererEditionOverlay::DrawKindGizmos(Scene* scene) {
    DrawCameraObjects(scene);
    DrawHelperObjects(scene);
    DrawLightObjects(scene);
    DrawSensorObjects(scene);
    DrawGroupObjects(scene);
    DrawOccluderObjects(scene);
    DrawSfxObjects(scene);
    DrawProjectorObjects(scene);
}

// ---------------------------------------------------------------------------
// One object's gizmo

bool RendererEditionOverlay::DrawCameraObject(Object* object) {
    GFXDevice* device = Device();
    GFXMaterial* black = apMaterials[kMaterialBlack];
    const GFXMesh* mesh = apMeshes[kMeshCameraGizmo];
    if (!device || !object || !black || !mesh) return true;
    const bool selected = IsGizmoSelected(object);
    // The black material's depth writes stay off for the draw whichever
    // material shows: a selected camera does not hide what is behind it.
    OpaqueOnExit restoreBlack(black, true);
    black->SetUseDepthWrite(false);
    GFXMaterial* material = selected ? UseGizmoMaterial(*device, kMaterialEmissiveDarkGrey, kOpaque)
                                     : UseGizmoMaterial(*device, kMaterialBlack, kUnselected);
    if (!material) return true;
    const Transform& t = object->GetTransform();
    const Matrix44 model = Transfo(t.ComputeGlobalTranslation(), t.ComputeGlobalRotation(), Uniform(0.5f));
    for (uint32_t i = 0; i < mesh->GetSubsetCount(); ++i) DrawUnitMesh(*device, kMeshCameraGizmo, model, i);
    return true;
}

bool RendererEditionOverlay::DrawHelperObject(Object* object) {
    GFXDevice* device = Device();
    if (!device || !object) return true;
    const Transform& t = object->GetTransform();
    const Vector3 at = t.ComputeGlobalTranslation();
    const Scene* scene = pScene ? pScene : object->GetScene();
    const Object* camera = scene ? scene->GetActiveCamera() : nullptr;
    float s = camera ? (at - camera->GetTransform().ComputeGlobalTranslation()).GetLength() * 0.025f : 0.0f;
    if (!(s >= 0.001f)) s = 0.001f;
    GFXMaterial* material = UseGizmoMaterial(*device, kMaterialEmissiveYellow, SelectionOpacity(object));
    OpaqueOnExit restore(material);
    if (material) DrawUnitMesh(*device, kMeshHelperBox, Transfo(at, t.ComputeGlobalRotation(), Uniform(s)));
    return true;
}

bool RendererEditionOverlay::DrawLightObject(Object* object) {
    GFXDevice* device = Device();
    const ObjectLightAttributes* light = object ? object->GetLightAttributes() : nullptr;
    if (!device || !light) return true;
    const uint32_t type = light->GetType();
    if (type != ObjectLightAttributes::kTypePoint && type != ObjectLightAttributes::kTypeDirectional) return true;
    const bool dynamic = (light->iFlags & ObjectLightAttributes::kFlagDynamic) != 0;
    GFXMaterial* material = UseGizmoMaterial(*device, dynamic ? kMaterialEmissiveYellow : kMaterialEmissiveOrange,
                                             SelectionOpacity(object));
    OpaqueOnExit restore(material);
    if (!material) return true;
    const Transform& t = object->GetTransform();
    const Vector3 at = t.ComputeGlobalTranslation();
    if (type == ObjectLightAttributes::kTypePoint) {
        DrawRingSet(*device, at, light->GetRange());
        DrawUnitMesh(*device, kMeshSphere, Transfo(at, Quaternion(), Uniform(0.2f)));
        return true;
    }
    // A shaft and a head along -Z, the way the light shines.
    const Matrix44 frame = Transfo(at, t.ComputeGlobalRotation(), Uniform(1.0f));
    Matrix44 shaft = frame;
    ScaleAxes(shaft, Vector3(0.1f, 0.1f, -0.7f));
    DrawUnitMesh(*device, kMeshCylinder, shaft);
    Matrix44 head = frame;
    for (int c = 0; c < 3; ++c) head.m[3][c] -= 0.7f * frame.m[2][c];
    ScaleAxes(head, Vector3(0.2f, 0.2f, -0.3f));
    DrawUnitMesh(*device, kMeshCone, head);
    return true;
}

bool RendererEditionOverlay::DrawSensorBox(GFXDevice& device, const Object& object, uint32_t index,
                                           GFXMaterial& material) {
    const ObjectSensorAttributes& sensors = *object.GetSensorAttributes();
    const Transform& t = object.GetTransform();
    const Box box = sensors.GetSensorLocalBoxScaledAt(index);
    Vector3 centre = box.GetCenter();
    t.LocalToGlobal(centre, false, true, false, true);
    centre = centre + t.ComputeGlobalTranslation();
    const Vector3 h = box.GetHalfExtents();
    Vector3 c[8];
    for (uint32_t i = 0; i < 8; ++i) {
        Vector3 v(i & 1 ? h.x : -h.x, i & 2 ? h.y : -h.y, i & 4 ? h.z : -h.z);
        t.LocalToGlobal(v, false, true, false, false);
        c[i] = centre + v;
    }
    QueueBoxEdges(c, GFXColor(IsGizmoSelected(&object) ? 0xFF00FFFFu : 0xFF00FF80u));
    const ObjectSensor* sensor = sensors.GetSensorAt(index);
    if (!sensor || !sensor->IsActive()) return true;
    material.iOpacity = kFill;
    DrawUnitMesh(device, kMeshBox, Transfo(centre, t.ComputeGlobalRotation(), h * 2.0f));
    material.iOpacity = kOpaque;
    return true;
}

bool RendererEditionOverlay::DrawSensorObject(Object* object) {
    GFXDevice* device = Device();
    const ObjectSensorAttributes* sensors = object ? object->GetSensorAttributes() : nullptr;
    if (!device || !sensors || sensors->GetSensorCount() == 0) return true;
    GFXMaterial* material = UseGizmoMaterial(*device, kMaterialEmissiveMagenta, kOpaque);
    OpaqueOnExit restore(material);
    if (!material) return true;
    const Transform& t = object->GetTransform();
    for (uint32_t i = 0; i < sensors->GetSensorCount(); ++i) {
        const ObjectSensor& sensor = *sensors->GetSensorAt(i);
        if (sensor.iShapeType == kObjectSensorShapeBox) {
            DrawSensorBox(*device, *object, i, *material);
        } else if (sensor.iShapeType == kObjectSensorShapeSphere) {
            const Sphere sphere = sensors->GetSensorSphereAt(i);
            material->iOpacity = SelectionOpacity(object);
            DrawRingSet(*device, sphere.vCenter, sphere.fRadius);
            material->iOpacity = kOpaque;
            if (sensor.IsActive()) {
                material->iOpacity = kFill;
                DrawUnitMesh(*device, kMeshSphere, Transfo(sphere.vCenter, Quaternion(), Uniform(sphere.fRadius)));
                material->iOpacity = kOpaque;
            }
        } else if (sensor.iShapeType == kObjectSensorShapeCylinder) {
            const Vector3& s = t.GetScale();
            const Vector3 axis = t.ComputeGlobalZAxis().GetNormalized();
            material->iOpacity = SelectionOpacity(object);
            DrawUnitMesh(*device, kMeshCylinder,
                         Transfo(t.ComputeGlobalTranslation() + axis * (s.z * 0.5f), t.ComputeGlobalRotation(),
                                 Vector3(s.x, s.x, -s.z)));
            material->iOpacity = kOpaque;
        } else {
            return false;
        }
    }
    return true;
}

bool RendererEditionOverlay::DrawGroupObject(Object* object) {
    GFXDevice* device = Device();
    if (!device || !object) return true;
    GFXMaterial* material = UseGizmoMaterial(*device, kMaterialEmissiveGreen, SelectionOpacity(object));
    OpaqueOnExit restore(material);
    if (!material) return true;
    const Vector3 at = object->GetTransform().ComputeGlobalTranslation();
    DrawRingSet(*device, at, 0.1f);
    material->iOpacity = kFill;
    DrawUnitMesh(*device, kMeshSphere, Transfo(at, Quaternion(), Uniform(0.1f)));
    return true;
}

bool RendererEditionOverlay::DrawSfxObject(Object* object) {
    GFXDevice* device = Device();
    const ObjectSfxAttributes* sfx = object ? object->GetSfxAttributes() : nullptr;
    if (!device || !sfx) return true;
    const uint8_t opacity = SelectionOpacity(object);
    GFXMaterial* material = UseGizmoMaterial(*device, kMaterialEmissiveBlue, opacity);
    OpaqueOnExit restore(material);
    if (!material) return true;
    const Transform& t = object->GetTransform();
    for (uint32_t i = 0; i < sfx->GetParticleEmitterCount(); ++i) {
        const ObjectParticleEmitter* emitter = sfx->GetParticleEmitterAt(i);
        const GFXParticleSystem* system =
            emitter ? dynamic_cast<const GFXParticleSystem*>(emitter->GetParticleSystem()) : nullptr;
        if (!system) continue;
        Vector3 at = emitter->vTranslation;
        t.LocalToGlobal(at, true, true, true, true);
        material->iOpacity = opacity;
        DrawRingSet(*device, at, 0.1f);
        const float r = system->GetEmitterParam(1);
        const uint8_t type = system->GetEmitterType();
        if (type == GFXParticleSystem::kEmitterDisc || type == GFXParticleSystem::kEmitterRing)
            DrawUnitMesh(*device, kMeshCircle, Transfo(at, Quaternion(), Uniform(r)));
        else if (type == GFXParticleSystem::kEmitterSphere)
            DrawRingSet(*device, at, r);
        material->iOpacity = kOpaque;
    }
    for (uint32_t i = 0; i < sfx->GetPolygonTrailCount(); ++i) {
        const ObjectPolygonTrail* trail = sfx->GetPolygonTrailAt(i);
        if (!trail) continue;
        Vector3 a = trail->avAnchors[0], b = trail->avAnchors[1];
        t.LocalToGlobal(a, true, true, true, true);
        t.LocalToGlobal(b, true, true, true, true);
        material->iOpacity = opacity;
        DrawUnitMesh(*device, kMeshLine, Transfo(a, Quaternion(), b - a));
        material->iOpacity = kOpaque;
    }
    return true;
}

bool RendererEditionOverlay::DrawObjectBoundingSphere(Object* object) {
    GFXDevice* device = Device();
    if (!device || !object) return true;
    const Box& box = object->GetBoundingBox();
    const float r = (box.vMax - box.vMin).GetLength() * 0.5f;
    if (!(r >= 1e-6f)) return true;
    BeginObjectPass(*device);
    GFXMaterial* material = UseGizmoMaterial(*device, kMaterialEmissiveBlue, kOpaque);
    if (material) DrawRingSet(*device, box.GetCenter(), r);
    return true;
}

}  // namespace EngineCore
}  // namespace Tarvex
