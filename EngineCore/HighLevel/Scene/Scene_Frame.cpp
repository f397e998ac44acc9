// Scene: the frame (activation against the active camera, the objects' and
// the camera's frames), the active camera, and the sensor sweep that turns
// sensor contacts into "onSensorCollision" events.
#include <algorithm>
#include <cassert>
#include <cmath>

#include "EngineCore/HighLevel/AI/AIController.h"
#include "EngineCore/HighLevel/AI/AIGameContext.h"
#include "EngineCore/HighLevel/AI/AIInstance.h"
#include "EngineCore/HighLevel/AI/AIKernelContext.h"
#include "EngineCore/HighLevel/AI/AIModel.h"
#include "EngineCore/HighLevel/AI/MessageManager.h"
#include "EngineCore/HighLevel/Dynamics/SceneDynamicsManager.h"
#include "EngineCore/HighLevel/Object/ObjectCameraAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectGroupAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectSensorAttributes.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneSectorManager.h"
#include "EngineCore/HighLevel/Scene/SceneSoundManager.h"

#include "EngineCore/HighLevel/Dynamics/SceneDynamicsManager.h"
#include "EngineCore/LowLevel/Core/Math.h"

namespace Tarvex {
namespace EngineCore {

namespace {

constexpr char kOnSensorCollision[] = "onSensorCollision";
constexpr uint32_t kActivationFlags =
    Object::kFlagDistanceActivation | Object::kFlagFrustumActivation | Object::kFlagDistanceClipping;
constexpr uint32_t kShownKinds = 0x31E;  // group, light, sfx, shape, reflector, projector
constexpr uint8_t kCollisionSensorType = 2;

inline void SetActive(Object* o, bool active) {
    const uint32_t s = o->GetRuntimeState();
    o->SetRuntimeState(active ? (s | Object::kStateActive) : (s & ~uint32_t(Object::kStateActive)));
}

// Object::RunOneFrame runs the controllers present and the sfx block; an
// object with neither has nothing to run.
constexpr uint32_t kControllerFlags = Object::kFlagHasAIController | Object::kFlagHasAnimController |
                                      Object::kFlagHasNavController | Object::kFlagHasDynController |
                                      Object::kFlagHasSoundController;
inline bool HasFrameWork(uint32_t flags, uint32_t type) {
    return (flags & kControllerFlags) || (type & Object::kTypeSfx);
}

// Whether the frame will load the object at position i of the packed arrays
// (most often: it has frame work).
inline bool NeedsObject(const SceneObjectArrays& packed, uint32_t i) {
    return HasFrameWork(packed.GetFlags(i), packed.GetType(i)) ||
           (packed.GetFlags(i) & (Object::kFlagDistanceActivation | Object::kFlagDistanceClipping));
}

// The walk loads only the objects with work. An object that runs its AI
// controller alone is not read at all: its controller comes from the packed
// column, and only its transform's placement, which its scripts most often
// move, is asked for. A controller with a sole instance is not read either:
// the packed column holds that instance, whose call state is asked for
// straight from there. The other loads come in a chain (object or controller,
// first instance), each known only once the one before it has arrived: each
// link is asked for some objects ahead of its use, the nearer links later,
// when what they start from has arrived. Within a cache's reach the chain
// costs little either way; past it (a hundred thousand objects) each link is
// a wait of its own.
constexpr uint32_t kPrefetchDistance = 16;
constexpr uint32_t kPrefetchController = 8;
constexpr uint32_t kPrefetchInstance = 4;

// Always inline: as a call of its own it only reads memory and returns
// nothing, so the compiler takes it for a function without effect and drops
// every call (prefetches and all): without the hint Scene::RunOneFrame keeps
// 4 of its 21 prefetch instructions (objdump of TarvexBench).
__attribute__((always_inline)) inline void PrefetchAhead(const Scene::ObjectTable& objects,
                                                         const SceneObjectArrays& packed, uint32_t i) {
    const uint32_t n = objects.GetCount();
    const uint32_t ahead = i + kPrefetchDistance;
    if (ahead < n && NeedsObject(packed, ahead)) {
        const Object* o = objects.GetValueAt(ahead);
        if (Object::RunsOnlyAI(packed.GetFlags(ahead), packed.GetType(ahead))) {
            o->PrefetchUpdateCheck();
        } else {
            __builtin_prefetch(o);
            o->PrefetchFrameData();
        }
    }
    // The controllers of objects in the table are alive (queued objects keep
    // theirs until the frame's end); a controller's first instance is kept on
    // its own line.
    const uint32_t controller = i + kPrefetchController;
    if (controller < n) {
        // A sole instance is one link from the entry, asked for as far
        // ahead as a controller.
        if (const AIInstance* sole = packed.GetSoleInstance(controller)) sole->PrefetchCallState();
        else if (const AIController* c = packed.GetController(controller)) c->PrefetchRecord();
    }
    const uint32_t instance = i + kPrefetchInstance;
    if (instance < n && !packed.GetSoleInstance(instance))
        if (const AIController* c = packed.GetController(instance)) c->PrefetchFirstInstance();
}

// An object whose flags and type say it runs its AI controller alone (a
// scripted object's usual case) is run from the packed columns: its
// controller's sole instance, or else its controller, and after the scripts
// its flags and type again (they may have given it a sound controller or an
// sfx block). Those are entry i's while the object is still at position i
// (handlers may add and remove objects, and activation handlers run before
// this), else the object's own. A sole instance runs as the controller's own
// frame would run it; when its handlers changed the controller's instances
// (the entry then holds another answer), the controller runs the rest of its
// frame, from its second instance, as its own loop would have gone on.
inline void RunObjectFrame(const Scene::ObjectTable& objects, const SceneObjectArrays& packed, uint32_t i, Object* o,
                           uint32_t flags, uint32_t type, float dt, Object* camera) {
    if (!Object::RunsOnlyAI(flags, type)) return o->RunOneFrame(dt, camera);
    const auto atI = [&] { return i < objects.GetCount() && objects.GetValueAt(i) == o; };
    // Still at its position: the packed column answers without reading the object.
    const bool packedAtI = atI();
    const AIController* own = packedAtI ? nullptr : o->GetAIController();
    if (AIInstance* sole = packedAtI ? packed.GetSoleInstance(i) : own ? own->GetSoleInstance() : nullptr) {
        if (sole->IsEnabled()) sole->RunOneFrame();
        const bool unchanged = atI() ? packed.GetSoleInstance(i) == sole
                                     : o->GetAIController() && o->GetAIController()->GetSoleInstance() == sole;
        if (!unchanged)
            if (AIController* c = atI() ? packed.GetController(i) : o->GetAIController()) c->RunInstancesFrom(1);
    } else if (AIController* c = atI() ? packed.GetController(i) : o->GetAIController()) {
        c->RunOneFrame(dt);
    }
    const bool after = atI() ? Object::RunsAfterAI(packed.GetFlags(i), packed.GetType(i))
                             : Object::RunsAfterAI(o->GetFlags(), o->GetType());
    if (after) o->RunAfterAI(dt);
}

inline bool IsCollisionSensor(const ObjectSensor& s) { return s.IsActive() && s.iType == kCollisionSensorType; }

// The sphere in global space against the box in its object's scaled local
// frame: the sphere's centre is brought into that frame (translation, then the
// inverse rotation; the scale is already in the box).
bool SphereTouchesBox(const Sphere& sphere, const Object* boxObject, const Box& box) {
    const Transform& t = boxObject->GetTransform();
    const Vector3 local =
        t.ComputeGlobalRotation().GetConjugate().TransformVector(sphere.vCenter - t.ComputeGlobalTranslation());
    float sum = 0.0f;
    for (int axis = 0; axis < 3; ++axis) {
        const float c = local[axis];
        if (c < box.vMin[axis]) sum += (box.vMin[axis] - c) * (box.vMin[axis] - c);
        else if (c > box.vMax[axis]) sum += (c - box.vMax[axis]) * (c - box.vMax[axis]);
    }
    return sum <= sphere.fRadius * sphere.fRadius;
}

struct OrientedBox {
    float aHalf[3];
    float aCenter[3];
    float aAxes[9];
};

OrientedBox MakeOrientedBox(const Object* o, const Box& local) {
    OrientedBox b;
    const Transform& t = o->GetTransform();
    Vector3 centre = local.GetCenter();
    t.LocalToGlobal(centre, true, true, false, true);
    const Vector3 axes[3] = {t.ComputeGlobalXAxis(), t.ComputeGlobalYAxis(), t.ComputeGlobalZAxis()};
    for (int i = 0; i < 3; ++i) {
        b.aHalf[i] = std::fabs(local.vMax[i] - local.vMin[i]) * 0.5f;
        b.aCenter[i] = centre[i];
        b.aAxes[i * 3 + 0] = axes[i].x;
        b.aAxes[i * 3 + 1] = axes[i].y;
        b.aAxes[i * 3 + 2] = axes[i].z;
    }
    return b;
}

bool SensorsTouch(const Object* a, const ObjectSensorAttributes* sa, uint32_t i, const Object* b,
                  const ObjectSensorAttributes* sb, uint32_t j, uint8_t shapeA, uint8_t shapeB) {
    if (shapeA == kObjectSensorShapeSphere && shapeB == kObjectSensorShapeSphere) {
        const Sphere p = sa->GetSensorSphereAt(i);
        const Sphere q = sb->GetSensorSphereAt(j);
        const float r = p.fRadius + q.fRadius;
        return (p.vCenter - q.vCenter).GetSquaredLength() < r * r;
    }
    if (shapeA == kObjectSensorShapeSphere && shapeB == kObjectSensorShapeBox)
        return SphereTouchesBox(sa->GetSensorSphereAt(i), b, sb->GetSensorLocalBoxScaledAt(j));
    if (shapeA == kObjectSensorShapeBox && shapeB == kObjectSensorShapeSphere)
        return SphereTouchesBox(sb->GetSensorSphereAt(j), a, sa->GetSensorLocalBoxScaledAt(i));
    if (shapeA == kObjectSensorShapeBox && shapeB == kObjectSensorShapeBox) {
        const OrientedBox p = MakeOrientedBox(a, sa->GetSensorLocalBoxScaledAt(i));
        const OrientedBox q = MakeOrientedBox(b, sb->GetSensorLocalBoxScaledAt(j));
        return Math::TestOBBIntersection(p.aHalf, p.aCenter, p.aAxes, q.aHalf, q.aCenter, q.aAxes);
    }
    return false;
}

// An engine event reaches a model only through a handler of its name that has
// a body and is not one of the game's own (custom) events.
bool WantsSensorEvents(const AIInstance* instance) {
    const AIModel* model = instance->GetModel();
    if (!model) return false;
    const AIModel::Handlers& handlers = model->GetHandlers();
    uint32_t index;
    if (!handlers.SearchIndex(kOnSensorCollision, index)) return false;
    const AIHandler& handler = handlers.GetValueAt(index);
    return !handler.IsCustom() && !handler.IsEmpty();
}

}  // namespace

// ---------------------------------------------------------------------------
// Frame

void Scene::RunOneFrame(float dt) {
    if (IsPaused()) {
        // Only the music moves while paused.
        if (pSoundManager) pSoundManager->RunOneFrame(dt);
        return;
    }
    if (pDynamicsManager) pDynamicsManager->RunOneFrame(dt);
    aSensorList.RemoveAll(false);
    // The walk reads each object's packed entry and loads the object itself
    // only for what the entry says needs it. Handlers may add and remove
    // objects meanwhile: the entries move with the table, so position i always
    // describes the object now at position i. A removal leaves its entry
    // behind until Compact, which each step calls first: the walk then meets
    // the table as a removal that shifted it at once would have left it.
    Compact();
    const uint32_t n = oObjects.GetCount();
    assert(oPacked.GetCount() == n);
    if (Object* camera = pActiveCamera) {
        const Vector3 p = camera->GetTransform().ComputeGlobalTranslation();
        const ObjectCameraAttributes* lens = camera->GetCameraAttributes();
        for (uint32_t i = 0; Compact(), i < n && i < oObjects.GetCount(); ++i) {
            PrefetchAhead(oObjects, oPacked, i);
            const uint32_t state = oPacked.GetState(i);
            if (state & Object::kStateQueuedForDestruction) continue;
            Object* o = oObjects.GetValueAt(i);
            assert(o->GetScene() != this || oPacked.Matches(i, o));
            if (o != camera) {
                const bool wasActive = (state & Object::kStateActive) != 0;
                const uint32_t flags = oPacked.GetFlags(i);
                bool active = true;
                if (flags & kActivationFlags) {
                    const Sphere& sphere = oPacked.GetSphere(i);
                    const float d = (sphere.vCenter - p).GetLength();
                    bool inView = true;
                    if ((flags & Object::kFlagFrustumActivation) && lens)
                        inView = lens->oFrustum.Intersect(sphere) != 0 && lens->oFrustum.Intersect(oPacked.GetBox(i)) != 0;
                    active = inView && (!(flags & Object::kFlagDistanceActivation) || d < o->fActivationDistance);
                    if (active != wasActive) SetActive(o, active);
                    if (flags & Object::kFlagDistanceClipping) o->UpdateDistanceClipping(d, dt);
                } else if (!wasActive) {
                    SetActive(o, true);
                }
                // Changes are rare and the work test is per object: both branch
                // well where the active bit itself would not. Activation
                // handlers may change the object: then it says what to run.
                uint32_t workFlags = flags;
                uint32_t type = oPacked.GetType(i);
                if (wasActive != active) {
                    if (active) o->OnActivate();
                    else o->OnDeactivate();
                    workFlags = o->GetFlags();
                    type = o->GetType();
                }
                if (HasFrameWork(workFlags, type) && active)
                    RunObjectFrame(oObjects, oPacked, i, o, workFlags, type, dt, camera);
            }
            if (IsActiveSensor(o, i)) aSensorList.Add(o);
        }
        camera->RunOneFrame(dt, nullptr);
        Object* root = camera;
        while ((root->GetFlags() & Object::kFlagHasParent) && root->GetParent()) root = root->GetParent();
        RefreshHierarchy(root);
        if (pSectorManager) pSectorManager->UpdateObject(camera);
    } else {
        for (uint32_t i = 0; Compact(), i < n && i < oObjects.GetCount(); ++i) {
            PrefetchAhead(oObjects, oPacked, i);
            const uint32_t state = oPacked.GetState(i);
            if (state & Object::kStateQueuedForDestruction) continue;
            Object* o = oObjects.GetValueAt(i);
            if (!(state & Object::kStateActive)) SetActive(o, true);
            const uint32_t flags = oPacked.GetFlags(i);
            const uint32_t type = oPacked.GetType(i);
            if (HasFrameWork(flags, type)) RunObjectFrame(oObjects, oPacked, i, o, flags, type, dt, nullptr);
            if (IsSensor(o, i)) aSensorList.Add(o);
        }
    }
    UpdateSensors();
    UpdateOcean(dt);
    // The music last.
    if (pSoundManager) pSoundManager->RunOneFrame(dt);
}

bool Scene::IsSensor(const Object* o, uint32_t i) const {
    // The entry describes the object while the object is still at position i.
    if (i < oObjects.GetCount() && oObjects.GetValueAt(i) == o) return (oPacked.GetType(i) & Object::kTypeSensor) != 0;
    return o->HasType(Object::kTypeSensor);
}

bool Scene::IsActiveSensor(const Object* o, uint32_t i) const {
    if (i < oObjects.GetCount() && oObjects.GetValueAt(i) == o)
        return (oPacked.GetType(i) & Object::kTypeSensor) && (oPacked.GetState(i) & Object::kStateActive);
    return o->HasType(Object::kTypeSensor) && (o->GetRuntimeState() & Object::kStateActive);
}

void Scene::SetActiveCamera(Object* camera) {
    if (camera == pActiveCamera) return;
    Object* old = pActiveCamera;
    pActiveCamera = camera;
    if (camera) camera->AddRef();
    if (old) old->Release();
    if (camera) ForceDistanceClippingHardUpdate();
}

void Scene::ForceDistanceClippingHardUpdate() {
    if (!pActiveCamera) return;
    const Vector3 p = pActiveCamera->GetTransform().ComputeGlobalTranslation();
    SceneObjectIterator it;
    InitIterator(it, kShownKinds);
    while (Object* o = it.GetNextObject())
        if (o->GetFlags() & Object::kFlagDistanceClipping)
            o->UpdateDistanceClipping((o->GetBoundingSphere().vCenter - p).GetLength(), 1000.0f);
}

void Scene::DeactivateAllObjects() {
    for (uint32_t i = 0; Compact(), i < oObjects.GetCount(); ++i) {
        Object* o = oObjects.GetValueAt(i);
        if (!(o->GetRuntimeState() & Object::kStateActive)) continue;
        SetActive(o, false);
        o->OnDeactivate();
    }
}

// ---------------------------------------------------------------------------
// Sensors

void Scene::UpdateSensors() {
    AIGameContext* game = AIKernelContext::CurrentGame();
    if (!game || !game->GetMessageManager()) return;
    // Sort by the nearest radial distance from the origin with a strict order
    // (NaN keys last), then sweep forward while the radial ranges can meet.
    aSweep.RemoveAll(false);
    for (uint32_t i = 0; i < aSensorList.GetCount(); ++i) {
        Object* o = aSensorList[i];
        const Sphere& s = o->GetBoundingSphere();
        const Box& box = o->GetBoundingBox();
        const float c = s.vCenter.GetLength();
        SweepEntry e;
        e.fNear = c - s.fRadius;
        e.fFar = c + s.fRadius;
        e.iPosition = i;
        e.iSector = o->GetSectorIndex();
        e.bHasAI = (o->GetFlags() & Object::kFlagHasAIController) != 0;
        for (int axis = 0; axis < 3; ++axis) {
            e.vBoxCentre[axis] = (box.vMin[axis] + box.vMax[axis]) * 0.5f;
            e.vBoxHalf[axis] = std::fabs(box.vMax[axis] - box.vMin[axis]) * 0.5f;
        }
        e.pObject = o;
        aSweep.Add(e);
    }
    // The position breaks ties: the same order as a stable sort, without its buffer.
    std::sort(aSweep.begin(), aSweep.end(), [](const SweepEntry& a, const SweepEntry& b) {
        if (SensorKeyBefore(a.fNear, b.fNear)) return true;
        if (SensorKeyBefore(b.fNear, a.fNear)) return false;
        return a.iPosition < b.iPosition;
    });
    for (uint32_t i = 0; i < aSweep.GetCount(); ++i) aSensorList[i] = aSweep[i].pObject;

    const uint32_t count = aSweep.GetCount();
    const SweepEntry* entries = aSweep.GetItems();
    for (uint32_t i = 0; i < count; ++i) {
        const SweepEntry& a = entries[i];
        for (uint32_t j = i + 1; j < count; ++j) {
            const SweepEntry& b = entries[j];
            if (a.fFar < b.fNear) break;
            if (!(a.bHasAI || b.bHasAI)) continue;
            if (!AreSectorsOverlapping(a.iSector, b.iSector)) continue;
            if (!(std::fabs(a.vBoxCentre.x - b.vBoxCentre.x) <= a.vBoxHalf.x + b.vBoxHalf.x) ||
                !(std::fabs(a.vBoxCentre.y - b.vBoxCentre.y) <= a.vBoxHalf.y + b.vBoxHalf.y) ||
                !(std::fabs(a.vBoxCentre.z - b.vBoxCentre.z) <= a.vBoxHalf.z + b.vBoxHalf.z))
                continue;
            TestSensorPair(a.pObject, b.pObject);
        }
    }
}

void Scene::TestSensorPair(Object* a, Object* b) {
    const ObjectSensorAttributes* sa = a->GetSensorAttributes();
    const ObjectSensorAttributes* sb = b->GetSensorAttributes();
    if (!sa || !sb) return;
    for (uint32_t i = 0; i < sa->GetSensorCount(); ++i) {
        const ObjectSensor& s = *sa->GetSensorAt(i);
        if (!IsCollisionSensor(s)) continue;
        for (uint32_t j = 0; j < sb->GetSensorCount(); ++j) {
            const ObjectSensor& t = *sb->GetSensorAt(j);
            if (!IsCollisionSensor(t)) continue;
            if (!SensorsTouch(a, sa, i, b, sb, j, s.iShapeType, t.iShapeType)) continue;
            SendSensorEvent(a, s.iID, b, t.iID);
            SendSensorEvent(b, t.iID, a, s.iID);
        }
    }
}

void Scene::SendSensorEvent(Object* target, uint8_t ownID, Object* other, uint8_t otherID) {
    AIController* controller = target->GetAIController();
    AIGameContext* game = AIKernelContext::CurrentGame();
    MessageManager* messages = game ? game->GetMessageManager() : nullptr;
    if (!controller || !messages) return;
    for (uint32_t k = 0; k < controller->GetAIInstanceCount(); ++k) {
        const AIInstance* instance = controller->GetAIInstanceAt(k);
        if (!instance || !instance->IsEnabled() || !WantsSensorEvents(instance)) continue;
        messages->PushMessageArgument(kOnSensorCollision);
        messages->PushMessageArgument(float(ownID));
        messages->PushMessageArgument(other);
        messages->PushMessageArgument(float(otherID));
        messages->SendAIMessage(target, instance->GetModel()->GetLuaName().GetBuffer(),
                                MessageManager::kAIMessageTypeObjectEvent);
    }
}

}  // namespace EngineCore
}  // namespace Tarvex
