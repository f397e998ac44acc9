// The "dynamics" package's tables and the controller look-up its rows share;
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
    {"getBodyType", &dynamics_getBodyType, "kType", "hObject", "", 0},
    {"createSphereBody", &dynamics_createSphereBody, "bOK", "hObject, nRadius", "", 0},
    {"createBoxBody", &dynamics_createBoxBody, "bOK", "hObject, nSx, nSy, nSz", "", 0},
    {"setOffset", &dynamics_setOffset, "", "hObject, x, y, z", "", 0},
    {"getOffset", &dynamics_getOffset, "x, y, z", "hObject", "", 0},
    {"setMass", &dynamics_setMass, "", "hObject, nMass", "", 0},
    {"getMass", &dynamics_getMass, "nMass", "hObject", "", 0},
    {"setFriction", &dynamics_setFriction, "", "hObject, nCoef", "", 0},
    {"getFriction", &dynamics_getFriction, "nFriction", "hObject", "", 0},
    {"setSoftness", &dynamics_setSoftness, "", "hObject, nCoef", "", 1},
    {"getSoftness", &dynamics_getSoftness, "nSoftness", "hObject", "", 1},
    {"setBounce", &dynamics_setBounce, "", "hObject, nCoef", "", 0},
    {"getBounce", &dynamics_getBounce, "nBounce", "hObject", "", 0},
    {"setBounceThreshold", &dynamics_setBounceThreshold, "", "hObject, nThreshold", "", 0},
    {"getBounceThreshold", &dynamics_getBounceThreshold, "nThreshold", "hObject", "", 0},
    {"setLinearDamping", &dynamics_setLinearDamping, "", "hObject, nCoef", "", 0},
    {"setLinearDampingEx", &dynamics_setLinearDampingEx, "", "hObject, x, y, z", "", 0},
    {"getLinearDamping", &dynamics_getLinearDamping, "x, y, z", "hObject", "", 0},
    {"setAngularDamping", &dynamics_setAngularDamping, "", "hObject, nCoef", "", 0},
    {"setAngularDampingEx", &dynamics_setAngularDampingEx, "", "hObject, x, y, z", "", 0},
    {"getAngularDamping", &dynamics_getAngularDamping, "x, y, z", "hObject", "", 0},
    {"addForce", &dynamics_addForce, "", "hObject, x, y, z, kSpace", "", 0},
    {"addTorque", &dynamics_addTorque, "", "hObject, x, y, z, kSpace", "", 0},
    {"addLinearImpulse", &dynamics_addLinearImpulse, "", "hObject, x, y, z, kSpace", "", 0},
    {"addAngularImpulse", &dynamics_addAngularImpulse, "", "hObject, x, y, z, kSpace", "", 0},
    {"getAngularVelocity", &dynamics_getAngularVelocity, "vx, vy, vz", "hObject, kSpace", "", 0},
    {"setAngularVelocity", &dynamics_setAngularVelocity, "", "hObject, x, y, z, kSpace", "", 0},
    {"getLinearVelocity", &dynamics_getLinearVelocity, "vx, vy, vz", "hObject, kSpace", "", 0},
    {"setLinearVelocity", &dynamics_setLinearVelocity, "", "hObject, x, y, z, kSpace", "", 0},
    {"getLinearSpeed", &dynamics_getLinearSpeed, "nSpeed", "hObject", "", 0},
    {"setLinearSpeedLimit", &dynamics_setLinearSpeedLimit, "", "hObject, nLimit", "", 0},
    {"setGuardBox", &dynamics_setGuardBox, "", "hObject, xmin, ymin, zmin, xmax, ymax, zmax", "", 0},
    {"enableDynamics", &dynamics_enableDynamics, "", "hObject, bEnable", "", 0},
    {"enableCollisions", &dynamics_enableCollisions, "", "hObject, bEnable", "", 0},
    {"enableRotations", &dynamics_enableRotations, "", "hObject, bEnable", "", 0},
    {"enableGuardBox", &dynamics_enableGuardBox, "", "hObject, bEnable", "", 0},
    {"enableGravity", &dynamics_enableGravity, "", "hObject, bEnable", "", 0},
    {"enableAutoIdle", &dynamics_enableAutoIdle, "", "hObject, bEnable", "", 0},
    {"setAutoIdleLinearThreshold", &dynamics_setAutoIdleLinearThreshold, "", "hObject, nThreshold", "", 0},
    {"setAutoIdleAngularThreshold", &dynamics_setAutoIdleAngularThreshold, "", "hObject, nThreshold", "", 0},
    {"setAutoIdleTime", &dynamics_setAutoIdleTime, "", "hObject, nTime", "", 0},
    {"setIdle", &dynamics_setIdle, "", "hObject, bIdle", "", 0},
    {"isIdle", &dynamics_isIdle, "bIdle", "hObject", "", 0},
    {"getLastCollisionTime", &dynamics_getLastCollisionTime, "nTime", "hObject", "", 0},
    {"createBallJoint", &dynamics_createBallJoint, "bOK", "hObject, hOtherObject, sJointName", "", 0},
    {"createSliderJoint", &dynamics_createSliderJoint, "bOK", "hObject, hOtherObject, sJointName", "", 0},
    {"createHingeJoint", &dynamics_createHingeJoint, "bOK", "hObject, hOtherObject, sJointName", "", 0},
    {"createHinge2Joint", &dynamics_createHinge2Joint, "bOK", "hObject, hOtherObject, sJointName", "", 0},
    {"createUniversalJoint", &dynamics_createUniversalJoint, "bOK", "hObject, hOtherObject, sJointName", "", 0},
    {"destroyJoint", &dynamics_destroyJoint, "", "hObject, sJointName", "", 0},
    {"setBallJointAnchor", &dynamics_setBallJointAnchor, "", "hObject, sJointName, x, y, z, kSpace", "", 0},
    {"setSliderJointAxis", &dynamics_setSliderJointAxis, "", "hObject, sJointName, x, y, z, kSpace", "", 0},
    {"setHingeJointAnchor", &dynamics_setHingeJointAnchor, "", "hObject, sJointName, x, y, z, kSpace", "", 0},
    {"setHingeJointAxis", &dynamics_setHingeJointAxis, "", "hObject, sJointName, x, y, z, kSpace", "", 0},
    {"setHingeJointAxisAngleLimitMin", &dynamics_setHingeJointAxisAngleLimitMin, "", "hObject, sJointName, nAngle", "", 0},
    {"setHingeJointAxisAngleLimitMax", &dynamics_setHingeJointAxisAngleLimitMax, "", "hObject, sJointName, nAngle", "", 0},
    {"setHingeJointAxisAngleLimitERP", &dynamics_setHingeJointAxisAngleLimitERP, "", "hObject, sJointName, nAngle", "", 0},
    {"setHingeJointAxisAngleLimitCFM", &dynamics_setHingeJointAxisAngleLimitCFM, "", "hObject, sJointName, nAngle", "", 0},
    {"setHinge2JointAnchor", &dynamics_setHinge2JointAnchor, "", "hObject, sJointName, x, y, z, kSpace", "", 0},
    {"setHinge2JointAxis1", &dynamics_setHinge2JointAxis1, "", "hObject, sJointName, x, y, z, kSpace", "", 0},
    {"setHinge2JointAxis2", &dynamics_setHinge2JointAxis2, "", "hObject, sJointName, x, y, z, kSpace", "", 0},
    {"setHinge2JointAxis1AngleMin", &dynamics_setHinge2JointAxis1AngleLimitMin, "", "hObject, sJointName, nAngle", "", 1},
    {"setHinge2JointAxis1AngleMax", &dynamics_setHinge2JointAxis1AngleLimitMax, "", "hObject, sJointName, nAngle", "", 1},
    {"setHinge2JointAxis1AngleLimitMin", &dynamics_setHinge2JointAxis1AngleLimitMin, "", "hObject, sJointName, nAngle", "", 0},
    {"setHinge2JointAxis1AngleLimitMax", &dynamics_setHinge2JointAxis1AngleLimitMax, "", "hObject, sJointName, nAngle", "", 0},
    {"setHinge2JointAxis1AngleLimitERP", &dynamics_setHinge2JointAxis1AngleLimitERP, "", "hObject, sJointName, nAngle", "", 0},
    {"setHinge2JointAxis1AngleLimitCFM", &dynamics_setHinge2JointAxis1AngleLimitCFM, "", "hObject, sJointName, nAngle", "", 0},
    {"setHinge2JointAxis2MotorSpeedLimit", &dynamics_setHinge2JointAxis2MotorSpeedLimit, "", "hObject, sJointName, nSpeed", "", 0},
    {"setHinge2JointAxis2MotorAcceleration", &dynamics_setHinge2JointAxis2MotorAcceleration, "", "hObject, sJointName, nPower", "", 0},
    {"setHinge2JointAxis1SuspensionERP", &dynamics_setHinge2JointAxis1SuspensionERP, "", "hObject, sJointName, nValue", "", 0},
    {"setHinge2JointAxis1SuspensionCFM", &dynamics_setHinge2JointAxis1SuspensionCFM, "", "hObject, sJointName, nValue", "", 0},
    {"setUniversalJointAnchor", &dynamics_setUniversalJointAnchor, "", "hObject, sJointName, x, y, z, kSpace", "", 0},
    {"setUniversalJointAxis1", &dynamics_setUniversalJointAxis1, "", "hObject, sJointName, x, y, z, kSpace", "", 0},
    {"setUniversalJointAxis2", &dynamics_setUniversalJointAxis2, "", "hObject, sJointName, x, y, z, kSpace", "", 0},
    {"setUniversalJointAxis1AngleLimitMin", &dynamics_setUniversalJointAxis1AngleLimitMin, "", "hObject, sJointName, nAngle", "", 0},
    {"setUniversalJointAxis1AngleLimitMax", &dynamics_setUniversalJointAxis1AngleLimitMax, "", "hObject, sJointName, nAngle", "", 0},
    {"setUniversalJointAxis1AngleLimitERP", &dynamics_setUniversalJointAxis1AngleLimitERP, "", "hObject, sJointName, nAngle", "", 0},
    {"setUniversalJointAxis1AngleLimitCFM", &dynamics_setUniversalJointAxis1AngleLimitCFM, "", "hObject, sJointName, nAngle", "", 0},
    {"setUniversalJointAxis2AngleLimitMin", &dynamics_setUniversalJointAxis2AngleLimitMin, "", "hObject, sJointName, nAngle", "", 0},
    {"setUniversalJointAxis2AngleLimitMax", &dynamics_setUniversalJointAxis2AngleLimitMax, "", "hObject, sJointName, nAngle", "", 0},
    {"setUniversalJointAxis2AngleLimitERP", &dynamics_setUniversalJointAxis2AngleLimitERP, "", "hObject, sJointName, nAngle", "", 0},
    {"setUniversalJointAxis2AngleLimitCFM", &dynamics_setUniversalJointAxis2AngleLimitCFM, "", "hObject, sJointName, nAngle", "", 0},
    {"setCenterOfGravityOffset", &dynamics_setCenterOfGravityOffset, "", "hObject, x, y, z", "", 1},
    {"getCenterOfGravityOffset", &dynamics_getCenterOfGravityOffset, "x, y, z", "hObject", "", 1},
    {"addPonctualForce", &dynamics_addLinearImpulse, "", "", "", 1},
    {"addConstantForce", &dynamics_addForce, "", "", "", 1},
    {"addPonctualTorque", &dynamics_addAngularImpulse, "", "", "", 1},
    {"addConstantTorque", &dynamics_addTorque, "", "", "", 1},
    {nullptr, nullptr, nullptr, nullptr, nullptr, 0},
};

// The kType numbers a script can compare with the result of getBodyType, whose row names it kType.
// Scripts may hold or write these values as plain numbers, so changing 1 or 2 here would change
// what they mean to existing scripts. The kSpace arguments of the function rows have no named
// values in this table.
const ScriptAPIConstant AIScriptAPI_Dynamics::aTheConstants[] = {
    {"kTypeSphere", ScriptAPIConstant::kKindNumber, {1.0f}, 0},
    {"kTypeBox", ScriptAPIConstant::kKindNumber, {2.0f}, 0},
    {nullptr, 0, {0.0f}, 0},
};

// The count has to be defined in this source file, below the table: the header declares the array
// without a bound, so sizeof would not compile there or above the definition.
uint32_t AIScriptAPI_Dynamics::GetFunctionsCount() const {
    // The subtraction drops the closing row: 88 functions and that row make 89 - 1 = 88, so the
    // valid indexes for GetFunctionAt run from 0 to 87 and index 88 is the row of nulls. Hidden
    // rows are counted like the others. If the closing row were removed, the last real function,
    // addConstantTorque, would fall out of the count.
    return uint32_t(sizeof(aTheFunctions) / sizeof(aTheFunctions[0])) - 1;
}

// Follows the same rule as the function count, and a loop over GetConstantAt should stop at this
// number, since that method returns the address of the row without comparing the index with the
// count.
uint32_t AIScriptAPI_Dynamics::GetConstantsCount() const {
    // Two named values and the closing row make 3 - 1 = 2. Constants added above the closing row
    // are counted without a change here; one added below it would make the closing row count as a
    // constant and leave the new one out.
    return uint32_t(sizeof(aTheConstants) / sizeof(aTheConstants[0])) - 1;
}

// The form for callers that have not found the call's stack slots themselves. It makes them for
// this single look-up and passes the work to the inline overload in the header, so both forms
// share one rule for what counts as a controller. A row that reads several arguments can make one
// Span and use the inline overload instead, which avoids finding the slots again. The default null
// for the last parameter stands only in the header, as C++ does not allow it to be repeated here.
DYNController* AIScriptAPI_Dynamics::ReadController(lua_State* L, int index, Object** object) {
    // The inline overload takes its object by reference and writes it on each call, while this
    // form's pointer may be null. The local gives that reference something to bind to whether or
    // not the caller wants the object.
    Object* o = nullptr;
    // Passing a Span first selects the inline overload, so this is not a call of the function to
    // itself. The temporary Span lives until the end of this full expression, which covers the
    // whole look-up; nothing here keeps it afterwards.
    DYNController* controller = ReadController(ScriptStackSlots::Span(L), L, index, o);
    // The object is handed out whether or not a controller was found, so a caller can tell the two
    // null results apart: a null object means the look-up failed, and an object with a null
    // controller means it has no dynamics body to work on. On failure the caller's variable is set
    // to null and does not keep its old value.
    if (object) *object = o;
    // Callers have to test this for null before they touch a field. The pointer comes from the
    // object and is not created here, so the caller does not own it and must not delete it.
    return controller;
}

// The definition behind the extern declaration in the header; there must be exactly one in the
// program. The class adds no data members of its own, as its tables are static, so the object
// serves to reach them through the virtual methods of ScriptAPIPackage.
AIScriptAPI_Dynamics oAIScriptAPI_Dynamics;

}  // namespace EngineCore
}  // namespace Tarvex
