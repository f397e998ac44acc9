// ObjectSkeleton: the joints of a skeleton as the animation controller reads
// them: how many, each one's key (the CRC-32 of its name) and its default
// local pose. The joint index is the position in key order, the same index the
// skinning data's joint writes take.
//
// The graphics resources' skeleton class implements it, beside which it
// lives, below the controller that reads it. Main thread only.
#pragma once

#include <cstdint>

#include "EngineCore/LowLevel/Core/Quaternion.h"
#include "EngineCore/LowLevel/Core/Vector3.h"

namespace Tarvex {
namespace EngineCore {

class ObjectSkeleton {
public:
    virtual ~ObjectSkeleton() {}
    virtual uint32_t GetSkeletonJointCount() const = 0;
    // The CRC-32 of the name of joint `index` (< GetSkeletonJointCount()).
    virtual uint32_t GetSkeletonJointKeyAt(uint32_t index) const = 0;
    // The default local translation and rotation of joint `index`.
    virtual void GetSkeletonJointDefaultPoseAt(uint32_t index, Vector3& translation, Quaternion& rotation) const = 0;
};

}  // namespace EngineCore
}  // namespace Tarvex
