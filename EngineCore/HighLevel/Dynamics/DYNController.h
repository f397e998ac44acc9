// DYNController: the rigid-body controller that makes an object move as one
// ODE body (a sphere or a box) of its scene's world, with named joints to
// other objects' bodies or to the world.
//
// Scripts write the fields and set their pending marks; UpdateBeforeODE hands
// the marked values to ODE once per frame. After each step the body's pose is
// read back, and after the frame's steps the object is placed between the
// last two step poses. Whatever else moves the object teleports the body.
//
// Promises:
//  - Nothing that would end the process reaches ODE: mass and sizes are
//    raised to a small positive minimum (the fields keep what was set);
//    positions, rotations, velocities, forces and torques reach ODE only
//    when finite (rotations only when they can be normalised), else they are
//    refused with a warning; after each step a body whose state is not finite
//    or lies beyond ±1e9 goes back to its last good pose with zero velocity.
//  - A joint's partner is held by scene and object identifier and resolved on
//    each pass; when it is gone, the joint goes (ODE joint and record).
//  - Rebuilding the body (new shape, Reinit, leaving the scene) destroys the
//    ODE joints with it and marks the joints to be built again.
// Owned by its object (memory tag "Dynamics"). Main thread only.
#pragma once

#include <cstdint>

#include "EngineCore/HighLevel/Dynamics/DYNControllerBase.h"
#include "EngineCore/LowLevel/Core/IntegerHashTable.h"
#include "EngineCore/LowLevel/Core/Quaternion.h"
#include "EngineCore/LowLevel/Core/Vector3.h"

namespace Tarvex {
namespace EngineCore {

class File;
class Object;
class SceneDynamicsManager;

class DYNController : public DYNControllerBase {
public:
    enum BodyKind : uint8_t { kBodyNone = 0, kBodySphere = 1, kBodyBox = 2 };
    // Pending marks: parameters to hand to ODE at the next UpdateBeforeODE.
    enum Mark : uint32_t {
        kMarkMass = 0x1,
        kMarkFriction = 0x2,
        kMarkSoftness = 0x4,
        kMarkBounce = 0x8,
        kMarkBounceThreshold = 0x10,
        kMarkLinearDamping = 0x20,
        kMarkAngularDamping = 0x40,
        kMarkLinearSpeedLimit = 0x80,
        kMarkLinearVelocity = 0x100,
        kMarkAngularVelocity = 0x200,
        kMarkGuardBox = 0x400,
        kMarkDynamics = 0x800,
        kMarkCollisions = 0x1000,
        kMarkRotations = 0x2000,
        kMarkGuardBoxSwitch = 0x4000,
        kMarkGravity = 0x8000,
        kMarkAutoIdle = 0x10000,
        kMarkAutoIdleLinear = 0x20000,
        kMarkAutoIdleAngular = 0x40000,
        kMarkAutoIdleTime = 0x80000,
        kMarkIdle = 0x100000,
        kMarkBuildBody = 0x200000,
        kMarkBuildJoints = 0x400000,
        kMarkAll = 0xFFFFFFFFu,
        kMarkNew = 0xFF9FFFFFu,
    };
    enum JointKind : uint8_t { kJointBall = 1, kJointHinge = 2, kJointHinge2 = 3, kJointSlider = 4, kJointUniversal = 5 };
    static constexpr uint16_t kDefaultFlags = kFlagRotations | kFlagGravity;
    // Bytes of the record section's body.
    static constexpr uint32_t kSectionSize = 123;
    // The record version from which the section's fields are read.
    static constexpr uint8_t kFirstReadVersion = 31;

    // One named joint; the kind data are in the owner's local space.
    struct Joint {
        uint8_t iKind = 0;
        uint8_t iChanged = 0;
        uint32_t iOtherSceneID = 0;   // with iOtherObjectID 0: the world
        uint32_t iOtherObjectID = 0;
        dJointID pJoint = nullptr;
        float aData[17] = {};
    };

    explicit DYNController(Object* owner);
    ~DYNController() override;
    DYNController(const DYNController&) = delete;
    DYNController& operator=(const DYNController&) = delete;

    Object* GetOwner() const { return pOwner; }

    // ---- Body ----
    void CreateSphereBody(float radius);
    void CreateBoxBody(const Vector3& sides);
    bool CreateODEBody(dWorldID world, dSpaceID space);
    dGeomID GetGeom() const { return pGeom; }

    // ---- Manager hooks ----
    void UpdateBeforeODE() override;
    void StepBeforeODE(float step) override;
    void StepAfterODE(float step) override;
    void UpdateAfterODE(float fraction) override;
    void OnObjectSceneWillChange() override;
    void UpdateODETransform();
    void ComputeNextStepTransform();
    void ComputeCurrentTransform(float fraction);

    // ---- Object ----
    bool Reinit();
    bool Copy(const DYNController* source);
    bool Save(File& file) const;
    bool Load(File& file, uint8_t version);

    // ---- Joints (DYNController_Joints.cpp) ----
    bool CreateBallJoint(uint32_t key, Object* other) { return CreateJoint(key, other, kJointBall); }
    bool CreateHingeJoint(uint32_t key, Object* other) { return CreateJoint(key, other, kJointHinge); }
    bool CreateHinge2Joint(uint32_t key, Object* other) { return CreateJoint(key, other, kJointHinge2); }
    bool CreateSliderJoint(uint32_t key, Object* other) { return CreateJoint(key, other, kJointSlider); }
    bool CreateUniversalJoint(uint32_t key, Object* other) { return CreateJoint(key, other, kJointUniversal); }
    void RemoveJoint(uint32_t key);
    void RemoveAllJoints();
    bool CreateODEJoints(dWorldID world, dSpaceID space);
    const Joint* GetJoint(uint32_t key) const { return oJoints.GetValue(key); }
    uint32_t GetJointCount() const { return oJoints.GetCount(); }
    // Joints in table order (index < GetJointCount()).
    const Joint& GetJointAt(uint32_t index) const { return oJoints.GetValueAt(index); }
    // The partner of a joint: null for the world; `gone` when it names an
    // object that no longer exists in the owner's scene.
    Object* ResolvePartner(const Joint& joint, bool& gone) const;

    void SetBallJointAnchor(uint32_t key, const Vector3& v) { SetJointVector(key, kJointBall, 0, v); }
    void SetSliderJointAxis(uint32_t key, const Vector3& v) { SetJointVector(key, kJointSlider, 0, v); }
    void SetHingeJointAnchor(uint32_t key, const Vector3& v) { SetJointVector(key, kJointHinge, 0, v); }
    void SetHingeJointAxis(uint32_t key, const Vector3& v) { SetJointVector(key, kJointHinge, 3, v); }
    void SetHingeJointAxisAngleLimitMin(uint32_t key, float v) { SetJointValue(key, kJointHinge, 6, Angle(v)); }
    void SetHingeJointAxisAngleLimitMax(uint32_t key, float v) { SetJointValue(key, kJointHinge, 7, Angle(v)); }
    void SetHingeJointAxisAngleLimitERP(uint32_t key, float v) { SetJointValue(key, kJointHinge, 8, Unit(v)); }
    void SetHingeJointAxisAngleLimitCFM(uint32_t key, float v) { SetJointValue(key, kJointHinge, 9, Unit(v)); }
    void SetHinge2JointAnchor(uint32_t key, const Vector3& v) { SetJointVector(key, kJointHinge2, 0, v); }
    void SetHinge2JointAxis1(uint32_t key, const Vector3& v) { SetJointVector(key, kJointHinge2, 3, v); }
    void SetHinge2JointAxis2(uint32_t key, const Vector3& v) { SetJointVector(key, kJointHinge2, 6, v); }
    void SetHinge2JointAxis1SuspensionERP(uint32_t key, float v) { SetJointValue(key, kJointHinge2, 9, Unit(v)); }
    void SetHinge2JointAxis1SuspensionCFM(uint32_t key, float v) { SetJointValue(key, kJointHinge2, 10, Unit(v)); }
    void SetHinge2JointAxis1AngleLimitMin(uint32_t key, float v) { SetJointValue(key, kJointHinge2, 11, Angle(v)); }
    void SetHinge2JointAxis1AngleLimitMax(uint32_t key, float v) { SetJointValue(key, kJointHinge2, 12, Angle(v)); }
    void SetHinge2JointAxis1AngleLimitERP(uint32_t key, float v) { SetJointValue(key, kJointHinge2, 13, Unit(v)); }
    void SetHinge2JointAxis1AngleLimitCFM(uint32_t key, float v) { SetJointValue(key, kJointHinge2, 14, Unit(v)); }
    void SetHinge2JointAxis2MotorTargetSpeed(uint32_t key, float v) { SetJointValue(key, kJointHinge2, 15, v); }
    void SetHinge2JointAxis2MotorPower(uint32_t key, float v) { SetJointValue(key, kJointHinge2, 16, v > 0 ? v : 0); }
    void SetUniversalJointAnchor(uint32_t key, const Vector3& v) { SetJointVector(key, kJointUniversal, 0, v); }
    void SetUniversalJointAxis1(uint32_t key, const Vector3& v) { SetJointVector(key, kJointUniversal, 3, v); }
    void SetUniversalJointAxis2(uint32_t key, const Vector3& v) { SetJointVector(key, kJointUniversal, 6, v); }
    void SetUniversalJointAxis1AngleLimitMin(uint32_t key, float v) { SetJointValue(key, kJointUniversal, 9, Angle(v)); }
    void SetUniversalJointAxis1AngleLimitMax(uint32_t key, float v) { SetJointValue(key, kJointUniversal, 10, Angle(v)); }
    void SetUniversalJointAxis1AngleLimitERP(uint32_t key, float v) { SetJointValue(key, kJointUniversal, 11, Unit(v)); }
    void SetUniversalJointAxis1AngleLimitCFM(uint32_t key, float v) { SetJointValue(key, kJointUniversal, 12, Unit(v)); }
    void SetUniversalJointAxis2AngleLimitMin(uint32_t key, float v) { SetJointValue(key, kJointUniversal, 13, Angle(v)); }
    void SetUniversalJointAxis2AngleLimitMax(uint32_t key, float v) { SetJointValue(key, kJointUniversal, 14, Angle(v)); }
    void SetUniversalJointAxis2AngleLimitERP(uint32_t key, float v) { SetJointValue(key, kJointUniversal, 15, Unit(v)); }
    void SetUniversalJointAxis2AngleLimitCFM(uint32_t key, float v) { SetJointValue(key, kJointUniversal, 16, Unit(v)); }

    // The setters' limits: angles to [−π, π] (NaN: −π), units to [0, 1] (NaN: 0).
    static float Angle(float v) { return v > -3.1415927f ? (v < 3.1415927f ? v : 3.1415927f) : -3.1415927f; }
    static float Unit(float v) { return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f; }

    // ---- Fields (written by scripts, which then set the marks) ----
    uint32_t iPendingMarks = kMarkNew;
    uint8_t iBodyKind = kBodyNone;
    float fAutoIdleLinearThreshold = 0.01f;
    float fAutoIdleAngularThreshold = 0.01f;
    float fAutoIdleTime = 0.1f;
    float fMass = 75.0f;
    Vector3 vLinearDamping{0.01f, 0.01f, 0.01f};
    Vector3 vAngularDamping{0.01f, 0.01f, 0.01f};
    Vector3 vBodySize{1, 1, 1};
    Vector3 vCenterOfGravityOffset;
    Vector3 vImpulseForce;
    Vector3 vImpulseTorque;
    Vector3 vConstantForce;
    Vector3 vConstantTorque;
    Vector3 vLinearVelocity;
    Vector3 vAngularVelocity;
    float fLinearSpeedLimit = 10000.0f;
    Vector3 vPreviousTranslation, vNextTranslation, vCurrentTranslation;
    Quaternion qPreviousRotation, qNextRotation, qCurrentRotation;
    Vector3 vGuardBoxMin{-10000, -10000, -10000};
    Vector3 vGuardBoxMax{10000, 10000, 10000};
    Vector3 vBodyOffset;

private:
    bool CreateJoint(uint32_t key, Object* other, uint8_t kind);
    void SetJointValue(uint32_t key, uint8_t kind, uint32_t index, float value);
    void SetJointVector(uint32_t key, uint8_t kind, uint32_t index, const Vector3& v);
    // The joint pass of UpdateBeforeODE; `axesOnly`: the hinge-2 axis step alone.
    void UpdateODEJoints(bool axesOnly);
    void HandJointToODE(Joint& joint);
    // Destroys the ODE joints (records stay) and marks them to be built.
    void DetachODEJoints();
    void DestroyBody();
    SceneDynamicsManager* GetManager() const;
    bool IsKinematicMass() const;
    // Puts the body back to its last good pose, at rest, when its state went
    // out of bounds during the step; true when it did.
    bool RestoreIfBroken();

    Object* pOwner;
    dGeomID pGeom = nullptr;
    dMass oMass;
    IntegerHashTable<Joint, kMemTagDynamics> oJoints;
    // The last step pose that passed the checks.
    dReal aLastGoodPosition[3] = {0, 0, 0};
    dReal aLastGoodQuaternion[4] = {1, 0, 0, 0};
};

}  // namespace EngineCore
}  // namespace Tarvex
