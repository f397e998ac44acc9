// The "dynamics" package's rows on the body itself: its shape, material,
// damping, speed limit, guard box, switches and idle rules. Only the two
// create rows make a controller; every other row does nothing (or pushes its
// neutral value) for an object without one. Values clamped at 0 from below
// store 0 for NaN too, so a script never leaves a negative or undefined mass,
// friction or damping in the controller.
#include "EngineCore/HighLevel/Dynamics/DYNController.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/ScriptAPI/AIScriptAPI_Dynamics.h"
#include "EngineCore/HighLevel/ScriptAPI/ScriptAPIHelpers.h"

namespace Tarvex {
namespace EngineCore {

namespace {

using H = ScriptAPIHelpers;

// max(v, 0), NaN as 0.
inline float DynamicsBodiesNotNegative(float v) { return v > 0.0f ? v : 0.0f; }

DYNController* DynamicsBodiesController(lua_State* L) { return AIScriptAPI_Dynamics::ReadController(L, 1); }

// The object's controller, created when it has none; null when the lookup
// fails or memory runs out.
DYNController* DynamicsBodiesCreatedController(lua_State* L) {
    Object* object = H::ReadObject(L, 1);
    if (!object || !object->CreateDYNController()) return nullptr;
    return object->GetDYNController();
}

// A float member at argument 2 through `clamp`, with its pending mark.
int DynamicsBodiesSetFloat(lua_State* L, float DYNController::*member, uint32_t mark, bool clamp) {
    if (DYNController* c = DynamicsBodiesController(L)) {
        const float v = H::ReadFloat(L, 2);
        c->*member = clamp ? DynamicsBodiesNotNegative(v) : v;
        c->iPendingMarks |= mark;
    }
    return 0;
}

// The surface settings live in the base, which the manager reads.
int DynamicsBodiesSetSurface(lua_State* L, float DYNControllerBase::*member, uint32_t mark) {
    if (DYNController* c = DynamicsBodiesController(L)) {
        c->*member = DynamicsBodiesNotNegative(H::ReadFloat(L, 2));
        c->iPendingMarks |= mark;
    }
    return 0;
}

int DynamicsBodiesGetSurface(lua_State* L, float DYNControllerBase::*member) {
    const DYNController* c = DynamicsBodiesController(L);
    return H::PushNumber(L, c ? c->*member : 0.0f);
}

int DynamicsBodiesGetVector(lua_State* L, Vector3 DYNController::*member) {
    const DYNController* c = DynamicsBodiesController(L);
    if (!c) return H::PushZeros(L, 3);
    const Vector3& v = c->*member;
    return H::PushVector(L, v.x, v.y, v.z);
}

// Damping: one number for the three axes, each clamped at 0.
int DynamicsBodiesSetDamping(lua_State* L, Vector3 DYNController::*member, uint32_t mark, bool perAxis) {
    if (DYNController* c = DynamicsBodiesController(L)) {
        const float one = H::ReadFloat(L, 2);
        const Vector3 v = perAxis ? H::ReadVector(L, 2) : Vector3(one, one, one);
        c->*member =
            Vector3(DynamicsBodiesNotNegative(v.x), DynamicsBodiesNotNegative(v.y), DynamicsBodiesNotNegative(v.z));
        c->iPendingMarks |= mark;
    }
    return 0;
}

// A state flag from argument 2 (Lua's truth rule); the mark is set whether
// or not the flag changes.
int DynamicsBodiesEnable(lua_State* L, uint32_t flag, uint32_t mark) {
    if (DYNController* c = DynamicsBodiesController(L)) {
        if (H::ReadBoolean(L, 2))
            c->iDynamicsFlags |= flag;
        else
            c->iDynamicsFlags &= ~flag;
        c->iPendingMarks |= mark;
    }
    return 0;
}

}  // namespace

int dynamics_getBodyType(lua_State* L) {
    const DYNController* c = DynamicsBodiesController(L);
    if (!c || c->iBodyKind == DYNController::kBodyNone) return H::PushNils(L, 1);
    return H::PushNumber(L, c->iBodyKind);
}

int dynamics_createSphereBody(lua_State* L) {
    DYNController* c = DynamicsBodiesCreatedController(L);
    if (c) c->CreateSphereBody(H::ReadFloat(L, 2));
    return H::PushBoolean(L, c != nullptr);
}

int dynamics_createBoxBody(lua_State* L) {
    DYNController* c = DynamicsBodiesCreatedController(L);
    if (c) c->CreateBoxBody(H::ReadVector(L, 2));
    return H::PushBoolean(L, c != nullptr);
}

int dynamics_setOffset(lua_State* L) {
    // No mark: the update reads the offset whenever it places body or object.
    if (DYNController* c = DynamicsBodiesController(L)) c->vBodyOffset = H::ReadVector(L, 2);
    return 0;
}

int dynamics_getOffset(lua_State* L) { return DynamicsBodiesGetVector(L, &DYNController::vBodyOffset); }

int dynamics_setMass(lua_State* L) {
    return DynamicsBodiesSetFloat(L, &DYNController::fMass, DYNController::kMarkMass, true);
}

int dynamics_getMass(lua_State* L) {
    const DYNController* c = DynamicsBodiesController(L);
    return H::PushNumber(L, c ? c->fMass : 0.0f);
}

int dynamics_setFriction(lua_State* L) {
    return DynamicsBodiesSetSurface(L, &DYNControllerBase::fFriction, DYNController::kMarkFriction);
}

int dynamics_getFriction(lua_State* L) { return DynamicsBodiesGetSurface(L, &DYNControllerBase::fFriction); }

int dynamics_setSoftness(lua_State* L) {
    return DynamicsBodiesSetSurface(L, &DYNControllerBase::fSoftness, DYNController::kMarkSoftness);
}

int dynamics_getSoftness(lua_State* L) { return DynamicsBodiesGetSurface(L, &DYNControllerBase::fSoftness); }

int dynamics_setBounce(lua_State* L) {
    return DynamicsBodiesSetSurface(L, &DYNControllerBase::fBounce, DYNController::kMarkBounce);
}

int dynamics_getBounce(lua_State* L) { return DynamicsBodiesGetSurface(L, &DYNControllerBase::fBounce); }

int dynamics_setBounceThreshold(lua_State* L) {
    return DynamicsBodiesSetSurface(L, &DYNControllerBase::fBounceThreshold, DYNController::kMarkBounceThreshold);
}

int dynamics_getBounceThreshold(lua_State* L) {
    return DynamicsBodiesGetSurface(L, &DYNControllerBase::fBounceThreshold);
}

int dynamics_setLinearDamping(lua_State* L) {
    return DynamicsBodiesSetDamping(L, &DYNController::vLinearDamping, DYNController::kMarkLinearDamping, false);
}

int dynamics_setLinearDampingEx(lua_State* L) {
    return DynamicsBodiesSetDamping(L, &DYNController::vLinearDamping, DYNController::kMarkLinearDamping, true);
}

int dynamics_getLinearDamping(lua_State* L) { return DynamicsBodiesGetVector(L, &DYNController::vLinearDamping); }

int dynamics_setAngularDamping(lua_State* L) {
    return DynamicsBodiesSetDamping(L, &DYNController::vAngularDamping, DYNController::kMarkAngularDamping, false);
}

int dynamics_setAngularDampingEx(lua_State* L) {
    return DynamicsBodiesSetDamping(L, &DYNController::vAngularDamping, DYNController::kMarkAngularDamping, true);
}

int dynamics_getAngularDamping(lua_State* L) { return DynamicsBodiesGetVector(L, &DYNController::vAngularDamping); }

int dynamics_setLinearSpeedLimit(lua_State* L) {
    return DynamicsBodiesSetFloat(L, &DYNController::fLinearSpeedLimit, DYNController::kMarkLinearSpeedLimit, true);
}

int dynamics_setGuardBox(lua_State* L) {
    // Stored as given: the corners are not reordered.
    if (DYNController* c = DynamicsBodiesController(L)) {
        c->vGuardBoxMin = H::ReadVector(L, 2);
        c->vGuardBoxMax = H::ReadVector(L, 5);
        c->iPendingMarks |= DYNController::kMarkGuardBox;
    }
    return 0;
}

int dynamics_enableDynamics(lua_State* L) {
    return DynamicsBodiesEnable(L, DYNControllerBase::kFlagDynamicsEnabled, DYNController::kMarkDynamics);
}

int dynamics_enableCollisions(lua_State* L) {
    return DynamicsBodiesEnable(L, DYNControllerBase::kFlagCollisionsEnabled, DYNController::kMarkCollisions);
}

int dynamics_enableRotations(lua_State* L) {
    return DynamicsBodiesEnable(L, DYNControllerBase::kFlagRotations, DYNController::kMarkRotations);
}

int dynamics_enableGuardBox(lua_State* L) {
    return DynamicsBodiesEnable(L, DYNControllerBase::kFlagGuardBox, DYNController::kMarkGuardBoxSwitch);
}

int dynamics_enableGravity(lua_State* L) {
    return DynamicsBodiesEnable(L, DYNControllerBase::kFlagGravity, DYNController::kMarkGravity);
}

int dynamics_enableAutoIdle(lua_State* L) {
    return DynamicsBodiesEnable(L, DYNControllerBase::kFlagAutoIdle, DYNController::kMarkAutoIdle);
}

int dynamics_setAutoIdleLinearThreshold(lua_State* L) {
    return DynamicsBodiesSetFloat(L, &DYNController::fAutoIdleLinearThreshold, DYNController::kMarkAutoIdleLinear,
                                  false);
}

int dynamics_setAutoIdleAngularThreshold(lua_State* L) {
    return DynamicsBodiesSetFloat(L, &DYNController::fAutoIdleAngularThreshold, DYNController::kMarkAutoIdleAngular,
                                  false);
}

int dynamics_setAutoIdleTime(lua_State* L) {
    return DynamicsBodiesSetFloat(L, &DYNController::fAutoIdleTime, DYNController::kMarkAutoIdleTime, false);
}

int dynamics_setIdle(lua_State* L) {
    return DynamicsBodiesEnable(L, DYNControllerBase::kFlagIdle, DYNController::kMarkIdle);
}

int dynamics_isIdle(lua_State* L) {
    // Without a controller nothing moves: idle.
    const DYNController* c = DynamicsBodiesController(L);
    return H::PushBoolean(L, c ? c->IsIdle() : true);
}

int dynamics_getLastCollisionTime(lua_State* L) {
    return DynamicsBodiesGetSurface(L, &DYNControllerBase::fTimeSinceLastContact);
}

int dynamics_setCenterOfGravityOffset(lua_State* L) {
    // Stored so that its twin reads it back; the simulation does not use it.
    if (DYNController* c = DynamicsBodiesController(L)) c->vCenterOfGravityOffset = H::ReadVector(L, 2);
    return 0;
}

int dynamics_getCenterOfGravityOffset(lua_State* L) {
    return DynamicsBodiesGetVector(L, &DYNController::vCenterOfGravityOffset);
}

}  // namespace EngineCore
}  // namespace Tarvex
