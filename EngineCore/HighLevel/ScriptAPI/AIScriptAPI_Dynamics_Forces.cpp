// The "dynamics" package's rows that push a body and read its motion: forces
// and torques for the next update, impulses for the next step, and the linear
// and angular velocities. The controller keeps every vector in global space;
// a script's vector is a direction in its space (rotation and shear apply,
// translation and scale do not), and a space outside 0..2 counts as global.
// Vectors are stored as given (NaN included): the controller refuses a
// non-finite one where it would reach ODE, with its warning.
#include "EngineCore/HighLevel/Dynamics/DYNController.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/ScriptAPI/AIScriptAPI_Dynamics.h"
#include "EngineCore/HighLevel/ScriptAPI/ScriptAPIHelpers.h"
#include "EngineCore/LowLevel/Core/Space.h"
#include "EngineCore/LowLevel/Core/Transform.h"

namespace Tarvex {
namespace EngineCore {

namespace {

using H = ScriptAPIHelpers;

// Arguments 2..4 as a global direction in `v`, by the space of argument 5;
// the object named by argument 1 is `object`. Inline, into the caller's
// vector: the set rows convert straight into the controller's.
inline void DynamicsForcesReadGlobal(const ScriptStackSlots::Span& slots, lua_State* L, const Object* object,
                                     Vector3& v) {
    v = H::ReadVector(slots, L, 2);
    switch (H::ReadUnsigned(slots, L, 5)) {
        case kParentSpace:
            if (const Object* parent = object->GetParent())
                parent->GetTransform().LocalToGlobal(v, false, true, false, true);
            break;
        case kLocalSpace: object->GetTransform().LocalToGlobal(v, false, true, false, true); break;
        default: break;
    }
}

// Adds the converted vector to the member (no mark: the steps read them).
// Every argument is read through the slots found once.
int DynamicsForcesAdd(lua_State* L, Vector3 DYNController::*member) {
    const ScriptStackSlots::Span slots(L);
    Object* object;
    if (DYNController* c = AIScriptAPI_Dynamics::ReadController(slots, L, 1, object)) {
        Vector3 v;
        DynamicsForcesReadGlobal(slots, L, object, v);
        c->*member += v;
    }
    return 0;
}

int DynamicsForcesSetVelocity(lua_State* L, Vector3 DYNController::*member, uint32_t mark) {
    const ScriptStackSlots::Span slots(L);
    Object* object;
    if (DYNController* c = AIScriptAPI_Dynamics::ReadController(slots, L, 1, object)) {
        DynamicsForcesReadGlobal(slots, L, object, c->*member);
        c->iPendingMarks |= mark;
    }
    return 0;
}

// The stored global velocity, converted to the space of argument 2.
int DynamicsForcesGetVelocity(lua_State* L, Vector3 DYNController::*member) {
    Object* object = nullptr;
    const DYNController* c = AIScriptAPI_Dynamics::ReadController(L, 1, &object);
    if (!c) return H::PushZeros(L, 3);
    Vector3 v = c->*member;
    switch (H::ReadUnsigned(L, 2)) {
        case kParentSpace: object->GetTransform().GlobalToParent(v, false, true, false, true); break;
        case kLocalSpace: object->GetTransform().GlobalToLocal(v, false, true, false, true); break;
        default: break;
    }
    return H::PushVector(L, v.x, v.y, v.z);
}

}  // namespace

int dynamics_addForce(lua_State* L) { return DynamicsForcesAdd(L, &DYNController::vConstantForce); }

int dynamics_addTorque(lua_State* L) { return DynamicsForcesAdd(L, &DYNController::vConstantTorque); }

int dynamics_addLinearImpulse(lua_State* L) { return DynamicsForcesAdd(L, &DYNController::vImpulseForce); }

int dynamics_addAngularImpulse(lua_State* L) { return DynamicsForcesAdd(L, &DYNController::vImpulseTorque); }

int dynamics_getAngularVelocity(lua_State* L) { return DynamicsForcesGetVelocity(L, &DYNController::vAngularVelocity); }

int dynamics_setAngularVelocity(lua_State* L) {
    return DynamicsForcesSetVelocity(L, &DYNController::vAngularVelocity, DYNController::kMarkAngularVelocity);
}

int dynamics_getLinearVelocity(lua_State* L) { return DynamicsForcesGetVelocity(L, &DYNController::vLinearVelocity); }

int dynamics_setLinearVelocity(lua_State* L) {
    return DynamicsForcesSetVelocity(L, &DYNController::vLinearVelocity, DYNController::kMarkLinearVelocity);
}

int dynamics_getLinearSpeed(lua_State* L) {
    const DYNController* c = AIScriptAPI_Dynamics::ReadController(L, 1);
    return H::PushNumber(L, c ? c->vLinearVelocity.GetLength() : 0.0f);
}

}  // namespace EngineCore
}  // namespace Tarvex
