// RendererEditionOverlay: what objects are made of beyond their geometry
// (colliders, reflectors, occluders, projector frusta), the selection's
// bounds, rigid bodies and skeletons, tag names, navigation paths, the
// measuring line and the paint brush. Only the colliders draw at once; the
// rest goes to the debug queue, drawn later in the same frame.
#include <cassert>
#include <cmath>

#include "EngineCore/EditionLevel/Object/ObjectEditionData.h"
#include "EngineCore/EditionLevel/Renderer/RendererEditionOverlay.h"
#include "EngineCore/EditionLevel/Scene/SceneEditionManager.h"
#include "EngineCore/HighLevel/Dynamics/DYNController.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectCameraAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectOccluderAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectProjectorAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Rendering/Renderer.h"
#include "EngineCore/HighLevel/Scene/NAVController.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneNavigationManager.h"
#include "EngineCore/LowLevel/Core/Math.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXSkeleton.h"
#include "EngineCore/LowLevel/Graphics/GFXSkinningData.h"

namespace Tarvex {
namespace EngineCore {

namespace {

bool IsSelectedInEditor(const Object* object) {
    const ObjectEditionData* data = object ? object->GetEditionData() : nullptr;
    return data && (data->GetEditionFlags() & ObjectEditionData::kFlagSelected) != 0;
}

bool InsideFrustum(const Frustum& frustum, const Vector3& p) {
    for (const Plane& plane : frustum.aPlanes)
        if (!(plane.Evaluate(p) >= 0.0f)) return false;
    return true;
}

// Where the point shows on screen, or false when it lies outside the view.
bool ProjectInView(const ObjectCameraAttributes& camera, const Vector3& p, Vector2& out) {
    if (!InsideFrustum(camera.oFrustum, p)) return false;
    const Vector3 s = camera.mViewProjection.TransformVector44(p);
    out = Vector2(s.x, s.y);
    return true;
}

const ObjectCameraAttributes* ActiveLens(const Scene* scene) {
    const Object* camera = scene ? scene->GetActiveCamera() : nullptr;
    return camera ? camera->GetCameraAttributes() : nullptr;
}

// A point of the object's space in the world: rotation, shear and
// translation, not scale (the physics works on unscaled bodies).
Vector3 BodyToWorld(const Transform& t, const Vector3& local) {
    Vector3 v = local;
    t.LocalToGlobal(v, true, true, false, true);
    return v;
}

}  // namespace

// ---------------------------------------------------------------------------
// Shared pass parts

void RendererEditionOverlay::BeginObjectPass(GFXDevice& device) {
    device.SetColorBufferAcces(true);
    device.SetDepthBufferAcces(true, false);
    device.GetInputs().skinningMatrices.RemoveAll(false);
}

bool RendererEditionOverlay::CollectShown(Scene* scene, uint32_t filterBit, uint32_t kind, bool keepCamera) {
    aShown.RemoveAll(false);
    SceneEditionManager* editor = Editor(scene);
    GFXDevice* device = Device();
    if (!editor || !device || !editor->TestDisplayFilter(filterBit)) return false;
    const Object* active = scene->GetActiveCamera();
    auto keep = [&](Object* o) {
        if (o && Renderer::IsVisible(o) && (keepCamera || o != active) && pRenderer->IsInFrustum(o)) aShown.Add(o);
    };
    if (kind == 0) {
        for (uint32_t i = 0; i < scene->GetObjectCount(); ++i) {
            Object* o = scene->GetObjectAt(i);
            if (o && o->GetType() == 0) keep(o);
        }
    } else {
        uint32_t index = 0;
        while (index < Object::kBlockCount && !(kind & (1u << index))) ++index;
        assert(index < Object::kBlockCount && kind == (1u << index));
        const Scene::KindTable& table = scene->GetKindTable(index);
        for (uint32_t i = 0; i < table.GetCount(); ++i) keep(table.GetValueAt(i));
    }
    BeginObjectPass(*device);
    return true;
}

bool RendererEditionOverlay::DrawKindPass(Scene* scene, uint32_t filterBit, uint32_t kind, ObjectDrawer draw) {
    // Helpers (kind 0) are drawn even at the active camera's place.
    if (!CollectShown(scene, filterBit, kind, kind == 0)) return true;
    for (uint32_t i = 0; i < aShown.GetCount(); ++i) (this->*draw)(aShown[i]);
    return true;
}

void RendererEditionOverlay::QueueBoxEdges(const Vector3 (&c)[8], GFXColor color) {
    // Corners differing in one bit share an edge.
    for (uint32_t i = 0; i < 8; ++i)
        for (uint32_t bit = 1; bit < 8; bit <<= 1)
            if (!(i & bit)) QueryDraw3DLine(c[i], c[i | bit], color);
}

// ---------------------------------------------------------------------------
// Colliders and reflectors (step 4)

bool RendererEditionOverlay::DrawColliderObjects(Object* camera, Scene* scene) {
    if (!CollectShown(scene, SceneEditionManager::kShowColliders, Object::kTypeCollider, false)) return true;
    SetupDefaultLight();
    Device()->GetInputs().ambientColor = GFXColor(0x302020FFu);
    for (uint32_t i = 0; i < aShown.GetCount(); ++i) DrawColliderObject(camera, aShown[i]);
    return true;
}

bool RendererEditionOverlay::DrawColliderObject(Object* camera, Object* object) {
    if (!pRenderer || !object) return true;
    pRenderer->DrawShapeObjectGeometry(camera, object, GFXColor(0x804040FFu), false, false, true, false, false, 3.0f,
                                       nullptr);
    return true;
}

bool RendererEditionOverlay::DrawReflectorObjects(Object* camera, Scene* scene) {
    if (!CollectShown(scene, SceneEditionManager::kShowReflectors, Object::kTypeReflector, false)) return true;
    SetupDefaultLight();
    Device()->GetInputs().ambientColor = GFXColor(0x202030FFu);
    for (uint32_t i = 0; i < aShown.GetCount(); ++i) DrawReflectorObject(camera, aShown[i]);
    return true;
}

bool RendererEditionOverlay::DrawReflectorObject(Object* /*camera*/, Object* object) {
    if (!object) return true;
    const Vector3& s = object->GetTransform().GetScale();
    const Matrix44& m = object->GetTransform().GetGlobalMatrix();
    const Vector3 c[4] = {m.TransformVector34(Vector3(-s.x, -s.y, 0)), m.TransformVector34(Vector3(-s.x, s.y, 0)),
                          m.TransformVector34(Vector3(s.x, s.y, 0)), m.TransformVector34(Vector3(s.x, -s.y, 0))};
    const GFXColor color(IsSelectedInEditor(object) ? 0x2020FFFFu : 0x2020FF80u);
    for (uint32_t i = 0; i < 4; ++i) QueryDraw3DLine(c[i], c[(i + 1) % 4], color);
    return true;
}

// ---------------------------------------------------------------------------
// Occluders and projectors (step 7)

bool RendererEditionOverlay::DrawOccluderObjects(Scene* scene) {
    return DrawKindPass(scene, SceneEditionManager::kShowOccluders, Object::kTypeOccluder,
                        &RendererEditionOverlay::DrawOccluderObject);
}

bool RendererEditionOverlay::DrawOccluderObject(Object* object) {
    const ObjectOccluderAttributes* occluder = object ? object->GetOccluderAttributes() : nullptr;
    if (!occluder) return true;
    const Matrix44& m = object->GetTransform().GetGlobalMatrix();
    const GFXColor color(IsSelectedInEditor(object) ? 0xFF00FFFFu : 0x640064FFu);
    for (uint32_t i = 0; i < occluder->GetTriangleCount(); ++i) {
        const ObjectOccluderAttributes::Triangle& t = occluder->GetTriangleAt(i);
        const Vector3 a = m.TransformVector34(t.a), b = m.TransformVector34(t.b), c = m.TransformVector34(t.c);
        QueryDraw3DLine(a, b, color);
        QueryDraw3DLine(b, c, color);
        QueryDraw3DLine(a, c, color);
    }
    return true;
}

bool RendererEditionOverlay::DrawProjectorObjects(Scene* scene) {
    return DrawKindPass(scene, SceneEditionManager::kShowProjectors, Object::kTypeProjector,
                        &RendererEditionOverlay::DrawProjectorObject);
}

bool RendererEditionOverlay::DrawProjectorObject(Object* object) {
    const ObjectProjectorAttributes* projector = object ? object->GetProjectorAttributes() : nullptr;
    if (!projector) return true;
    Vector3 c[ObjectProjectorAttributes::kCornerCount];
    bool solved[ObjectProjectorAttributes::kCornerCount];
    for (uint32_t i = 0; i < ObjectProjectorAttributes::kCornerCount; ++i) solved[i] = projector->ComputeCorner(i, c[i]);
    const GFXColor color(IsSelectedInEditor(object) ? 0x20FF20FFu : 0x20FF2080u);
    auto edge = [&](uint32_t a, uint32_t b) {
        // A corner whose planes do not meet has no place: its edges are left out.
        if (solved[a] && solved[b]) QueryDraw3DLine(c[a], c[b], color);
    };
    for (uint32_t i = 0; i < 4; ++i) {
        edge(i, (i + 1) % 4);
        edge(4 + i, 4 + (i + 1) % 4);
        edge(i, i + 4);
    }
    return true;
}

// ---------------------------------------------------------------------------
// The selection (step 8)

bool RendererEditionOverlay::DrawObjectBoundingBoxes(Object* object) {
    if (!object) return true;
    const Box& box = object->GetBoundingBox();
    const Vector3 centre = box.GetCenter(), h = box.GetHalfExtents();
    Vector3 c[8];
    for (uint32_t i = 0; i < 8; ++i)
        c[i] = centre + Vector3(i & 1 ? h.x : -h.x, i & 2 ? h.y : -h.y, i & 4 ? h.z : -h.z);
    QueueBoxEdges(c, GFXColor(0x008080FFu));
    return true;
}

bool RendererEditionOverlay::DrawObjectSkeleton(Object* object) {
    const ObjectShapeAttributes* shape = object ? object->GetShapeAttributes() : nullptr;
    const GFXMeshInstance* instance = shape ? dynamic_cast<GFXMeshInstance*>(shape->GetMeshInstance()) : nullptr;
    if (!instance || !(instance->GetStateFlags() & GFXMeshInstance::kStateHasSkinningData)) return true;
    GFXSkinningData* skinning = instance->GetGFXSkinningData();
    const GFXSkeleton* skeleton = skinning ? skinning->GetSkeleton() : nullptr;
    if (!skeleton || !skinning->Lock(GFXSkinningData::kLockRead)) return true;

    Scene* scene = pScene ? pScene : object->GetScene();
    const SceneEditionManager* editor = Editor(scene);
    const uint32_t filter = editor ? editor->GetDisplayFilter() : 0;
    const bool bones = (filter & SceneEditionManager::kShowSkeletons) != 0;
    const bool names = (filter & SceneEditionManager::kShowSkeletonsAlt) != 0;
    const Object* cameraObject = scene ? scene->GetActiveCamera() : nullptr;
    const ObjectCameraAttributes* lens = ActiveLens(scene);
    const Matrix44& global = object->GetTransform().GetGlobalMatrix();
    const uint32_t count = skinning->GetJointCount();
    for (uint32_t i = 0; i < count; ++i) {
        const GFXSkinningData::JointPose& joint = skinning->GetJointAt(i);
        const Vector3 at = global.TransformVector34(joint.vTranslation);
        // A parent index past the joints counts as no parent.
        if (bones && joint.iParent < count)
            QueryDraw3DLine(at, global.TransformVector34(skinning->GetJointAt(joint.iParent).vTranslation),
                            GFXColor(0xFF00FFFFu));
        Vector2 screen;
        if (!names || !lens || !ProjectInView(*lens, at, screen)) continue;
        const char* name = i < skeleton->GetJointCount() ? skeleton->GetJointAt(i).sName.GetBuffer() : "";
        QueryDraw2DText(name ? name : "", screen, 0.03f, GFXColor(0xFFFFFFFFu));
        Matrix44 local;
        local.CreateTransfo(joint.vTranslation, joint.qRotation, 0.05f);
        const Matrix44 frame = global * local;  // the joint's frame, then the object's
        const Vector3 origin = frame.TransformVector34(Vector3(0, 0, 0));
        const float a = ComputeGlobalSize(cameraObject, origin, 0.1f);
        static const uint32_t kAxisColors[3] = {0xFF0000FFu, 0x00FF00FFu, 0x0000FFFFu};
        for (int k = 0; k < 3; ++k) {
            Vector3 unit(0, 0, 0);
            (&unit.x)[k] = 1.0f;
            const Vector3 direction = (frame.TransformVector34(unit) - origin).GetNormalized();
            QueryDraw3DLine(origin, origin + direction * a, GFXColor(kAxisColors[k]));
        }
    }
    skinning->Unlock();
    return true;
}

bool RendererEditionOverlay::DrawObjectRigidBody(Object* object) {
    if (!object || !(object->GetFlags() & Object::kFlagHasDynController)) return true;
    const DYNController* body = object->GetDYNController();
    if (!body) return true;
    const Transform& t = object->GetTransform();
    const bool idle = body->IsIdle();
    if (body->iBodyKind == DYNController::kBodySphere) {
        QueryDraw3DSphere(BodyToWorld(t, body->vBodyOffset), body->vBodySize.x,
                          GFXColor(idle ? 0xFF404088u : 0x40FF4088u));
    } else if (body->iBodyKind == DYNController::kBodyBox) {
        const Vector3 h = body->vBodySize * 0.5f;
        Vector3 c[8];
        for (uint32_t i = 0; i < 8; ++i)
            c[i] = BodyToWorld(t, body->vBodyOffset + Vector3(i & 1 ? h.x : -h.x, i & 2 ? h.y : -h.y,
                                                              i & 4 ? h.z : -h.z));
        QueueBoxEdges(c, GFXColor(idle ? 0xFF4040FFu : 0x40FF40FFu));
    }
    const GFXColor color(0x40FF40FFu);
    for (uint32_t i = 0; i < body->GetJointCount(); ++i) {
        const DYNController::Joint& joint = body->GetJointAt(i);
        const Vector3 anchor = BodyToWorld(t, Vector3(joint.aData[0], joint.aData[1], joint.aData[2]));
        if (joint.iKind == DYNController::kJointBall) {
            QueryDraw3DLine(t.ComputeGlobalTranslation(), anchor, color);
            bool gone = false;
            if (const Object* other = body->ResolvePartner(joint, gone))
                QueryDraw3DLine(anchor, other->GetTransform().ComputeGlobalTranslation(), color);
        } else if (joint.iKind == DYNController::kJointHinge2) {
            const Box& box = object->GetBoundingBox();
            const float l = (box.vMax - box.vMin).GetLength();
            QueryDraw3DSphere(anchor, 0.025f * l, color);
            for (uint32_t axis = 3; axis <= 6; axis += 3) {
                Vector3 v(joint.aData[axis], joint.aData[axis + 1], joint.aData[axis + 2]);
                t.LocalToGlobal(v, false, true, false, true);
                QueryDraw3DLine(anchor, anchor + v * (l / 6.0f), color);
            }
        }
    }
    return true;
}

// ---------------------------------------------------------------------------
// Tags (step 10), measure and paint brush (step 12), paths

bool RendererEditionOverlay::DrawObjectTags(Scene* scene) {
    if (!scene || scene->GetTagCount() == 0) return true;
    const ObjectCameraAttributes* lens = ActiveLens(pScene ? pScene : scene);
    if (!lens) return true;
    for (uint32_t i = 0; i < scene->GetTagCount(); ++i) {
        const Object* o = scene->GetTaggedObjectAt(i);
        Vector2 screen;
        if (!o || !ProjectInView(*lens, o->GetBoundingBox().GetCenter(), screen)) continue;
        const char* tag = scene->GetTagAt(i).GetBuffer();
        QueryDraw2DText(tag ? tag : "", screen, 0.03f, GFXColor(0xFFFFFFFFu));
    }
    return true;
}

bool RendererEditionOverlay::DrawMeasureDistance(Scene* scene) {
    const SceneEditionManager* editor = Editor(scene);
    if (!editor || editor->GetMeasureMode() != SceneEditionManager::kMeasureDistance) return true;
    const Vector3 &a = editor->GetMeasureDistanceStart(), &b = editor->GetMeasureDistanceEnd();
    const GFXColor color(0x808022FFu);
    QueryDraw3DLine(a, b, color);
    QueryDraw2DValueFloat((b - a).GetLength(), Vector2(0.0f, -0.75f), 0.05f, color);
    return true;
}

bool RendererEditionOverlay::DrawPaintTool(Scene* scene) {
    const SceneEditionManager* editor = Editor(scene);
    if (!editor) return true;
    const GFXColor color(0x808022FFu);
    const uint32_t mode = editor->GetPaintMode();
    if (mode == SceneEditionManager::kPaintCircle) {
        const Vector3& at = editor->GetPaintBrushPosition();
        const float size = editor->GetPaintBrushSize();
        QueryDraw3DSphere(at, size, GFXColor(0x80802244u));
        QueryDraw3DCircle(at, editor->GetPaintBrushNormal(), size, color);
    } else if (mode >= 2 && mode <= 4) {
        // A ring needs three points at least.
        const uint32_t inner = editor->GetPaintBrushInnerCircleVertexCount();
        for (uint32_t i = 0; inner > 2 && i < inner; ++i)
            QueryDraw3DLine(editor->GetPaintBrushInnerCircleVertexAt(i),
                            editor->GetPaintBrushInnerCircleVertexAt((i + 1) % inner), color);
        const uint32_t outer = editor->GetPaintBrushOuterCircleVertexCount();
        for (uint32_t i = 0; outer > 2 && i < outer; ++i)
            QueryDraw3DLine(editor->GetPaintBrushOuterCircleVertexAt(i),
                            editor->GetPaintBrushOuterCircleVertexAt((i + 1) % outer), color);
    }
    return true;
}

bool RendererEditionOverlay::DrawObjectNavPath(Object* object, Scene* scene) {
    const NAVController* nav =
        object && (object->GetFlags() & Object::kFlagHasNavController) ? object->GetNAVController() : nullptr;
    const SceneNavigationManager* navigation = scene ? scene->GetNavigationManager() : nullptr;
    const SceneEditionManager* editor = Editor(scene);
    if (!nav || !navigation || !editor || !editor->TestDisplayFilter(SceneEditionManager::kShowNavigation))
        return true;
    const Array<uint32_t, kMemTagDefault>& path = nav->GetPath();
    const uint32_t n = path.GetCount();
    const GFXColor color(0xFF00FFFFu);
    for (uint32_t i = 0; i + 1 < n; ++i) {
        // The path may name nodes a remesh removed: such a segment is skipped.
        const SceneNavigationManager::Node* p0 = navigation->GetNode(path[i ? i - 1 : i]);
        const SceneNavigationManager::Node* p1 = navigation->GetNode(path[i]);
        const SceneNavigationManager::Node* p2 = navigation->GetNode(path[i + 1]);
        const SceneNavigationManager::Node* p3 = navigation->GetNode(path[i + 2 < n ? i + 2 : i + 1]);
        if (!p0 || !p1 || !p2 || !p3) continue;
        const Vector3 &a = p0->vPosition, &b = p1->vPosition, &c = p2->vPosition, &d = p3->vPosition;
        auto point = [&](float u) {
            return Vector3(Math::EvaluateCatmullRom(a.x, b.x, c.x, d.x, u), b.y + (c.y - b.y) * u,
                           Math::EvaluateCatmullRom(a.z, b.z, c.z, d.z, u));
        };
        Vector3 from = point(0.0f);
        for (int k = 1; k <= 5; ++k) {
            const Vector3 to = point(0.2f * float(k));
            QueryDraw3DLine(from, to, color);
            from = to;
        }
    }
    return true;
}

float RendererEditionOverlay::ComputeGlobalSize(const Object* camera, const Vector3& point, float size) const {
    const ObjectCameraAttributes* lens = camera ? camera->GetCameraAttributes() : nullptr;
    if (!lens) return 0.0f;
    const float distance = (point - camera->GetTransform().ComputeGlobalTranslation()).GetLength();
    return size * lens->fUnitDistanceViewHeight * distance;
}

}  // namespace EngineCore
}  // namespace Tarvex
