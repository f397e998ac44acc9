// Feeds arbitrary bytes to the skeleton loader, as a damaged or hostile ".ske"
// file from a pack would be. Counts must stay inside the bytes, a failed load
// must leave the skeleton empty, and the parent links must come out a forest
// (the rest-pose walk, run again here, must end).
#include <cstdlib>

#include "EngineCore/LowLevel/Graphics/GFXSkeleton.h"
#include "FuzzTarget.h"

using Tarvex::EngineCore::GFXSkeleton;

TVX_FUZZ_TARGET(skeleton_file) {
    GFXSkeleton* skeleton = nullptr;
    if (!GFXSkeleton::Create(&skeleton)) return 0;
    const bool loaded = skeleton->LoadFromMemory(data, uint32_t(size));
    if (!loaded && skeleton->GetJointCount() != 0) std::abort();
    if (skeleton->GetJointCount() > GFXSkeleton::kMaxJoints) std::abort();
    skeleton->ComputeAbsoluteValues();
    // Every ancestor chain ends within the joint count.
    for (uint32_t i = 0; i < skeleton->GetJointCount(); ++i) {
        uint32_t id = skeleton->GetJointAt(i).iParentID, index, steps = 0;
        while (id != GFXSkeleton::kNoParent && skeleton->SearchJointIndex(id, index)) {
            if (++steps > skeleton->GetJointCount()) std::abort();
            id = skeleton->GetJointAt(index).iParentID;
        }
    }
    skeleton->Release();
    return 0;
}
