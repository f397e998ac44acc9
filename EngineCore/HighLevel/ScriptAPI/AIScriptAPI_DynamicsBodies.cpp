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

using DynamicsBodiesH = ScriptAPIHelpers;

// max(v, 0), NaN as 0.
inline float DynamicsBodiesNotNegative(float v) { return v > 0.0f ? v : 0.0f; }

DYNController* DynamicsBodiesController(lua_State* L) { return AIScriptAPI_Dynamics::ReadController(L, 1); }

// The object's controller, created when it has none; null when the lookup
// fails or memory runs out.
DYNController* DynamicsBodiesCreatedController(lua_State* L) {
    Object* object = DynamicsBodiesH::ReadObject(L, 1);
    if (!object || !object->CreateDYNController()) return nullptr;
    return object->GetDYNController();
}

// A float member at argument 2 through `clamp`, with its pending mark.
int DynamicsBodiesSetFloat(lua_State* L, float DYNController::*member, uint32_t mark, bool clamp) {
    if (DYNController* c = DynamicsBodiesController(L)) {
        const float v = DynamicsBodiesH::ReadFloat(L, 2);
        c->*member = clamp ? DynamicsBodiesNotNegative(v) : v;
        c->iPendingMarks |= mark;
    }
    return 0;
}

// The surface settings live in the base, which the manager reads.
int DynamicsBodiesSetSurface(lua_State* L, float DYNControllerBase::*member, uint32_t mark) {
    if (DYNController* c = DynamicsBodiesController(L)) {
        c->*member = DynamicsBodiesNotNegative(DynamicsBodiesH::ReadFloat(L, 2));
        c->iPendingMarks |= mark;
    }
    return 0;
}

int DynamicsBodiesGetSurface(lua_State* L, float DYNControllerBase::*member) {
    const DYNController* c = DynamicsBodiesController(L);
    return DynamicsBodiesH::PushNumber(L, c ? c->*member : 0.0f);
}

int DynamicsBodiesGetVector(lua_State* L, Vector3 DYNController::*member) {
    const DYNController* c = DynamicsBodiesController(L);
    if (!c) return DynamicsBodiesH::PushZeros(L, 3);
    const Vector3& v = c->*member;
    return DynamicsBodiesH::PushVector(L, v.x, v.y, v.z);
}

// Damping: one number for the three axes, each clamped at 0.
int DynamicsBodiesSetDamping(lua_State* L, Vector3 DYNController::*member, uint32_t mark, bool perAxis) {
    if (DYNController* c = DynamicsBodiesController(L)) {
        const float one = DynamicsBodiesH::ReadFloat(L, 2);
        const Vector3 v = perAxis ? AIScriptAPI_Dynamics::ReadVector(L, 2) : Vector3(one, one, one);
        c->*member = Vector3(DynamicsBodiesNotNegative(v.x), DynamicsBodiesNotNegative(v.y),
                             DynamicsBodiesNotNegative(v.z));
        c->iPendingMarks |= mark;
    }
    return 0;
}

// A state flag from argument 2 (Lua's truth rule); the mark is set whether
// or not the flag changes.
int DynamicsBodiesEnable(lua_State* L, uint32_t flag, uint32_t mark) {
    if (DYNController* c = DynamicsBodiesController(L)) {
        if (DynamicsBodiesH::ReadBoolean(L, 2))
            c->iDynamicsFlags |= flag;
        else
            c->iDynamicsFlags &= ~flag;
        c->iPendingMarks |= mark;
    }
    return 0;
}

}  // namespace

int AIScriptAPI_Dynamics_getBodyType(lua_State* L) {
    const DYNController* c = DynamicsBodiesController(L);
    if (!c || c->iBodyKind == DYNController::kBodyNone) {
        lua_pushnil(L);
        return 1;
    }
    return DynamicsBodiesH::PushNumber(L, c->iBodyKind);
}

int AIScriptAPI_Dynamics_createSphereBody(lua_State* L) {
    DYNController* c = DynamicsBodiesCreatedController(L);
    if (c) c->CreateSphereBody(DynamicsBodiesH::ReadFloat(L, 2));
    return DynamicsBodiesH::PushBoolean(L, c != nullptr);
}

int AIScriptAPI_Dynamics_createBoxBody(lua_State* L) {
    DYNController* c = DynamicsBodiesCreatedController(L);
    if (c) c->CreateBoxBody(AIScriptAPI_Dynamics::ReadVector(L, 2));
    return DynamicsBodiesH::PushBoolean(L, c != nullptr);
}

int AIScriptAPI_Dynamics_setOffset(lua_State* L) {
    // No mark: the update reads the offset whenever it places body or object.
    if (DYNController* c = DynamicsBodiesController(L)) c->vBodyOffset = AIScriptAPI_Dynamics::ReadVector(L, 2);
    return 0;
}

int AIScriptAPI_Dynamics_getOffset(lua_State* L) { return DynamicsBodiesGetVector(L, &DYNController::vBodyOffset); }

int AIScriptAPI_Dynamics_setMass(lua_State* L) {
    return DynamicsBodiesSetFloat(L, &DYNController::fMass, DYNController::kMarkMass, true);
}

int AIScriptAPI_Dynamics_getMass(lua_State* L) {
    const DYNController* c = DynamicsBodiesController(L);
    return DynamicsBodiesH::PushNumber(L, c ? c->fMass : 0.0f);
}

int AIScriptAPI_Dynamics_setFriction(lua_State* L) {
    return DynamicsBodiesSetSurface(L, &DYNControllerBase::fFriction, DYNController::kMarkFriction);
}

int AIScriptAPI_Dynamics_getFriction(lua_State* L) { return DynamicsBodiesGetSurface(L, &DYNControllerBase::fFriction); }

int AIScriptAPI_Dynamics_setSoftness(lua_State* L) {
    return DynamicsBodiesSetSurface(L, &DYNControllerBase::fSoftness, DYNController::kMarkSoftness);
}

int AIScriptAPI_Dynamics_getSoftness(lua_State* L) { return DynamicsBodiesGetSurface(L, &DYNControllerBase::fSoftness); }

int AIScriptAPI_Dynamics_setBounce(lua_State* L) {
    return DynamicsBodiesSetSurface(L, &DYNControllerBase::fBounce, DYNController::kMarkBounce);
}

int AIScriptAPI_Dynamics_getBounce(lua_State* L) { return DynamicsBodiesGetSurface(L, &DYNControllerBase::fBounce); }

int AIScriptAPI_Dynamics_setBounceThreshold(lua_State* L) {
    return DynamicsBodiesSetSurface(L, &DYNControllerBase::fBounceThreshold, DYNController::kMarkBounceThreshold);
}

int AIScriptAPI_Dynamics_getBounceThreshold(lua_State* L) {
    return DynamicsBodiesGetSurface(L, &DYNControllerBase::fBounceThreshold);
}

int AIScriptAPI_Dynamics_setLinearDamping(lua_State* L) {
    return DynamicsBodiesSetDamping(L, &DYNController::vLinearDamping, DYNController::kMarkLinearDamping, false);
}

int AIScriptAPI_Dynamics_setLinearDampingEx(lua_State* L) {
    return DynamicsBodiesSetDamping(L, &DYNController::vLinearDamping, DYNController::kMarkLinearDamping, true);
}

int AIScriptAPI_Dynamics_getLinearDamping(lua_State* L) {
    return DynamicsBodiesGetVector(L, &DYNController::vLinearDamping);
}

int AIScriptAPI_Dynamics_setAngularDamping(lua_State* L) {
    return DynamicsBodiesSetDamping(L, &DYNController::vAngularDamping, DYNController::kMarkAngularDamping, false);
}

int AIScriptAPI_Dynamics_setAngularDampingEx(lua_State* L) {
    return DynamicsBodiesSetDamping(L, &DYNController::vAngularDamping, DYNController::kMarkAngularDamping, true);
}

int AIScriptAPI_Dynamics_getAngularDamping(lua_State* L) {
    return DynamicsBodiesGetVector(L, &DYNController::vAngularDamping);
}

int AIScriptAPI_Dynamics_setLinearSpeedLimit(lua_State* L) {
    return DynamicsBodiesSetFloat(L, &DYNController::fLinearSpeedLimit, DYNController::kMarkLinearSpeedLimit, true);
}

int AIScriptAPI_Dynamics_setGuardBox(lua_State* L) {
    // Stored as given: the corners are not reordered.
    if (DYNController* c = DynamicsBodiesController(L)) {
        c->vGuardBoxMin = AIScriptAPI_Dynamics::ReadVector(L, 2);
        c->vGuardBoxMax = AIScriptAPI_Dynamics::ReadVector(L, 5);
        c->iPendingMarks |= DYNController::kMarkGuardBox;
    }
    return 0;
}

int AIScriptAPI_Dynamics_enableDynamics(lua_State* L) {
    return DynamicsBodiesEnable(L, DYNControllerBase::kFlagDynamicsEnabled, DYNController::kMarkDynamics);
}

int AIScriptAPI_Dynamics_enableCollisions(lua_State* L) {
    return DynamicsBodiesEnable(L, DYNControllerBase::kFlagCollisionsEnabled, DYNController::kMarkCollisions);
}

int AIScriptAPI_Dynamics_enableRotations(lua_State* L) {
    return DynamicsBodiesEnable(L, DYNControllerBase::kFlagRotations, DYNController::kMarkRotations);
}

int AIScriptAPI_Dynamics_enableGuardBox(lua_State* L) {
    return DynamicsBodiesEnable(L, DYNControllerBase::kFlagGuardBox, DYNController::kMarkGuardBoxSwitch);
}

int AIScriptAPI_Dynamics_enableGravity(lua_State* L) {
    return DynamicsBodiesEnable(L, DYNControllerBase::kFlagGravity, DYNController::kMarkGravity);
}

int AIScriptAPI_Dynamics_enableAutoIdle(lua_State* L) {
    return DynamicsBodiesEnable(L, DYNControllerBase::kFlagAutoIdle, DYNController::kMarkAutoIdle);
}

int AIScriptAPI_Dynamics_setAutoIdleLinearThreshold(lua_State* L) {
    return DynamicsBodiesSetFloat(L, &DYNController::fAutoIdleLinearThreshold, DYNController::kMarkAutoIdleLinear, false);
}

int AIScriptAPI_Dynamics_setAutoIdleAngularThreshold(lua_State* L) {
    return DynamicsBodiesSetFloat(L, &DYNController::fAutoIdleAngularThreshold, DYNController::kMarkAutoIdleAngular,
                                  false);
}

int AIScriptAPI_Dynamics_setAutoIdleTime(lua_State* L) {
    return DynamicsBodiesSetFloat(L, &DYNController::fAutoIdleTime, DYNController::kMarkAutoIdleTime, false);
}

int AIScriptAPI_Dynamics_setIdle(lua_State* L) {
    return DynamicsBodiesEnable(L, DYNControllerBase::kFlagIdle, DYNController::kMarkIdle);
}

int AIScriptAPI_Dynamics_isIdle(lua_State* L) {
    // Without a controller nothing moves: idle.
    const DYNController* c = DynamicsBodiesController(L);
    return DynamicsBodiesH::PushBoolean(L, c ? c->IsIdle() : true);
}

int AIScriptAPI_Dynamics_getLastCollisionTime(lua_State* L) {
    return DynamicsBodiesGetSurface(L, &DYNControllerBase::fTimeSinceLastContact);
}

int AIScriptAPI_Dynamics_setCenterOfGravityOffset(lua_State* L) {
    // Stored so that its twin reads it back; the simulation does not use it.
    if (DYNController* c = DynamicsBodiesController(L))
        c->vCenterOfGravityOffset = AIScriptAPI_Dynamics::ReadVector(L, 2);
    return 0;
}

int AIScriptAPI_Dynamics_getCenterOfGravityOffset(lua_State* L) {
    return DynamicsBodiesGetVector(L, &DYNController::vCenterOfGravityOffset);
}

}  // namespace EngineCore
}  // namespace Tarvex
