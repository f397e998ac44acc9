// SceneDynamicsManager: ODE's start and memory, the world's life, the fixed
// steps and the contact callback.
#include "EngineCore/HighLevel/Dynamics/SceneDynamicsManager.h"

#include <cmath>
#include <cstring>

#include "EngineCore/HighLevel/Dynamics/DYNTerrainSource.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"

namespace Tarvex {
namespace EngineCore {

// dSpaceCollide hands the near callback null user data, so the callback finds its world and joint
// group through these class-wide pointers.
dWorldID SceneDynamicsManager::pODECurrentWorld = nullptr;
dSpaceID SceneDynamicsManager::pODECurrentSpace = nullptr;
dJointGroupID SceneDynamicsManager::pODECurrentJointGroup = nullptr;
std::atomic<bool> SceneDynamicsManager::bInitialized{false};
uint32_t SceneDynamicsManager::iCurrentContacts = 0;

namespace {

// ODE's blocks are prefixed blocks of bytes: the header keeps the size, so the
// size ODE passes back on free is not needed.
void* ODEAlloc(dsizeint size) {
    // The cap keeps the cast to uint32_t from wrapping: a request of 0x100000010 bytes would
    // otherwise become a 16-byte block.
    if (size == 0 || size > 0xFFFFFFF0u) return nullptr;
    return Memory::AllocPrefixed(uint32_t(size), 1, kMemTagDynamics, __FILE__, __LINE__);
}

void* ODERealloc(void* block, dsizeint, dsizeint newSize) {
    // A new size of zero acts as a free. An oversized request returns null and leaves the old
    // block as it was.
    if (newSize == 0) {
        Memory::FreePrefixed(block, 1);
        return nullptr;
    }
    if (newSize > 0xFFFFFFF0u) return nullptr;
    if (!block) return ODEAlloc(newSize);
    return Memory::ReallocPrefixed(block, uint32_t(newSize), 1);
}

void ODEFree(void* block, dsizeint) { Memory::FreePrefixed(block, 1); }

}  // namespace

// ---------------------------------------------------------------------------
// Process

void SceneDynamicsManager::Init() {
    // A failed start leaves the flag false, so a later call tries again.
    if (bInitialized.load(std::memory_order_acquire)) return;
    // Before dInitODE2: it allocates a block that dCloseODE frees.
    dSetAllocHandler(&ODEAlloc);
    dSetReallocHandler(&ODERealloc);
    dSetFreeHandler(&ODEFree);
    if (!dInitODE2(0)) {
        Log::Error(Log::kNone, "Unable to initialize ODE");
        return;
    }
    dAllocateODEDataForThread(dAllocateMaskAll);
    // Stored last, with release order, so a thread that reads true through IsInitialized also sees
    // the finished set-up.
    bInitialized.store(true, std::memory_order_release);
}

void SceneDynamicsManager::Shutdown() {
    // The exchange lets one caller at most reach dCloseODE for each successful start.
    if (!bInitialized.exchange(false, std::memory_order_acq_rel)) return;
    dCloseODE();
}

void SceneDynamicsManager::PrintODEConfiguration() {
    Log::Message(Log::kDebug, "ODE Configuration :");
    const char* text = dGetConfiguration();
    if (!text) return;
    char token[256];
    size_t n = 0;
    // Cuts the text at single spaces, so "A  B" with two spaces logs "A", an empty line and "B";
    // an empty token at the end is not logged. Tokens are cut to 255 characters, which keeps one
    // byte for the terminator.
    for (const char* p = text;; ++p) {
        if (*p == ' ' || *p == '\0') {
            token[n] = '\0';
            if (*p == ' ' || n) Log::Message(Log::kDebug, token);
            n = 0;
            if (*p == '\0') break;
        } else if (n + 1 < sizeof(token)) {
            token[n++] = *p;
        }
    }
}

// ---------------------------------------------------------------------------
// Life

SceneDynamicsManager::SceneDynamicsManager() {
    // Without ODE started (no physics slot) the manager stays worldless, as
    // when world creation fails.
    if (!IsInitialized()) return;
    // The solver reorders constraints with ODE's process-wide generator: a
    // new or reinitialised scene starts it over, so runs repeat exactly.
    dRandSetSeed(0);
    pWorld = dWorldCreate();
    if (!pWorld) return;
    // Lets touching bodies sink 1 mm into each other before they are pushed apart, which keeps
    // resting contacts from flickering on and off.
    dWorldSetContactSurfaceLayer(pWorld, 0.001);
    dWorldSetGravity(pWorld, 0.0, -9.81, 0.0);
    dWorldSetAutoDisableLinearThreshold(pWorld, 0.01);
    dWorldSetAutoDisableAngularThreshold(pWorld, 0.01);
    // With the step count at 0 only time decides: a body must stay below both thresholds for 0.1
    // s, about 12 steps at the default 1/120 s.
    dWorldSetAutoDisableTime(pWorld, 0.1);
    dWorldSetAutoDisableSteps(pWorld, 0);
    pSpace = dHashSpaceCreate(nullptr);
    pContactGroup = dJointGroupCreate(0);
    pProbeRay = dCreateRay(pSpace, 0.0);
}

SceneDynamicsManager::~SceneDynamicsManager() {
    aControllers.RemoveAll(true);
    ODEClearSceneStaticGeom();
    // Object geometry normally leaves with its objects; whatever is left
    // (objects still listed when the scene goes) is removed here.
    while (oObjectGeoms.GetCount()) {
        ODEStaticGeom* record = oObjectGeoms.GetValueAt(0);
        Object* owner = record ? record->pOwner : nullptr;
        if (owner) {
            RemoveObjectStaticGeom(owner);
            // If the removal left this record in first place, it is taken out by hand and its
            // owner reference given back; otherwise the loop would never end.
            if (oObjectGeoms.GetCount() && oObjectGeoms.GetValueAt(0) == record) {
                oObjectGeoms.RemoveAt(0);
                DestroyGeom(record);
                owner->Release();
            }
        } else {
            oObjectGeoms.RemoveAt(0);
            DestroyGeom(record);
        }
    }
    oObjectGeoms.RemoveAll(true);
    for (uint32_t i = 0; i < iThreadRayCount; ++i) dGeomDestroy(aThreadRays[i].pRay);
    iThreadRayCount = 0;
    // Rays go before the space, because destroying an ODE space by default also destroys the
    // geometries still in it. The contact group goes while the world its joints belong to still
    // exists.
    if (pProbeRay) dGeomDestroy(pProbeRay);
    if (pContactGroup) dJointGroupDestroy(pContactGroup);
    if (pSpace) dSpaceDestroy(pSpace);
    if (pWorld) dWorldDestroy(pWorld);
}

void SceneDynamicsManager::SetFixedTimeStep(float step) {
    if (!std::isfinite(step) || step <= 0.0f) {
        Log::WarningF(Log::kNone, "Ignoring invalid dynamics time step %g (keeping %g)", double(step),
                      double(fFixedTimeStep));
        return;
    }
    fFixedTimeStep = step < kMinimumTimeStep ? kMinimumTimeStep : step;
}

// Returns the time settings to their defaults and drops the cached controllers, but keeps the same
// ODE world and its bodies.
void SceneDynamicsManager::Reinit() {
    aControllers.RemoveAll(true);
    if (pWorld) dRandSetSeed(0);
    if (pWorld && pSpace) ODERebuildSceneStaticGeom();
    fTimeAccumulator = 0.0f;
    fFixedTimeStep = kDefaultTimeStep;
    iIterationsPerStep = kDefaultIterations;
}

void SceneDynamicsManager::Clear() {
    aControllers.RemoveAll(true);
    ODEClearSceneStaticGeom();
}

bool SceneDynamicsManager::Load(File& file) {
    uint8_t version = 0;
    // The version byte is consumed to move past the record; it selects nothing, as the record
    // holds no other data.
    file >> version;
    return true;
}

bool SceneDynamicsManager::Save(File& file) {
    file << uint8_t(1);
    return true;
}

// ---------------------------------------------------------------------------
// Frame

void SceneDynamicsManager::RunOneFrame(float frameTime) {
    // Written as a negated comparison so that a NaN frame time is refused too.
    if (!pWorld || !(frameTime > 0.001f)) return;
    pODECurrentWorld = pWorld;
    pODECurrentSpace = pSpace;
    pODECurrentJointGroup = pContactGroup;
    iCurrentContacts = 0;
    // The 0.1 s cap bounds the work after a long stall to about 12 default steps per frame. A
    // frame of 0.02 s from an empty accumulator runs two steps of 1/120 s and carries about 0.0033
    // s over.
    fTimeAccumulator += frameTime < 0.1f ? frameTime : 0.1f;
    if (fTimeAccumulator >= fFixedTimeStep) {
        if (!UpdateObjectCache()) {
            // With no controllers the time is thrown away, so a body that joins later does not
            // have to catch up on it.
            fTimeAccumulator = 0.0f;
        } else {
            UpdateObjectsBeforeODE();
            // The step recomputes the static geometries' boxes, which fast
            // casts on other threads read: hold their lock around it.
            oObjectGeomLock.Lock();
            while (fTimeAccumulator >= fFixedTimeStep) {
                // One copy serves the callbacks, the solver and the subtraction, even if a
                // controller changes the time step meanwhile.
                const float h = fFixedTimeStep;
                UpdateObjectsJustBeforeODE(h);
                dSpaceCollide(pSpace, nullptr, &ODENearCollisionCallback);
                dWorldSetQuickStepNumIterations(pWorld, int(iIterationsPerStep));
                dWorldQuickStep(pWorld, h);
                // The solver has used this step's contacts; left in the group, they would act
                // again in the next step beside the new ones.
                dJointGroupEmpty(pContactGroup);
                UpdateObjectsJustAfterODE(h);
                fTimeAccumulator -= h;
            }
            oObjectGeomLock.Unlock();
            // Passes the unsimulated share of a step, from 0 to below 1: 0.0033 s left of 1/120 s
            // gives about 0.4.
            UpdateObjectsAfterODE(fTimeAccumulator / fFixedTimeStep);
        }
    }
    // Sums the contacts of all steps in this frame, and is 0 when the accumulator did not reach a
    // full step.
    iLastFrameContacts = iCurrentContacts;
    pODECurrentWorld = nullptr;
    pODECurrentSpace = nullptr;
    pODECurrentJointGroup = nullptr;
}

// Leaves the last frame's count alone. Joints from repeated calls pile up in the group, and unless
// emptied they also act in the next RunOneFrame step.
uint32_t SceneDynamicsManager::CollideOnce() {
    if (!pWorld) return 0;
    pODECurrentWorld = pWorld;
    pODECurrentSpace = pSpace;
    pODECurrentJointGroup = pContactGroup;
    iCurrentContacts = 0;
    oObjectGeomLock.Lock();
    dSpaceCollide(pSpace, nullptr, &ODENearCollisionCallback);
    oObjectGeomLock.Unlock();
    pODECurrentWorld = nullptr;
    pODECurrentSpace = nullptr;
    pODECurrentJointGroup = nullptr;
    return iCurrentContacts;
}

bool SceneDynamicsManager::UpdateObjectCache() {
    // The pointers are borrowed from the scene's objects, so the list is rebuilt before each batch
    // of steps instead of being trusted across frames.
    aControllers.RemoveAll(false);
    if (!pScene) return false;
    // One merge of what joined or left since the last step, then a plain
    // walk in identifier order.
    const Scene::DynamicsTable& table = pScene->GetDynamicsTable();
    const uint32_t count = table.GetCount();
    Object* const* objects = count ? table.GetObjects() : nullptr;
    for (uint32_t i = 0; i < count; ++i) {
        const Object* o = objects[i];
        if (!o) break;
        if (DYNControllerBase* c = o->GetDynamicsController()) aControllers.Add(c);
    }
    return aControllers.GetCount() != 0;
}

// Runs once per stepping frame outside the object geometry lock, as does UpdateObjectsAfterODE;
// the two per-step calls run with it held. No controller may call Clear or Reinit from these,
// since both empty the array being walked.
void SceneDynamicsManager::UpdateObjectsBeforeODE() {
    for (DYNControllerBase* c : aControllers) c->UpdateBeforeODE();
}

void SceneDynamicsManager::UpdateObjectsJustBeforeODE(float step) {
    for (DYNControllerBase* c : aControllers) c->StepBeforeODE(step);
}

void SceneDynamicsManager::UpdateObjectsJustAfterODE(float step) {
    for (DYNControllerBase* c : aControllers) c->StepAfterODE(step);
}

void SceneDynamicsManager::UpdateObjectsAfterODE(float fraction) {
    for (DYNControllerBase* c : aControllers) c->UpdateAfterODE(fraction);
}

// ---------------------------------------------------------------------------
// Contacts

void SceneDynamicsManager::MixContactSurface(const DYNControllerBase* a, const DYNControllerBase* b,
                                             dSurfaceParameters& out) {
    // Zeroes the fields that kContactMode does not switch on, so none carries stack garbage.
    std::memset(&out, 0, sizeof(out));
    out.mode = kContactMode;
    if (a && b) {
        // The more slippery, bouncier and softer body wins, and the lower bounce threshold:
        // frictions 0.2 and 0.8 give 0.2, bounces 0.1 and 0.6 give 0.6.
        out.mu = a->fFriction < b->fFriction ? a->fFriction : b->fFriction;
        out.bounce = a->fBounce > b->fBounce ? a->fBounce : b->fBounce;
        out.bounce_vel = a->fBounceThreshold < b->fBounceThreshold ? a->fBounceThreshold : b->fBounceThreshold;
        out.soft_cfm = a->fSoftness > b->fSoftness ? a->fSoftness : b->fSoftness;
    } else {
        // Needs at least one controller; the near callback returns earlier when both are null.
        const DYNControllerBase* c = a ? a : b;
        out.mu = c->fFriction;
        out.bounce = c->fBounce;
        out.bounce_vel = c->fBounceThreshold;
        out.soft_cfm = c->fSoftness;
    }
}

void SceneDynamicsManager::ODENearCollisionCallback(void*, dGeomID g1, dGeomID g2) {
    dBodyID b1 = dGeomGetBody(g1);
    dBodyID b2 = dGeomGetBody(g2);
    // Bodies held together by a real joint do not collide. Contact joints are excluded from the
    // test, or the first touching geometry pair of two bodies would suppress their other pairs in
    // the same pass.
    if (b1 && b2 && dAreConnectedExcluding(b1, b2, dJointTypeContact)) return;
    // Every body in the space must carry its controller, or null, as user data, because the cast
    // is unchecked.
    DYNControllerBase* c1 = b1 ? static_cast<DYNControllerBase*>(dBodyGetData(b1)) : nullptr;
    DYNControllerBase* c2 = b2 ? static_cast<DYNControllerBase*>(dBodyGetData(b2)) : nullptr;
    if (!c1 && !c2) return;
    // Idle bodies make no contacts with static geometry or with each other; one active partner is
    // enough to keep the pair.
    if ((!c1 || c1->IsIdle()) && (!c2 || c2->IsIdle())) return;
    if (!pODECurrentWorld || !pODECurrentJointGroup) return;

    dContact contacts[kMaxContactsPerPair];
    // The stride of sizeof(dContact) makes ODE write each result into the geom member of
    // successive contacts, leaving room for the surface between them.
    const int n = dCollide(g1, g2, int(kMaxContactsPerPair), &contacts[0].geom, sizeof(dContact));
    if (n <= 0) return;
    dSurfaceParameters surface;
    MixContactSurface(c1, c2, surface);
    // A body with dynamics off is attached as null, which ODE treats as the fixed world: it still
    // pushes the other body but is not pushed back. With both null the joint has no effect.
    dBodyID attach1 = c1 && c1->IsDynamicsEnabled() ? b1 : nullptr;
    dBodyID attach2 = c2 && c2->IsDynamicsEnabled() ? b2 : nullptr;
    for (int i = 0; i < n; ++i) {
        contacts[i].surface = surface;
        dJointID j = dJointCreateContact(pODECurrentWorld, pODECurrentJointGroup, &contacts[i]);
        dJointAttach(j, attach1, attach2);
        // The timers restart for controllers with dynamics off as well, since touching counts
        // here, not being moved.
        if (c1) c1->fTimeSinceLastContact = 0.0f;
        if (c2) c2->fTimeSinceLastContact = 0.0f;
    }
    iCurrentContacts += uint32_t(n);
}

}  // namespace EngineCore
}  // namespace Tarvex
