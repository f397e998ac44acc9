// ObjectSkinningData: the joint state of a skinned mesh instance, as the shape
// block uses it. Owned by its mesh instance.
// Main thread only.
#pragma once

#include "EngineCore/LowLevel/Core/Box.h"

namespace Tarvex {
namespace EngineCore {

class ObjectSkinningData {
public:
    virtual ~ObjectSkinningData() {}
    // The box of the joint positions in the mesh's space, as last recomputed;
    // all zeros when there are no joints.
    virtual const Box& GetJointsBoundingBox() const = 0;
    // Returns every joint to the skeleton's initial pose.
    virtual void SetInitialPose() = 0;
};

}  // namespace EngineCore
}  // namespace Tarvex
