// The "dynamics" package's joint rows: ball, slider, hinge, hinge2 and
// universal joints between an object's body and another object's body (or
// the world), named by the CRC-32 of their names ("" and nil are key 0), and
// their anchors, axes, limits, motor and suspension. The rows only call the
// controller's joint operations, which refuse unknown keys and joints of
// another kind and clamp the values; the dynamics update builds the ODE
// joints. Anchors convert to the object's local space as points without
// scale, axes as directions (rotation and shear); angles are script degrees.
#include "EngineCore/HighLevel/Dynamics/DYNController.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/ScriptAPI/AIScriptAPI_Dynamics.h"
#include "EngineCore/HighLevel/ScriptAPI/ScriptAPIHelpers.h"
#include "EngineCore/LowLevel/Core/Crc32.h"
#include "EngineCore/LowLevel/Core/Space.h"
#include "EngineCore/LowLevel/Core/Transform.h"

namespace Tarvex {
namespace EngineCore {

namespace {

using H = ScriptAPIHelpers;

uint32_t DynamicsJointsReadKey(lua_State* L, int index) { return Crc32::Compute(lua_tostring(L, index)); }

using DynamicsJointsCreate = bool (DYNController::*)(uint32_t, Object*);

// Which other objects a create row accepts.
enum DynamicsJointsOther {
    kDynamicsJointsOtherAny,         // whatever argument 2 names, none when it fails
    kDynamicsJointsOtherOrWorld,     // argument 2 when it has a controller, else the world
    kDynamicsJointsOtherController,  // argument 2 must have a controller
};

// Creates the joint; an object as its own other is tied to the world by the
// controller (ODE cannot join a body to itself).
int DynamicsJointsCreateJoint(lua_State* L, DynamicsJointsCreate create, DynamicsJointsOther rule) {
    DYNController* c = AIScriptAPI_Dynamics::ReadController(L, 1);
    Object* other = H::ReadObject(L, 2);
    if (!c) return H::PushFalse(L);
    const bool otherHasController = other && other->GetDynamicsController();
    if (rule == kDynamicsJointsOtherOrWorld && !otherHasController) other = nullptr;
    if (rule == kDynamicsJointsOtherController && !otherHasController) return H::PushFalse(L);
    return H::PushBoolean(L, (c->*create)(DynamicsJointsReadKey(L, 3), other));
}

using DynamicsJointsVectorSetter = void (DYNController::*)(uint32_t, const Vector3&);
using DynamicsJointsValueSetter = void (DYNController::*)(uint32_t, float);

// Arguments 3..5 in the space of argument 6, to the object's local space: a
// point without scale, or a direction.
int DynamicsJointsSetVector(lua_State* L, DynamicsJointsVectorSetter set, bool point) {
    Object* object = nullptr;
    DYNController* c = AIScriptAPI_Dynamics::ReadController(L, 1, &object);
    if (!c) return 0;
    Vector3 v = H::ReadVector(L, 3);
    const Transform& t = object->GetTransform();
    switch (H::ReadUnsigned(L, 6)) {
        case kGlobalSpace: t.GlobalToLocal(v, point, true, false, true); break;
        case kParentSpace: t.ParentToLocal(v, point, true, false, true); break;
        default: break;
    }
    (c->*set)(DynamicsJointsReadKey(L, 2), v);
    return 0;
}

// Argument 3, in degrees when `degrees` (narrowed, then the float factor).
int DynamicsJointsSetValue(lua_State* L, DynamicsJointsValueSetter set, bool degrees) {
    DYNController* c = AIScriptAPI_Dynamics::ReadController(L, 1);
    if (!c) return 0;
    (c->*set)(DynamicsJointsReadKey(L, 2), degrees ? H::ReadDegrees(L, 3) : H::ReadFloat(L, 3));
    return 0;
}

}  // namespace

int dynamics_createBallJoint(lua_State* L) {
    return DynamicsJointsCreateJoint(L, &DYNController::CreateBallJoint, kDynamicsJointsOtherOrWorld);
}

int dynamics_createSliderJoint(lua_State* L) {
    return DynamicsJointsCreateJoint(L, &DYNController::CreateSliderJoint, kDynamicsJointsOtherAny);
}

int dynamics_createHingeJoint(lua_State* L) {
    return DynamicsJointsCreateJoint(L, &DYNController::CreateHingeJoint, kDynamicsJointsOtherAny);
}

int dynamics_createHinge2Joint(lua_State* L) {
    return DynamicsJointsCreateJoint(L, &DYNController::CreateHinge2Joint, kDynamicsJointsOtherController);
}

int dynamics_createUniversalJoint(lua_State* L) {
    return DynamicsJointsCreateJoint(L, &DYNController::CreateUniversalJoint, kDynamicsJointsOtherAny);
}

int dynamics_destroyJoint(lua_State* L) {
    if (DYNController* c = AIScriptAPI_Dynamics::ReadController(L, 1)) c->RemoveJoint(DynamicsJointsReadKey(L, 2));
    return 0;
}

int dynamics_setBallJointAnchor(lua_State* L) {
    return DynamicsJointsSetVector(L, &DYNController::SetBallJointAnchor, true);
}

int dynamics_setSliderJointAxis(lua_State* L) {
    return DynamicsJointsSetVector(L, &DYNController::SetSliderJointAxis, false);
}

int dynamics_setHingeJointAnchor(lua_State* L) {
    return DynamicsJointsSetVector(L, &DYNController::SetHingeJointAnchor, true);
}

int dynamics_setHingeJointAxis(lua_State* L) {
    return DynamicsJointsSetVector(L, &DYNController::SetHingeJointAxis, false);
}

int dynamics_setHinge2JointAnchor(lua_State* L) {
    return DynamicsJointsSetVector(L, &DYNController::SetHinge2JointAnchor, true);
}

int dynamics_setHinge2JointAxis1(lua_State* L) {
    return DynamicsJointsSetVector(L, &DYNController::SetHinge2JointAxis1, false);
}

int dynamics_setHinge2JointAxis2(lua_State* L) {
    return DynamicsJointsSetVector(L, &DYNController::SetHinge2JointAxis2, false);
}

int dynamics_setUniversalJointAnchor(lua_State* L) {
    return DynamicsJointsSetVector(L, &DYNController::SetUniversalJointAnchor, true);
}

int dynamics_setUniversalJointAxis1(lua_State* L) {
    return DynamicsJointsSetVector(L, &DYNController::SetUniversalJointAxis1, false);
}

int dynamics_setUniversalJointAxis2(lua_State* L) {
    return DynamicsJointsSetVector(L, &DYNController::SetUniversalJointAxis2, false);
}

int dynamics_setHingeJointAxisAngleLimitMin(lua_State* L) {
    return DynamicsJointsSetValue(L, &DYNController::SetHingeJointAxisAngleLimitMin, true);
}

int dynamics_setHingeJointAxisAngleLimitMax(lua_State* L) {
    return DynamicsJointsSetValue(L, &DYNController::SetHingeJointAxisAngleLimitMax, true);
}

int dynamics_setHingeJointAxisAngleLimitERP(lua_State* L) {
    return DynamicsJointsSetValue(L, &DYNController::SetHingeJointAxisAngleLimitERP, false);
}

int dynamics_setHingeJointAxisAngleLimitCFM(lua_State* L) {
    return DynamicsJointsSetValue(L, &DYNController::SetHingeJointAxisAngleLimitCFM, false);
}

int dynamics_setHinge2JointAxis1AngleLimitMin(lua_State* L) {
    return DynamicsJointsSetValue(L, &DYNController::SetHinge2JointAxis1AngleLimitMin, true);
}

int dynamics_setHinge2JointAxis1AngleLimitMax(lua_State* L) {
    return DynamicsJointsSetValue(L, &DYNController::SetHinge2JointAxis1AngleLimitMax, true);
}

int dynamics_setHinge2JointAxis1AngleLimitERP(lua_State* L) {
    return DynamicsJointsSetValue(L, &DYNController::SetHinge2JointAxis1AngleLimitERP, false);
}

int dynamics_setHinge2JointAxis1AngleLimitCFM(lua_State* L) {
    return DynamicsJointsSetValue(L, &DYNController::SetHinge2JointAxis1AngleLimitCFM, false);
}

int dynamics_setHinge2JointAxis2MotorSpeedLimit(lua_State* L) {
    return DynamicsJointsSetValue(L, &DYNController::SetHinge2JointAxis2MotorTargetSpeed, true);
}

int dynamics_setHinge2JointAxis2MotorAcceleration(lua_State* L) {
    return DynamicsJointsSetValue(L, &DYNController::SetHinge2JointAxis2MotorPower, true);
}

int dynamics_setHinge2JointAxis1SuspensionERP(lua_State* L) {
    return DynamicsJointsSetValue(L, &DYNController::SetHinge2JointAxis1SuspensionERP, false);
}

int dynamics_setHinge2JointAxis1SuspensionCFM(lua_State* L) {
    return DynamicsJointsSetValue(L, &DYNController::SetHinge2JointAxis1SuspensionCFM, false);
}

int dynamics_setUniversalJointAxis1AngleLimitMin(lua_State* L) {
    return DynamicsJointsSetValue(L, &DYNController::SetUniversalJointAxis1AngleLimitMin, true);
}

int dynamics_setUniversalJointAxis1AngleLimitMax(lua_State* L) {
    return DynamicsJointsSetValue(L, &DYNController::SetUniversalJointAxis1AngleLimitMax, true);
}

int dynamics_setUniversalJointAxis1AngleLimitERP(lua_State* L) {
    return DynamicsJointsSetValue(L, &DYNController::SetUniversalJointAxis1AngleLimitERP, false);
}

int dynamics_setUniversalJointAxis1AngleLimitCFM(lua_State* L) {
    return DynamicsJointsSetValue(L, &DYNController::SetUniversalJointAxis1AngleLimitCFM, false);
}

int dynamics_setUniversalJointAxis2AngleLimitMin(lua_State* L) {
    return DynamicsJointsSetValue(L, &DYNController::SetUniversalJointAxis2AngleLimitMin, true);
}

int dynamics_setUniversalJointAxis2AngleLimitMax(lua_State* L) {
    return DynamicsJointsSetValue(L, &DYNController::SetUniversalJointAxis2AngleLimitMax, true);
}

int dynamics_setUniversalJointAxis2AngleLimitERP(lua_State* L) {
    return DynamicsJointsSetValue(L, &DYNController::SetUniversalJointAxis2AngleLimitERP, false);
}

int dynamics_setUniversalJointAxis2AngleLimitCFM(lua_State* L) {
    return DynamicsJointsSetValue(L, &DYNController::SetUniversalJointAxis2AngleLimitCFM, false);
}

}  // namespace EngineCore
}  // namespace Tarvex
