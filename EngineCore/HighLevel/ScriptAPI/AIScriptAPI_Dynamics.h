// AIScriptAPI_Dynamics: the script package "dynamics": an object's rigid body
// (shape, material, damping, switches, idle rules), the forces, impulses and
// velocities applied to it, and its joints to other objects or to the world.
//
// Its functions and constants are rows of the static tables in its source file,
// each table ending with a row of zeros; the counts are the rows before it. The
// rows are defined by subject in AIScriptAPI_DynamicsBodies.cpp,
// AIScriptAPI_DynamicsForces.cpp and AIScriptAPI_DynamicsJoints.cpp. The rows
// only write the object's DYNController fields and set its pending marks (or
// call its joint operations); the scene's dynamics update hands them to ODE,
// whose guards refuse what would end the process. Nothing is logged and no
// Lua error is raised. One static instance, oAIScriptAPI_Dynamics, lives for
// the whole run of the program; its functions run on the main thread, inside
// a game's AI call.
#pragma once

#include "EngineCore/HighLevel/ScriptAPI/ScriptAPIPackage.h"
#include "EngineCore/LowLevel/Core/Vector3.h"

struct lua_State;

namespace Tarvex {
namespace EngineCore {

class DYNController;
class Object;

class AIScriptAPI_Dynamics : public ScriptAPIPackage {
public:
    const char* GetName() const override { return "dynamics"; }
    uint32_t GetFunctionsCount() const override;
    uint32_t GetConstantsCount() const override;
    const ScriptAPIFunction* GetFunctionAt(uint32_t index) const override { return &aTheFunctions[index]; }
    const ScriptAPIConstant* GetConstantAt(uint32_t index) const override { return &aTheConstants[index]; }

    // The engine controller of the object named by argument `index`, or null
    // (failed lookup, no controller); `object` (optional) receives the object.
    static DYNController* ReadController(lua_State* L, int index, Object** object = nullptr);
    // Three arguments from `first`, narrowed to floats.
    static Vector3 ReadVector(lua_State* L, int first);

    static const ScriptAPIFunction aTheFunctions[];
    static const ScriptAPIConstant aTheConstants[];
};

extern AIScriptAPI_Dynamics oAIScriptAPI_Dynamics;

// Bodies (AIScriptAPI_DynamicsBodies.cpp).
int AIScriptAPI_Dynamics_getBodyType(lua_State* L);
int AIScriptAPI_Dynamics_createSphereBody(lua_State* L);
int AIScriptAPI_Dynamics_createBoxBody(lua_State* L);
int AIScriptAPI_Dynamics_setOffset(lua_State* L);
int AIScriptAPI_Dynamics_getOffset(lua_State* L);
int AIScriptAPI_Dynamics_setMass(lua_State* L);
int AIScriptAPI_Dynamics_getMass(lua_State* L);
int AIScriptAPI_Dynamics_setFriction(lua_State* L);
int AIScriptAPI_Dynamics_getFriction(lua_State* L);
int AIScriptAPI_Dynamics_setSoftness(lua_State* L);
int AIScriptAPI_Dynamics_getSoftness(lua_State* L);
int AIScriptAPI_Dynamics_setBounce(lua_State* L);
int AIScriptAPI_Dynamics_getBounce(lua_State* L);
int AIScriptAPI_Dynamics_setBounceThreshold(lua_State* L);
int AIScriptAPI_Dynamics_getBounceThreshold(lua_State* L);
int AIScriptAPI_Dynamics_setLinearDamping(lua_State* L);
int AIScriptAPI_Dynamics_setLinearDampingEx(lua_State* L);
int AIScriptAPI_Dynamics_getLinearDamping(lua_State* L);
int AIScriptAPI_Dynamics_setAngularDamping(lua_State* L);
int AIScriptAPI_Dynamics_setAngularDampingEx(lua_State* L);
int AIScriptAPI_Dynamics_getAngularDamping(lua_State* L);
int AIScriptAPI_Dynamics_setLinearSpeedLimit(lua_State* L);
int AIScriptAPI_Dynamics_setGuardBox(lua_State* L);
int AIScriptAPI_Dynamics_enableDynamics(lua_State* L);
int AIScriptAPI_Dynamics_enableCollisions(lua_State* L);
int AIScriptAPI_Dynamics_enableRotations(lua_State* L);
int AIScriptAPI_Dynamics_enableGuardBox(lua_State* L);
int AIScriptAPI_Dynamics_enableGravity(lua_State* L);
int AIScriptAPI_Dynamics_enableAutoIdle(lua_State* L);
int AIScriptAPI_Dynamics_setAutoIdleLinearThreshold(lua_State* L);
int AIScriptAPI_Dynamics_setAutoIdleAngularThreshold(lua_State* L);
int AIScriptAPI_Dynamics_setAutoIdleTime(lua_State* L);
int AIScriptAPI_Dynamics_setIdle(lua_State* L);
int AIScriptAPI_Dynamics_isIdle(lua_State* L);
int AIScriptAPI_Dynamics_getLastCollisionTime(lua_State* L);
int AIScriptAPI_Dynamics_setCenterOfGravityOffset(lua_State* L);
int AIScriptAPI_Dynamics_getCenterOfGravityOffset(lua_State* L);

// Forces, impulses and velocities (AIScriptAPI_DynamicsForces.cpp).
int AIScriptAPI_Dynamics_addConstantForce(lua_State* L);
int AIScriptAPI_Dynamics_addConstantTorque(lua_State* L);
int AIScriptAPI_Dynamics_addPonctualForce(lua_State* L);
int AIScriptAPI_Dynamics_addPonctualTorque(lua_State* L);
int AIScriptAPI_Dynamics_getAngularVelocity(lua_State* L);
int AIScriptAPI_Dynamics_setAngularVelocity(lua_State* L);
int AIScriptAPI_Dynamics_getLinearVelocity(lua_State* L);
int AIScriptAPI_Dynamics_setLinearVelocity(lua_State* L);
int AIScriptAPI_Dynamics_getLinearSpeed(lua_State* L);

// Joints (AIScriptAPI_DynamicsJoints.cpp).
int AIScriptAPI_Dynamics_createBallJoint(lua_State* L);
int AIScriptAPI_Dynamics_createSliderJoint(lua_State* L);
int AIScriptAPI_Dynamics_createHingeJoint(lua_State* L);
int AIScriptAPI_Dynamics_createHinge2Joint(lua_State* L);
int AIScriptAPI_Dynamics_createUniversalJoint(lua_State* L);
int AIScriptAPI_Dynamics_destroyJoint(lua_State* L);
int AIScriptAPI_Dynamics_setBallJointAnchor(lua_State* L);
int AIScriptAPI_Dynamics_setSliderJointAxis(lua_State* L);
int AIScriptAPI_Dynamics_setHingeJointAnchor(lua_State* L);
int AIScriptAPI_Dynamics_setHingeJointAxis(lua_State* L);
int AIScriptAPI_Dynamics_setHingeJointAxisAngleLimitMin(lua_State* L);
int AIScriptAPI_Dynamics_setHingeJointAxisAngleLimitMax(lua_State* L);
int AIScriptAPI_Dynamics_setHingeJointAxisAngleLimitERP(lua_State* L);
int AIScriptAPI_Dynamics_setHingeJointAxisAngleLimitCFM(lua_State* L);
int AIScriptAPI_Dynamics_setHinge2JointAnchor(lua_State* L);
int AIScriptAPI_Dynamics_setHinge2JointAxis1(lua_State* L);
int AIScriptAPI_Dynamics_setHinge2JointAxis2(lua_State* L);
int AIScriptAPI_Dynamics_setHinge2JointAxis1AngleLimitMin(lua_State* L);
int AIScriptAPI_Dynamics_setHinge2JointAxis1AngleLimitMax(lua_State* L);
int AIScriptAPI_Dynamics_setHinge2JointAxis1AngleLimitERP(lua_State* L);
int AIScriptAPI_Dynamics_setHinge2JointAxis1AngleLimitCFM(lua_State* L);
int AIScriptAPI_Dynamics_setHinge2JointAxis2MotorSpeedLimit(lua_State* L);
int AIScriptAPI_Dynamics_setHinge2JointAxis2MotorAcceleration(lua_State* L);
int AIScriptAPI_Dynamics_setHinge2JointAxis1SuspensionERP(lua_State* L);
int AIScriptAPI_Dynamics_setHinge2JointAxis1SuspensionCFM(lua_State* L);
int AIScriptAPI_Dynamics_setUniversalJointAnchor(lua_State* L);
int AIScriptAPI_Dynamics_setUniversalJointAxis1(lua_State* L);
int AIScriptAPI_Dynamics_setUniversalJointAxis2(lua_State* L);
int AIScriptAPI_Dynamics_setUniversalJointAxis1AngleLimitMin(lua_State* L);
int AIScriptAPI_Dynamics_setUniversalJointAxis1AngleLimitMax(lua_State* L);
int AIScriptAPI_Dynamics_setUniversalJointAxis1AngleLimitERP(lua_State* L);
int AIScriptAPI_Dynamics_setUniversalJointAxis1AngleLimitCFM(lua_State* L);
int AIScriptAPI_Dynamics_setUniversalJointAxis2AngleLimitMin(lua_State* L);
int AIScriptAPI_Dynamics_setUniversalJointAxis2AngleLimitMax(lua_State* L);
int AIScriptAPI_Dynamics_setUniversalJointAxis2AngleLimitERP(lua_State* L);
int AIScriptAPI_Dynamics_setUniversalJointAxis2AngleLimitCFM(lua_State* L);

}  // namespace EngineCore
}  // namespace Tarvex
