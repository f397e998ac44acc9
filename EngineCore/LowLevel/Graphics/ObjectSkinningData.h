// ObjectSkinningData: the joint state of a skinned mesh instance, as the shape
// block and the animation controller use it. Owned by its mesh instance.
//
// The animation controller writes joints between LockJointsForWriting and
// UnlockJoints; the unlock rebuilds every joint from the written local values.
// Skinning data without a skeleton offers no joints (the defaults below).
// The graphics resources' skinning data implements it, beside which it lives.
// Main thread only.
#pragma once

#include <cstdint>

#include "EngineCore/LowLevel/Core/Box.h"
#include "EngineCore/LowLevel/Core/Quaternion.h"
#include "EngineCore/LowLevel/Core/Vector3.h"

namespace Tarvex {
namespace EngineCore {

class ObjectSkeleton;

class ObjectSkinningData {
public:
    virtual ~ObjectSkinningData() {}
    // The box of the joint positions in the mesh's space, as last recomputed;
    // all zeros when there are no joints.
    virtual const Box& GetJointsBoundingBox() const = 0;
    // Returns every joint to the skeleton's initial pose.
    virtual void SetInitialPose() = 0;

    // ---- Joint writes ----
    // The skeleton whose joints this data poses, or null.
    virtual const ObjectSkeleton* GetJointSkeleton() const { return nullptr; }
    // Opens the joints for writing their local values; false when it cannot.
    virtual bool LockJointsForWriting() { return false; }
    // Joint `index`'s local translation and rotation; indices past the joint
    // count are ignored.
    virtual void SetJointLocalPose(uint32_t /*index*/, const Vector3& /*translation*/, const Quaternion& /*rotation*/) {}
    // Ends the writes and rebuilds every joint from its local values.
    virtual void UnlockJoints() {}
};

}  // namespace EngineCore
}  // namespace Tarvex
