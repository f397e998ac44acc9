// The "dynamics" package's tables and the argument readers its rows share;
// the rows themselves are defined by subject (see the header).
#include "EngineCore/HighLevel/ScriptAPI/AIScriptAPI_Dynamics.h"

#include "EngineCore/HighLevel/Dynamics/DYNController.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/ScriptAPI/ScriptAPIHelpers.h"

namespace Tarvex {
namespace EngineCore {

// Rows 9, 10, 61, 62, 82 and 83 and the four last ones are hidden aliases; the
// last four share the C functions of addForce, addTorque, addLinearImpulse and
// addAngularImpulse, and rows 61 and 62 those of rows 63 and 64.
const ScriptAPIFunction AIScriptAPI_Dynamics::aTheFunctions[] = {
    {"getBodyType", &AIScriptAPI_Dynamics_getBodyType, "kType", "hObject", "", 0},
    {"createSphereBody", &AIScriptAPI_Dynamics_createSphereBody, "bOK", "hObject, nRadius", "", 0},
    {"createBoxBody", &AIScriptAPI_Dynamics_createBoxBody, "bOK", "hObject, nSx, nSy, nSz", "", 0},
    {"setOffset", &AIScriptAPI_Dynamics_setOffset, "", "hObject, x, y, z", "", 0},
    {"getOffset", &AIScriptAPI_Dynamics_getOffset, "x, y, z", "hObject", "", 0},
    {"setMass", &AIScriptAPI_Dynamics_setMass, "", "hObject, nMass", "", 0},
    {"getMass", &AIScriptAPI_Dynamics_getMass, "nMass", "hObject", "", 0},
    {"setFriction", &AIScriptAPI_Dynamics_setFriction, "", "hObject, nCoef", "", 0},
    {"getFriction", &AIScriptAPI_Dynamics_getFriction, "nFriction", "hObject", "", 0},
    {"setSoftness", &AIScriptAPI_Dynamics_setSoftness, "", "hObject, nCoef", "", 1},
    {"getSoftness", &AIScriptAPI_Dynamics_getSoftness, "nSoftness", "hObject", "", 1},
    {"setBounce", &AIScriptAPI_Dynamics_setBounce, "", "hObject, nCoef", "", 0},
    {"getBounce", &AIScriptAPI_Dynamics_getBounce, "nBounce", "hObject", "", 0},
    {"setBounceThreshold", &AIScriptAPI_Dynamics_setBounceThreshold, "", "hObject, nThreshold", "", 0},
    {"getBounceThreshold", &AIScriptAPI_Dynamics_getBounceThreshold, "nThreshold", "hObject", "", 0},
    {"setLinearDamping", &AIScriptAPI_Dynamics_setLinearDamping, "", "hObject, nCoef", "", 0},
    {"setLinearDampingEx", &AIScriptAPI_Dynamics_setLinearDampingEx, "", "hObject, x, y, z", "", 0},
    {"getLinearDamping", &AIScriptAPI_Dynamics_getLinearDamping, "x, y, z", "hObject", "", 0},
    {"setAngularDamping", &AIScriptAPI_Dynamics_setAngularDamping, "", "hObject, nCoef", "", 0},
    {"setAngularDampingEx", &AIScriptAPI_Dynamics_setAngularDampingEx, "", "hObject, x, y, z", "", 0},
    {"getAngularDamping", &AIScriptAPI_Dynamics_getAngularDamping, "x, y, z", "hObject", "", 0},
    {"addForce", &AIScriptAPI_Dynamics_addConstantForce, "", "hObject, x, y, z, kSpace", "", 0},
    {"addTorque", &AIScriptAPI_Dynamics_addConstantTorque, "", "hObject, x, y, z, kSpace", "", 0},
    {"addLinearImpulse", &AIScriptAPI_Dynamics_addPonctualForce, "", "hObject, x, y, z, kSpace", "", 0},
    {"addAngularImpulse", &AIScriptAPI_Dynamics_addPonctualTorque, "", "hObject, x, y, z, kSpace", "", 0},
    {"getAngularVelocity", &AIScriptAPI_Dynamics_getAngularVelocity, "vx, vy, vz", "hObject, kSpace", "", 0},
    {"setAngularVelocity", &AIScriptAPI_Dynamics_setAngularVelocity, "", "hObject, x, y, z, kSpace", "", 0},
    {"getLinearVelocity", &AIScriptAPI_Dynamics_getLinearVelocity, "vx, vy, vz", "hObject, kSpace", "", 0},
    {"setLinearVelocity", &AIScriptAPI_Dynamics_setLinearVelocity, "", "hObject, x, y, z, kSpace", "", 0},
    {"getLinearSpeed", &AIScriptAPI_Dynamics_getLinearSpeed, "nSpeed", "hObject", "", 0},
    {"setLinearSpeedLimit", &AIScriptAPI_Dynamics_setLinearSpeedLimit, "", "hObject, nLimit", "", 0},
    {"setGuardBox", &AIScriptAPI_Dynamics_setGuardBox, "", "hObject, xmin, ymin, zmin, xmax, ymax, zmax", "", 0},
    {"enableDynamics", &AIScriptAPI_Dynamics_enableDynamics, "", "hObject, bEnable", "", 0},
    {"enableCollisions", &AIScriptAPI_Dynamics_enableCollisions, "", "hObject, bEnable", "", 0},
    {"enableRotations", &AIScriptAPI_Dynamics_enableRotations, "", "hObject, bEnable", "", 0},
    {"enableGuardBox", &AIScriptAPI_Dynamics_enableGuardBox, "", "hObject, bEnable", "", 0},
    {"enableGravity", &AIScriptAPI_Dynamics_enableGravity, "", "hObject, bEnable", "", 0},
    {"enableAutoIdle", &AIScriptAPI_Dynamics_enableAutoIdle, "", "hObject, bEnable", "", 0},
    {"setAutoIdleLinearThreshold", &AIScriptAPI_Dynamics_setAutoIdleLinearThreshold, "", "hObject, nThreshold", "", 0},
    {"setAutoIdleAngularThreshold", &AIScriptAPI_Dynamics_setAutoIdleAngularThreshold, "", "hObject, nThreshold", "", 0},
    {"setAutoIdleTime", &AIScriptAPI_Dynamics_setAutoIdleTime, "", "hObject, nTime", "", 0},
    {"setIdle", &AIScriptAPI_Dynamics_setIdle, "", "hObject, bIdle", "", 0},
    {"isIdle", &AIScriptAPI_Dynamics_isIdle, "bIdle", "hObject", "", 0},
    {"getLastCollisionTime", &AIScriptAPI_Dynamics_getLastCollisionTime, "nTime", "hObject", "", 0},
    {"createBallJoint", &AIScriptAPI_Dynamics_createBallJoint, "bOK", "hObject, hOtherObject, sJointName", "", 0},
    {"createSliderJoint", &AIScriptAPI_Dynamics_createSliderJoint, "bOK", "hObject, hOtherObject, sJointName", "", 0},
    {"createHingeJoint", &AIScriptAPI_Dynamics_createHingeJoint, "bOK", "hObject, hOtherObject, sJointName", "", 0},
    {"createHinge2Joint", &AIScriptAPI_Dynamics_createHinge2Joint, "bOK", "hObject, hOtherObject, sJointName", "", 0},
    {"createUniversalJoint", &AIScriptAPI_Dynamics_createUniversalJoint, "bOK", "hObject, hOtherObject, sJointName", "", 0},
    {"destroyJoint", &AIScriptAPI_Dynamics_destroyJoint, "", "hObject, sJointName", "", 0},
    {"setBallJointAnchor", &AIScriptAPI_Dynamics_setBallJointAnchor, "", "hObject, sJointName, x, y, z, kSpace", "", 0},
    {"setSliderJointAxis", &AIScriptAPI_Dynamics_setSliderJointAxis, "", "hObject, sJointName, x, y, z, kSpace", "", 0},
    {"setHingeJointAnchor", &AIScriptAPI_Dynamics_setHingeJointAnchor, "", "hObject, sJointName, x, y, z, kSpace", "", 0},
    {"setHingeJointAxis", &AIScriptAPI_Dynamics_setHingeJointAxis, "", "hObject, sJointName, x, y, z, kSpace", "", 0},
    {"setHingeJointAxisAngleLimitMin", &AIScriptAPI_Dynamics_setHingeJointAxisAngleLimitMin, "", "hObject, sJointName, nAngle", "", 0},
    {"setHingeJointAxisAngleLimitMax", &AIScriptAPI_Dynamics_setHingeJointAxisAngleLimitMax, "", "hObject, sJointName, nAngle", "", 0},
    {"setHingeJointAxisAngleLimitERP", &AIScriptAPI_Dynamics_setHingeJointAxisAngleLimitERP, "", "hObject, sJointName, nAngle", "", 0},
    {"setHingeJointAxisAngleLimitCFM", &AIScriptAPI_Dynamics_setHingeJointAxisAngleLimitCFM, "", "hObject, sJointName, nAngle", "", 0},
    {"setHinge2JointAnchor", &AIScriptAPI_Dynamics_setHinge2JointAnchor, "", "hObject, sJointName, x, y, z, kSpace", "", 0},
    {"setHinge2JointAxis1", &AIScriptAPI_Dynamics_setHinge2JointAxis1, "", "hObject, sJointName, x, y, z, kSpace", "", 0},
    {"setHinge2JointAxis2", &AIScriptAPI_Dynamics_setHinge2JointAxis2, "", "hObject, sJointName, x, y, z, kSpace", "", 0},
    {"setHinge2JointAxis1AngleMin", &AIScriptAPI_Dynamics_setHinge2JointAxis1AngleLimitMin, "", "hObject, sJointName, nAngle", "", 1},
    {"setHinge2JointAxis1AngleMax", &AIScriptAPI_Dynamics_setHinge2JointAxis1AngleLimitMax, "", "hObject, sJointName, nAngle", "", 1},
    {"setHinge2JointAxis1AngleLimitMin", &AIScriptAPI_Dynamics_setHinge2JointAxis1AngleLimitMin, "", "hObject, sJointName, nAngle", "", 0},
    {"setHinge2JointAxis1AngleLimitMax", &AIScriptAPI_Dynamics_setHinge2JointAxis1AngleLimitMax, "", "hObject, sJointName, nAngle", "", 0},
    {"setHinge2JointAxis1AngleLimitERP", &AIScriptAPI_Dynamics_setHinge2JointAxis1AngleLimitERP, "", "hObject, sJointName, nAngle", "", 0},
    {"setHinge2JointAxis1AngleLimitCFM", &AIScriptAPI_Dynamics_setHinge2JointAxis1AngleLimitCFM, "", "hObject, sJointName, nAngle", "", 0},
    {"setHinge2JointAxis2MotorSpeedLimit", &AIScriptAPI_Dynamics_setHinge2JointAxis2MotorSpeedLimit, "", "hObject, sJointName, nSpeed", "", 0},
    {"setHinge2JointAxis2MotorAcceleration", &AIScriptAPI_Dynamics_setHinge2JointAxis2MotorAcceleration, "", "hObject, sJointName, nPower", "", 0},
    {"setHinge2JointAxis1SuspensionERP", &AIScriptAPI_Dynamics_setHinge2JointAxis1SuspensionERP, "", "hObject, sJointName, nValue", "", 0},
    {"setHinge2JointAxis1SuspensionCFM", &AIScriptAPI_Dynamics_setHinge2JointAxis1SuspensionCFM, "", "hObject, sJointName, nValue", "", 0},
    {"setUniversalJointAnchor", &AIScriptAPI_Dynamics_setUniversalJointAnchor, "", "hObject, sJointName, x, y, z, kSpace", "", 0},
    {"setUniversalJointAxis1", &AIScriptAPI_Dynamics_setUniversalJointAxis1, "", "hObject, sJointName, x, y, z, kSpace", "", 0},
    {"setUniversalJointAxis2", &AIScriptAPI_Dynamics_setUniversalJointAxis2, "", "hObject, sJointName, x, y, z, kSpace", "", 0},
    {"setUniversalJointAxis1AngleLimitMin", &AIScriptAPI_Dynamics_setUniversalJointAxis1AngleLimitMin, "", "hObject, sJointName, nAngle", "", 0},
    {"setUniversalJointAxis1AngleLimitMax", &AIScriptAPI_Dynamics_setUniversalJointAxis1AngleLimitMax, "", "hObject, sJointName, nAngle", "", 0},
    {"setUniversalJointAxis1AngleLimitERP", &AIScriptAPI_Dynamics_setUniversalJointAxis1AngleLimitERP, "", "hObject, sJointName, nAngle", "", 0},
    {"setUniversalJointAxis1AngleLimitCFM", &AIScriptAPI_Dynamics_setUniversalJointAxis1AngleLimitCFM, "", "hObject, sJointName, nAngle", "", 0},
    {"setUniversalJointAxis2AngleLimitMin", &AIScriptAPI_Dynamics_setUniversalJointAxis2AngleLimitMin, "", "hObject, sJointName, nAngle", "", 0},
    {"setUniversalJointAxis2AngleLimitMax", &AIScriptAPI_Dynamics_setUniversalJointAxis2AngleLimitMax, "", "hObject, sJointName, nAngle", "", 0},
    {"setUniversalJointAxis2AngleLimitERP", &AIScriptAPI_Dynamics_setUniversalJointAxis2AngleLimitERP, "", "hObject, sJointName, nAngle", "", 0},
    {"setUniversalJointAxis2AngleLimitCFM", &AIScriptAPI_Dynamics_setUniversalJointAxis2AngleLimitCFM, "", "hObject, sJointName, nAngle", "", 0},
    {"setCenterOfGravityOffset", &AIScriptAPI_Dynamics_setCenterOfGravityOffset, "", "hObject, x, y, z", "", 1},
    {"getCenterOfGravityOffset", &AIScriptAPI_Dynamics_getCenterOfGravityOffset, "x, y, z", "hObject", "", 1},
    {"addPonctualForce", &AIScriptAPI_Dynamics_addPonctualForce, "", "", "", 1},
    {"addConstantForce", &AIScriptAPI_Dynamics_addConstantForce, "", "", "", 1},
    {"addPonctualTorque", &AIScriptAPI_Dynamics_addPonctualTorque, "", "", "", 1},
    {"addConstantTorque", &AIScriptAPI_Dynamics_addConstantTorque, "", "", "", 1},
    {nullptr, nullptr, nullptr, nullptr, nullptr, 0},
};

const ScriptAPIConstant AIScriptAPI_Dynamics::aTheConstants[] = {
    {"kTypeSphere", ScriptAPIConstant::kKindNumber, {1.0f}, 0},
    {"kTypeBox", ScriptAPIConstant::kKindNumber, {2.0f}, 0},
    {nullptr, 0, {0.0f}, 0},
};

uint32_t AIScriptAPI_Dynamics::GetFunctionsCount() const {
    return uint32_t(sizeof(aTheFunctions) / sizeof(aTheFunctions[0])) - 1;
}

uint32_t AIScriptAPI_Dynamics::GetConstantsCount() const {
    return uint32_t(sizeof(aTheConstants) / sizeof(aTheConstants[0])) - 1;
}

DYNController* AIScriptAPI_Dynamics::ReadController(lua_State* L, int index, Object** object) {
    Object* o = ScriptAPIHelpers::ReadObject(L, index);
    if (object) *object = o;
    return o ? o->GetDYNController() : nullptr;
}

Vector3 AIScriptAPI_Dynamics::ReadVector(lua_State* L, int first) {
    return Vector3(ScriptAPIHelpers::ReadFloat(L, first), ScriptAPIHelpers::ReadFloat(L, first + 1),
                   ScriptAPIHelpers::ReadFloat(L, first + 2));
}

AIScriptAPI_Dynamics oAIScriptAPI_Dynamics;

}  // namespace EngineCore
}  // namespace Tarvex
