// AIScriptAPI_Dynamics: the script package "dynamics": an object's rigid body
// (shape, material, damping, switches, idle rules), the forces, impulses and
// velocities applied to it, and its joints to other objects or to the world.
//
// Its functions and constants are rows of the static tables in its source file,
// each table ending with a row of zeros; the counts are the rows before it. The
// rows are defined by subject in AIScriptAPI_Dynamics_Bodies.cpp,
// AIScriptAPI_Dynamics_Forces.cpp and AIScriptAPI_Dynamics_Joints.cpp. The rows
// only write the object's DYNController fields and set its pending marks (or
// call its joint operations); the scene's dynamics update hands them to ODE,
// whose guards refuse what would end the process. Nothing is logged and no
// Lua error is raised. One static instance, oAIScriptAPI_Dynamics, lives for
// the whole run of the program; its functions run on the main thread, inside
// a game's AI call.
#pragma once

#include "EngineCore/HighLevel/Dynamics/DYNController.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/ScriptAPI/ScriptAPIHelpers.h"
#include "EngineCore/HighLevel/ScriptAPI/ScriptAPIPackage.h"
#include "EngineCore/LowLevel/Core/ExactTypeCast.h"

struct lua_State;

namespace Tarvex {
namespace EngineCore {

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
    // The same through the call's slots found once (`slots` made of `L`);
    // `object` receives the object or null. Inline: the force rows call it on
    // every call, and Object::GetDYNController's cast is spelt out here for it.
    static DYNController* ReadController(const ScriptStackSlots::Span& slots, lua_State* L, int index,
                                         Object*& object) {
        object = ScriptAPIHelpers::ReadObject(slots, L, index);
        return object ? ExactTypeCast<DYNController>(object->GetDynamicsController()) : nullptr;
    }

    static const ScriptAPIFunction aTheFunctions[];
    static const ScriptAPIConstant aTheConstants[];
};

extern AIScriptAPI_Dynamics oAIScriptAPI_Dynamics;

// Bodies (AIScriptAPI_Dynamics_Bodies.cpp).
int dynamics_getBodyType(lua_State* L);
int dynamics_createSphereBody(lua_State* L);
int dynamics_createBoxBody(lua_State* L);
int dynamics_setOffset(lua_State* L);
int dynamics_getOffset(lua_State* L);
int dynamics_setMass(lua_State* L);
int dynamics_getMass(lua_State* L);
int dynamics_setFriction(lua_State* L);
int dynamics_getFriction(lua_State* L);
int dynamics_setSoftness(lua_State* L);
int dynamics_getSoftness(lua_State* L);
int dynamics_setBounce(lua_State* L);
int dynamics_getBounce(lua_State* L);
int dynamics_setBounceThreshold(lua_State* L);
int dynamics_getBounceThreshold(lua_State* L);
int dynamics_setLinearDamping(lua_State* L);
int dynamics_setLinearDampingEx(lua_State* L);
int dynamics_getLinearDamping(lua_State* L);
int dynamics_setAngularDamping(lua_State* L);
int dynamics_setAngularDampingEx(lua_State* L);
int dynamics_getAngularDamping(lua_State* L);
int dynamics_setLinearSpeedLimit(lua_State* L);
int dynamics_setGuardBox(lua_State* L);
int dynamics_enableDynamics(lua_State* L);
int dynamics_enableCollisions(lua_State* L);
int dynamics_enableRotations(lua_State* L);
int dynamics_enableGuardBox(lua_State* L);
int dynamics_enableGravity(lua_State* L);
int dynamics_enableAutoIdle(lua_State* L);
int dynamics_setAutoIdleLinearThreshold(lua_State* L);
int dynamics_setAutoIdleAngularThreshold(lua_State* L);
int dynamics_setAutoIdleTime(lua_State* L);
int dynamics_setIdle(lua_State* L);
int dynamics_isIdle(lua_State* L);
int dynamics_getLastCollisionTime(lua_State* L);
int dynamics_setCenterOfGravityOffset(lua_State* L);
int dynamics_getCenterOfGravityOffset(lua_State* L);

// Forces, impulses and velocities (AIScriptAPI_Dynamics_Forces.cpp).
int dynamics_addForce(lua_State* L);
int dynamics_addTorque(lua_State* L);
int dynamics_addLinearImpulse(lua_State* L);
int dynamics_addAngularImpulse(lua_State* L);
int dynamics_getAngularVelocity(lua_State* L);
int dynamics_setAngularVelocity(lua_State* L);
int dynamics_getLinearVelocity(lua_State* L);
int dynamics_setLinearVelocity(lua_State* L);
int dynamics_getLinearSpeed(lua_State* L);

// Joints (AIScriptAPI_Dynamics_Joints.cpp).
int dynamics_createBallJoint(lua_State* L);
int dynamics_createSliderJoint(lua_State* L);
int dynamics_createHingeJoint(lua_State* L);
int dynamics_createHinge2Joint(lua_State* L);
int dynamics_createUniversalJoint(lua_State* L);
int dynamics_destroyJoint(lua_State* L);
int dynamics_setBallJointAnchor(lua_State* L);
int dynamics_setSliderJointAxis(lua_State* L);
int dynamics_setHingeJointAnchor(lua_State* L);
int dynamics_setHingeJointAxis(lua_State* L);
int dynamics_setHingeJointAxisAngleLimitMin(lua_State* L);
int dynamics_setHingeJointAxisAngleLimitMax(lua_State* L);
int dynamics_setHingeJointAxisAngleLimitERP(lua_State* L);
int dynamics_setHingeJointAxisAngleLimitCFM(lua_State* L);
int dynamics_setHinge2JointAnchor(lua_State* L);
int dynamics_setHinge2JointAxis1(lua_State* L);
int dynamics_setHinge2JointAxis2(lua_State* L);
int dynamics_setHinge2JointAxis1AngleLimitMin(lua_State* L);
int dynamics_setHinge2JointAxis1AngleLimitMax(lua_State* L);
int dynamics_setHinge2JointAxis1AngleLimitERP(lua_State* L);
int dynamics_setHinge2JointAxis1AngleLimitCFM(lua_State* L);
int dynamics_setHinge2JointAxis2MotorSpeedLimit(lua_State* L);
int dynamics_setHinge2JointAxis2MotorAcceleration(lua_State* L);
int dynamics_setHinge2JointAxis1SuspensionERP(lua_State* L);
int dynamics_setHinge2JointAxis1SuspensionCFM(lua_State* L);
int dynamics_setUniversalJointAnchor(lua_State* L);
int dynamics_setUniversalJointAxis1(lua_State* L);
int dynamics_setUniversalJointAxis2(lua_State* L);
int dynamics_setUniversalJointAxis1AngleLimitMin(lua_State* L);
int dynamics_setUniversalJointAxis1AngleLimitMax(lua_State* L);
int dynamics_setUniversalJointAxis1AngleLimitERP(lua_State* L);
int dynamics_setUniversalJointAxis1AngleLimitCFM(lua_State* L);
int dynamics_setUniversalJointAxis2AngleLimitMin(lua_State* L);
int dynamics_setUniversalJointAxis2AngleLimitMax(lua_State* L);
int dynamics_setUniversalJointAxis2AngleLimitERP(lua_State* L);
int dynamics_setUniversalJointAxis2AngleLimitCFM(lua_State* L);

}  // namespace EngineCore
}  // namespace Tarvex
