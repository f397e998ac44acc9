// DYNController: the body, the manager's four hooks and the poses.
#include "EngineCore/HighLevel/Dynamics/DYNController.h"

#include <cfloat>
#include <cmath>

#include "EngineCore/HighLevel/Dynamics/DYNODEGuards.h"
#include "EngineCore/HighLevel/Dynamics/SceneDynamicsManager.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/LowLevel/Core/Log.h"

namespace Tarvex {
namespace EngineCore {

namespace {

// These limits apply only to what is handed to ODE; fMass and vBodySize keep the values they were
// given.
constexpr float kMinimumMass = 1e-6f;
constexpr float kMaximumMass = 1e30f;
constexpr float kMinimumSize = 1e-4f;
constexpr float kMaximumSize = 1e6f;

// A value ODE accepts for a mass or a size: within [low, high], NaN as low.
inline dReal Clamped(float v, float low, float high) {
    // Comparisons with NaN are false, so NaN falls through to low, while positive infinity fails
    // the second test and becomes high.
    return v > low ? (v < high ? v : high) : low;
}

inline bool Differs(const Vector3& a, const Vector3& b) {
    // Written as a negated "all close" so that a NaN component counts as a difference and reaches
    // the validity checks of the caller.
    return !(std::fabs(a.x - b.x) < 1e-6f && std::fabs(a.y - b.y) < 1e-6f && std::fabs(a.z - b.z) < 1e-6f);
}
inline bool Differs(const Quaternion& a, const Quaternion& b) {
    // Compares components, so q and -q count as different although they are the same rotation.
    return !(std::fabs(a.x - b.x) < 1e-6f && std::fabs(a.y - b.y) < 1e-6f && std::fabs(a.z - b.z) < 1e-6f &&
             std::fabs(a.w - b.w) < 1e-6f);
}

// A finite value for ODE, or a warning and false.
bool CheckFinite(const Vector3& v, const char* what, const Object* owner) {
    if (DYNODE::IsFinite(v)) return true;
    Log::WarningF(Log::kNone, "Ignoring invalid %s of dynamics object '%s'", what, owner ? owner->GetName() : "");
    return false;
}

// Interpolates along the shorter arc: a negative dot product flips one end, which leaves its
// rotation unchanged. At d = 0 and t = 0.5 both weights are sin(45°), about 0.707.
Quaternion Slerp(const Quaternion& p, Quaternion n, float t) {
    float d = p.Dot(n);
    if (d < 0.0f) {
        n = -n;
        d = -d;
    }
    float wp, wn;
    // Nearly equal rotations would divide by a sine close to zero, and a dot product rounded above
    // 1 would make acos return NaN; both cases take the linear weights instead.
    if (1.0f - d > 1e-6f) {
        const float theta = std::acos(d);
        const float s = std::sin(theta);
        wp = std::sin((1.0f - t) * theta) / s;
        wn = std::sin(t * theta) / s;
    } else {
        wp = 1.0f - t;
        wn = t;
    }
    return p * wp + n * wn;
}

}  // namespace

// Makes no ODE body. A shape is chosen with CreateSphereBody or CreateBoxBody, and UpdateBeforeODE
// builds it once the scene has a world and a space.
DYNController::DYNController(Object* owner) : pOwner(owner) {
    iDynamicsFlags = kDefaultFlags;
    fFriction = 1.0f;
    fSoftness = 0.00001f;
    dMassSetZero(&oMass);
}

DYNController::~DYNController() {
    RemoveAllJoints();
    DestroyBody();
}

// Null without an owner, a scene or a manager; UpdateBeforeODE then builds nothing and leaves the
// build marks pending.
SceneDynamicsManager* DYNController::GetManager() const {
    Scene* scene = pOwner ? pOwner->GetScene() : nullptr;
    return scene ? scene->GetDynamicsManager() : nullptr;
}

// Only the exact bit pattern of FLT_MAX selects a kinematic body; any other mass, however large,
// is clamped and simulated.
bool DYNController::IsKinematicMass() const {
    uint32_t bits;
    std::memcpy(&bits, &fMass, 4);
    return bits == 0x7F7FFFFFu;
}

// Nulling both pointers lets this be called repeatedly and keeps the pBody tests elsewhere
// meaningful. It sets no build mark, so a caller that wants the body back has to do so.
void DYNController::DestroyBody() {
    DetachODEJoints();
    if (pGeom) dGeomDestroy(pGeom);
    if (pBody) dBodyDestroy(pBody);
    pGeom = nullptr;
    pBody = nullptr;
}

// ---------------------------------------------------------------------------
// Body

void DYNController::CreateSphereBody(float radius) {
    const float r = std::fabs(radius);
    // Asking for the current shape again keeps the body and its motion. The sign is dropped first,
    // so -2 and 2 are the same radius.
    if (iBodyKind == kBodySphere && vBodySize.x == r) return;
    iBodyKind = kBodySphere;
    vBodySize.x = r;
    DestroyBody();
    // The old body is gone at once, but the new one appears only in the next UpdateBeforeODE that
    // has a world; until then pBody is null.
    iPendingMarks |= kMarkBuildBody;
}

void DYNController::CreateBoxBody(const Vector3& sides) {
    // These are full edge lengths, as dCreateBox and dMassSetBoxTotal expect, not half extents.
    const Vector3 s(std::fabs(sides.x), std::fabs(sides.y), std::fabs(sides.z));
    if (iBodyKind == kBodyBox && vBodySize.x == s.x && vBodySize.y == s.y && vBodySize.z == s.z) return;
    iBodyKind = kBodyBox;
    vBodySize = s;
    DestroyBody();
    iPendingMarks |= kMarkBuildBody;
}

// Returns false when a body exists, no shape was chosen or ODE gives no body. The caller then
// keeps its build mark and tries again on the next update.
bool DYNController::CreateODEBody(dWorldID world, dSpaceID space) {
    if (pBody || iBodyKind == kBodyNone || !world) return false;
    pBody = dBodyCreate(world);
    if (!pBody) return false;
    dBodySetPosition(pBody, 0, 0, 0);
    dBodySetForce(pBody, 0, 0, 0);
    dBodySetTorque(pBody, 0, 0, 0);
    dBodySetLinearVel(pBody, 0, 0, 0);
    dBodySetAngularVel(pBody, 0, 0, 0);
    // ODE keeps this as a void pointer, so whoever reads it back must cast to DYNControllerBase
    // and not to the derived class.
    dBodySetData(pBody, static_cast<DYNControllerBase*>(this));
    const bool kinematic = IsKinematicMass();
    // A kinematic body gets mass 1 so that oMass stays finite and a later change to a real mass
    // can scale it.
    const dReal m = kinematic ? 1.0 : Clamped(fMass, kMinimumMass, kMaximumMass);
    const dReal sx = Clamped(vBodySize.x, kMinimumSize, kMaximumSize);
    if (iBodyKind == kBodySphere) {
        dMassSetSphereTotal(&oMass, m, sx);
    } else {
        dMassSetBoxTotal(&oMass, m, sx, Clamped(vBodySize.y, kMinimumSize, kMaximumSize),
                         Clamped(vBodySize.z, kMinimumSize, kMaximumSize));
    }
    dBodySetMass(pBody, &oMass);
    // Must follow dBodySetMass, which would give the body a finite mass again and make it dynamic.
    if (kinematic) dBodySetKinematic(pBody);
    if (iBodyKind == kBodySphere) {
        // The geom takes the same clamped sizes as the mass, so the collision shape and the
        // inertia agree.
        pGeom = dCreateSphere(space, sx);
    } else {
        pGeom = dCreateBox(space, sx, Clamped(vBodySize.y, kMinimumSize, kMaximumSize),
                           Clamped(vBodySize.z, kMinimumSize, kMaximumSize));
    }
    // From here on the geom follows the body's pose. If no geom could be made the body still
    // simulates, without colliding.
    if (pGeom) dGeomSetBody(pGeom, pBody);
    // Matches the origin set above, so RestoreIfBroken has a valid place to return to before the
    // first good step.
    aLastGoodPosition[0] = aLastGoodPosition[1] = aLastGoodPosition[2] = 0;
    return true;
}

// ---------------------------------------------------------------------------
// Hooks

void DYNController::UpdateBeforeODE() {
    // Hands over everything changed since the last update: missing body and joints first, then
    // switches, pose, velocities and mass. Setters only leave marks, and a mark is cleared when
    // its value has been dealt with here.
    SceneDynamicsManager* m = GetManager();
    if (m && m->GetWorld() && m->GetSpace()) {
        if ((iPendingMarks & kMarkBuildBody) && CreateODEBody(m->GetWorld(), m->GetSpace()))
            iPendingMarks &= ~uint32_t(kMarkBuildBody);
        if (iPendingMarks & kMarkBuildJoints) {
            // ODE joints take their reference pose from where the bodies stand when attached, so
            // the owner's pose has to be in the body first.
            UpdateODETransform();
            if (CreateODEJoints(m->GetWorld(), m->GetSpace())) iPendingMarks &= ~uint32_t(kMarkBuildJoints);
        }
    }
    // Leaves the remaining marks set, so settings made before the body exists are applied once it
    // does.
    if (!pBody) return;
    const uint32_t f = iDynamicsFlags;
    if (iPendingMarks & kMarkAutoIdle) dBodySetAutoDisableFlag(pBody, (f & kFlagAutoIdle) ? 1 : 0);
    if (iPendingMarks & kMarkAutoIdleLinear)
        dBodySetAutoDisableLinearThreshold(pBody, Clamped(fAutoIdleLinearThreshold, 0, FLT_MAX));
    if (iPendingMarks & kMarkAutoIdleAngular)
        dBodySetAutoDisableAngularThreshold(pBody, Clamped(fAutoIdleAngularThreshold, 0, FLT_MAX));
    if (iPendingMarks & kMarkAutoIdleTime) dBodySetAutoDisableTime(pBody, Clamped(fAutoIdleTime, 0, FLT_MAX));
    if (iPendingMarks & kMarkDynamics) (f & kFlagDynamicsEnabled) ? dBodyEnable(pBody) : dBodyDisable(pBody);
    // Runs after the dynamics switch and so has the last word when both are marked: with dynamics
    // enabled and the idle flag set, the body ends up disabled.
    if (iPendingMarks & kMarkIdle)
        (!(f & kFlagDynamicsEnabled) || (f & kFlagIdle)) ? dBodyDisable(pBody) : dBodyEnable(pBody);
    if ((iPendingMarks & kMarkCollisions) && pGeom) (f & kFlagCollisionsEnabled) ? dGeomEnable(pGeom) : dGeomDisable(pGeom);
    if (iPendingMarks & kMarkGravity) dBodySetGravityMode(pBody, (f & kFlagGravity) ? 1 : 0);
    iPendingMarks &= ~uint32_t(kMarkAutoIdle | kMarkAutoIdleLinear | kMarkAutoIdleAngular | kMarkAutoIdleTime |
                               kMarkDynamics | kMarkIdle | kMarkCollisions | kMarkGravity);
    UpdateODETransform();
    if (iPendingMarks & kMarkLinearVelocity) {
        if (CheckFinite(vLinearVelocity, "linear velocity", pOwner)) {
            // ODE does not move a disabled body, so a non-zero velocity has to wake it; a zero
            // velocity leaves a sleeping body asleep.
            if ((f & kFlagDynamicsEnabled) && Differs(vLinearVelocity, Vector3())) dBodyEnable(pBody);
            dBodySetLinearVel(pBody, vLinearVelocity.x, vLinearVelocity.y, vLinearVelocity.z);
        } else {
            // The bad value is dropped and its mark cleared, so the warning comes once per bad
            // value; the body keeps the velocity it had.
            vLinearVelocity = Vector3();
        }
        iPendingMarks &= ~uint32_t(kMarkLinearVelocity);
    }
    if (iPendingMarks & kMarkAngularVelocity) {
        if (CheckFinite(vAngularVelocity, "angular velocity", pOwner)) {
            if ((f & kFlagDynamicsEnabled) && Differs(vAngularVelocity, Vector3())) dBodyEnable(pBody);
            dBodySetAngularVel(pBody, vAngularVelocity.x, vAngularVelocity.y, vAngularVelocity.z);
        } else {
            vAngularVelocity = Vector3();
        }
        iPendingMarks &= ~uint32_t(kMarkAngularVelocity);
    }
    if (iPendingMarks & kMarkMass) {
        if (IsKinematicMass()) {
            dBodySetKinematic(pBody);
        } else {
            if (dBodyIsKinematic(pBody)) dBodySetDynamic(pBody);
            // Scales the mass and inertia built from the shape: going from 2 to 6 triples both and
            // keeps the inertia's proportions.
            dMassAdjust(&oMass, Clamped(fMass, kMinimumMass, kMaximumMass));
            dBodySetMass(pBody, &oMass);
        }
        iPendingMarks &= ~uint32_t(kMarkMass);
    }
    UpdateODEJoints(false);
}

// Moves the body only when the owner's pose differs from the one last recorded here. Poses written
// by ComputeCurrentTransform are recorded as well, so the simulation's own output is not fed back
// as a teleport.
void DYNController::UpdateODETransform() {
    if (!pBody) return;
    const Transform& t = pOwner->GetTransform();
    const Vector3 position = t.ComputeGlobalTranslation();
    if (Differs(position, vCurrentTranslation)) {
        // The body sits at the owner's position plus the offset, taken through the owner's
        // transform; ComputeNextStepTransform undoes this.
        Vector3 at = vBodyOffset;
        t.LocalToGlobal(at, true, true, false, true);
        if (DYNODE::IsSafePosition(at) && DYNODE::IsSafePosition(position)) {
            dBodySetPosition(pBody, at.x, at.y, at.z);
            for (int k = 0; k < 3; ++k) aLastGoodPosition[k] = dBodyGetPosition(pBody)[k];
            // All three are set so that a teleport is not interpolated. After a jump from 0 to
            // 100, an old previous value of 0 would show the object at 50 for fraction 0.5.
            vPreviousTranslation = vNextTranslation = vCurrentTranslation = position;
        } else {
            Log::WarningF(Log::kNone, "Ignoring invalid position of dynamics object '%s'", pOwner->GetName());
        }
    }
    const Quaternion rotation = t.ComputeGlobalRotation();
    if (Differs(rotation, qCurrentRotation)) {
        // A quaternion that cannot be normalized is refused here, before it could spoil the body's
        // orientation.
        if (DYNODE::CanNormalize(rotation)) {
            dQuaternion q;
            DYNODE::ToODE(rotation, q);
            dBodySetQuaternion(pBody, q);
            for (int k = 0; k < 4; ++k) aLastGoodQuaternion[k] = q[k];
            qPreviousRotation = qNextRotation = qCurrentRotation = rotation;
        } else {
            Log::WarningF(Log::kNone, "Ignoring invalid rotation of dynamics object '%s'", pOwner->GetName());
        }
    }
}

void DYNController::StepBeforeODE(float step) {
    if (pBody && (iDynamicsFlags & kFlagDynamicsEnabled)) {
        // An impulse is spread over one step: an impulse of 5 with a step of 0.02 becomes a force
        // of 250, which adds 250 * 0.02 = 5 of momentum. A step of zero yields no force from it.
        const float inv = step > 0.0f ? 1.0f / step : 0.0f;
        const Vector3 force = vConstantForce + vImpulseForce * inv;
        const Vector3 torque = vConstantTorque + vImpulseTorque * inv;
        // Negligible forces are not handed over, because doing so would wake a sleeping body for
        // nothing.
        if (force.GetLength() >= 1e-6f || torque.GetLength() >= 1e-6f) {
            if (CheckFinite(force, "force", pOwner) && CheckFinite(torque, "torque", pOwner)) {
                if (!dBodyIsEnabled(pBody)) dBodyEnable(pBody);
                dBodySetForce(pBody, force.x, force.y, force.z);
                dBodySetTorque(pBody, torque.x, torque.y, torque.z);
            } else {
                vConstantForce = vConstantTorque = Vector3();
            }
        }
        UpdateODEJoints(true);
    } else if (pBody) {
        // With dynamics off, leftover forces and velocities are wiped so that the body does not
        // resume old motion when switched on again.
        dBodySetForce(pBody, 0, 0, 0);
        dBodySetTorque(pBody, 0, 0, 0);
        dBodySetLinearVel(pBody, 0, 0, 0);
        dBodySetAngularVel(pBody, 0, 0, 0);
    }
    // Impulses act for a single step, whereas the constant force and torque stay until
    // UpdateAfterODE clears them.
    vImpulseForce = vImpulseTorque = Vector3();
    fTimeSinceLastContact += step;
}

// Returns true when the pose had to be put back. Needs a body; StepAfterODE checks that before
// calling.
bool DYNController::RestoreIfBroken() {
    const dReal* p = dBodyGetPosition(pBody);
    const dReal* q = dBodyGetQuaternion(pBody);
    const dReal* v = dBodyGetLinearVel(pBody);
    const dReal* w = dBodyGetAngularVel(pBody);
    bool good = DYNODE::IsSafePosition(p);
    for (int k = 0; k < 3 && good; ++k) good = std::isfinite(v[k]) && std::isfinite(w[k]) && std::isfinite(q[k]);
    // The squared length must exceed 1e-12, a length of 1e-6, or the quaternion describes no
    // usable rotation.
    good = good && std::isfinite(q[3]) && (q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]) > 1e-12;
    if (good) {
        // Only a state that passed every test is remembered, so the fallback pose never holds a
        // broken value from a step.
        for (int k = 0; k < 3; ++k) aLastGoodPosition[k] = p[k];
        for (int k = 0; k < 4; ++k) aLastGoodQuaternion[k] = q[k];
        return false;
    }
    Log::WarningF(Log::kNone, "Dynamics object '%s' left the valid range : put back to its last pose",
                  pOwner ? pOwner->GetName() : "");
    dBodySetPosition(pBody, aLastGoodPosition[0], aLastGoodPosition[1], aLastGoodPosition[2]);
    dBodySetQuaternion(pBody, aLastGoodQuaternion);
    // Velocities and forces are cleared too, since the values that threw the body out would do so
    // again in the next step.
    dBodySetLinearVel(pBody, 0, 0, 0);
    dBodySetAngularVel(pBody, 0, 0, 0);
    dBodySetForce(pBody, 0, 0, 0);
    dBodySetTorque(pBody, 0, 0, 0);
    vLinearVelocity = vAngularVelocity = Vector3();
    return true;
}

void DYNController::StepAfterODE(float step) {
    if (!pBody) {
        vLinearVelocity = vAngularVelocity = Vector3();
        return;
    }
    // Comes before any read of the body, so that non-finite values do not reach the velocities or
    // the owner's transform.
    RestoreIfBroken();
    const bool enabled = dBodyIsEnabled(pBody) != 0;
    if (enabled) {
        // ODE may put a body to sleep or wake it during the step; the idle flag follows what ODE
        // decided.
        iDynamicsFlags &= ~uint32_t(kFlagIdle);
    } else {
        iDynamicsFlags |= kFlagIdle;
    }
    if (!(iDynamicsFlags & kFlagDynamicsEnabled) || !enabled) {
        vLinearVelocity = vAngularVelocity = Vector3();
        return;
    }
    vLinearVelocity = DYNODE::FromODEVector(dBodyGetLinearVel(pBody));
    // A limit of 9999 or more means none. With a limit of 10, a speed of 20 is scaled by 0.5,
    // which keeps the direction.
    if (fLinearSpeedLimit < 9999.0f) {
        const float speed = vLinearVelocity.GetLength();
        if (speed > fLinearSpeedLimit)
            vLinearVelocity = speed < 1e-6f ? Vector3() : vLinearVelocity * (fLinearSpeedLimit / speed);
    }
    if (iDynamicsFlags & kFlagRotations) vAngularVelocity = DYNODE::FromODEVector(dBodyGetAngularVel(pBody));
    // Returns whether damping is in use, and so whether the velocity has to be written back to the
    // body.
    auto damp = [step](const Vector3& damping, Vector3& velocity) {
        if (!(damping.x > 1e-6f || damping.y > 1e-6f || damping.z > 1e-6f)) return false;
        for (int a = 0; a < 3; ++a) {
            // Damping 3 with a step of 0.02 keeps 0.94 of the speed. Damping 60 would give -0.2
            // and reverse the motion, so the axis stops instead. Negative damping gives a factor
            // above 1 and changes nothing.
            const float k = 1.0f - damping[a] * step;
            if (k <= 0.0f) velocity[a] = 0.0f;
            else if (k < 1.0f) velocity[a] *= k;
        }
        return true;
    };
    if (damp(vLinearDamping, vLinearVelocity))
        dBodySetLinearVel(pBody, vLinearVelocity.x, vLinearVelocity.y, vLinearVelocity.z);
    if (damp(vAngularDamping, vAngularVelocity))
        dBodySetAngularVel(pBody, vAngularVelocity.x, vAngularVelocity.y, vAngularVelocity.z);
    if (iDynamicsFlags & kFlagGuardBox) {
        const dReal* p = dBodyGetPosition(pBody);
        dReal c[3] = {p[0], p[1], p[2]};
        bool clamped = false;
        for (int a = 0; a < 3; ++a) {
            // Only the axis that left the box is stopped, so the body can slide along the wall: x
            // = 10.3 with a maximum of 10 becomes 10 with no x velocity, while y and z go on.
            if (c[a] < vGuardBoxMin[a]) c[a] = vGuardBoxMin[a], clamped = true, vLinearVelocity[a] = 0;
            else if (c[a] > vGuardBoxMax[a]) c[a] = vGuardBoxMax[a], clamped = true, vLinearVelocity[a] = 0;
        }
        if (clamped && DYNODE::IsSafePosition(c)) {
            dBodySetPosition(pBody, c[0], c[1], c[2]);
            dBodySetLinearVel(pBody, vLinearVelocity.x, vLinearVelocity.y, vLinearVelocity.z);
        }
    }
    // Comes last so that it picks up the position after the guard box has corrected it.
    ComputeNextStepTransform();
}

// Shifts the last step's pose to "previous" and takes the new one from the body, which gives
// ComputeCurrentTransform the two ends it blends between.
void DYNController::ComputeNextStepTransform() {
    const Transform& t = pOwner->GetTransform();
    if (pBody && (iDynamicsFlags & kFlagDynamicsEnabled) && dBodyIsEnabled(pBody)) {
        vPreviousTranslation = vNextTranslation;
        qPreviousRotation = qNextRotation;
        // Without the rotations flag the body's spin is ignored and the owner keeps its own
        // rotation.
        qNextRotation = (iDynamicsFlags & kFlagRotations) ? DYNODE::FromODE(dBodyGetQuaternion(pBody))
                                                          : t.ComputeGlobalRotation();
        // An offset that is not a usable position (a script may store any
        // value) counts as none: the object must not take a non-finite place.
        Vector3 offset = DYNODE::IsSafePosition(vBodyOffset) ? vBodyOffset : Vector3();
        t.LocalToGlobal(offset, false, true, false, true);
        // Turns the body's place back into the owner's: for an unrotated, unscaled owner with
        // offset (0, 1, 0), a body at (4, 3, 0) puts the owner at (4, 2, 0).
        vNextTranslation = DYNODE::FromODEVector(dBodyGetPosition(pBody)) - offset;
    } else {
        // A body that is not moving takes its pose from the owner.
        vNextTranslation = t.ComputeGlobalTranslation();
        qNextRotation = t.ComputeGlobalRotation();
    }
}

void DYNController::UpdateAfterODE(float fraction) {
    ComputeCurrentTransform(fraction);
    // Constant forces last for one update, through all its steps; whoever wants a lasting push
    // must set them again after this.
    vConstantForce = vConstantTorque = Vector3();
}

void DYNController::ComputeCurrentTransform(float fraction) {
    // A resting or disabled body does not write to the owner, which leaves the transform free for
    // other code to move.
    if (!pBody || !(iDynamicsFlags & kFlagDynamicsEnabled) || !dBodyIsEnabled(pBody)) {
        vCurrentTranslation = vNextTranslation;
        qCurrentRotation = qNextRotation;
        return;
    }
    Transform& t = pOwner->GetTransform();
    if (iDynamicsFlags & kFlagRotations) {
        qCurrentRotation = Slerp(qPreviousRotation, qNextRotation, fraction);
        t.SetRotation(qCurrentRotation, kGlobalSpace);
    } else {
        qCurrentRotation = qNextRotation;
    }
    // Fraction 0 is the previous step and 1 the next: from 2 to 4 at 0.25 gives 2.5. The shown
    // pose thus trails the simulation by up to one step, in exchange for smooth motion between
    // steps.
    vCurrentTranslation = vPreviousTranslation + (vNextTranslation - vPreviousTranslation) * fraction;
    t.SetTranslation(vCurrentTranslation, kGlobalSpace);
}

void DYNController::OnObjectSceneWillChange() {
    // The world goes with the scene: build everything again in the next one.
    if (pBody) iPendingMarks |= kMarkBuildBody | kMarkAll;
    // Has to follow the test above, because it nulls pBody. Without a body no marks are added; a
    // build still pending stays pending.
    DestroyBody();
}

// ---------------------------------------------------------------------------
// Object

bool DYNController::Reinit() {
    // Clears motion, forces and poses but keeps the shape, mass, damping and other settings.
    vLinearVelocity = vAngularVelocity = Vector3();
    vImpulseForce = vImpulseTorque = vConstantForce = vConstantTorque = Vector3();
    vPreviousTranslation = vNextTranslation = vCurrentTranslation = Vector3();
    qPreviousRotation = qNextRotation = qCurrentRotation = Quaternion();
    iPendingMarks = kMarkAll;
    DestroyBody();
    return true;
}

// Takes over settings only: velocities, forces, poses, joints and ODE handles stay each
// controller's own. Returns false for null and changes nothing.
bool DYNController::Copy(const DYNController* source) {
    if (!source) return false;
    iBodyKind = source->iBodyKind;
    vBodySize = source->vBodySize;
    vBodyOffset = source->vBodyOffset;
    vCenterOfGravityOffset = source->vCenterOfGravityOffset;
    iDynamicsFlags = source->iDynamicsFlags;
    fMass = source->fMass;
    fFriction = source->fFriction;
    fSoftness = source->fSoftness;
    fBounce = source->fBounce;
    fBounceThreshold = source->fBounceThreshold;
    vLinearDamping = source->vLinearDamping;
    vAngularDamping = source->vAngularDamping;
    fLinearSpeedLimit = source->fLinearSpeedLimit;
    fAutoIdleLinearThreshold = source->fAutoIdleLinearThreshold;
    fAutoIdleAngularThreshold = source->fAutoIdleAngularThreshold;
    fAutoIdleTime = source->fAutoIdleTime;
    vGuardBoxMin = source->vGuardBoxMin;
    vGuardBoxMax = source->vGuardBoxMax;
    // The copied values are only stored here; the marks make the next UpdateBeforeODE with a body
    // pass them to ODE.
    iPendingMarks = kMarkAll;
    return true;
}

}  // namespace EngineCore
}  // namespace Tarvex
