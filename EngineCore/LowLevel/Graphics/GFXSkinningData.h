// GFXSkinningData: the pose of one skinned mesh instance: one entry per joint
// of its skeleton with the animated local values, the adjustments scripts put on
// top, the model-space result and the skinning matrix the renderer hands to
// every skinned draw.
//
// Writers change local values between Lock(kLockWrite) and Unlock; Unlock then
// recomputes every joint once, parents first, the joints' box, and the poses of
// the clones that follow this one. A read lock costs nothing on Unlock.
//
// Promises:
// - The pose holds at most 255 entries (skeletons refuse more) and is
//   reallocated only by SetSkeleton, so skinning-matrix addresses stay valid
//   until the skeleton changes. Unlock allocates nothing.
// - The clone graph never holds a cycle: AddControlledInstance refuses this
//   object and any clone that already controls it, directly or not, with a
//   warning. Clones without a skeleton are skipped.
// - Masters hold a reference on each clone; a clone knows its masters, and
//   whichever side goes first unlinks itself from the other, so no list keeps a
//   dangling entry.
// Main thread only.
#pragma once

#include <cstdint>

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Box.h"
#include "EngineCore/LowLevel/Core/Matrix44.h"
#include "EngineCore/LowLevel/Core/Quaternion.h"
#include "EngineCore/LowLevel/Core/RefCounter.h"
#include "EngineCore/LowLevel/Core/Vector3.h"
#include "EngineCore/LowLevel/Graphics/ObjectSkinningData.h"

namespace Tarvex {
namespace EngineCore {

class GFXSkeleton;

class GFXSkinningData : public RefCounter, public ObjectSkinningData {
public:
    enum LockMode : uint8_t { kLockNone = 0, kLockRead = 1, kLockWrite = 2 };
    enum JointState : uint32_t { kStateUpdated = 2, kStateVisiting = 4 };
    static constexpr uint8_t kNoParent = 255;

    struct JointPose {
        uint8_t iParent = kNoParent;
        Vector3 vTranslation;
        Quaternion qRotation{0, 0, 0, 1};
        Vector3 vScale{1, 1, 1};
        Vector3 vLocalTranslation;
        Quaternion qLocalRotation{0, 0, 0, 1};
        Vector3 vLocalScale{1, 1, 1};
        Vector3 vTranslationFromRest;
        Quaternion qRotationFromRest{0, 0, 0, 1};
        Vector3 vMatrixScale{1, 1, 1};
        Matrix44 mSkinningMatrix;
        uint32_t iState = 0;
        Vector3 vRuntimeTranslation;
        Quaternion qRuntimeRotation{0, 0, 0, 1};
        Vector3 vCustomScale{1, 1, 1};
        float fTranslationOverrideFactor = 0.0f;
        Vector3 vTranslationOverride;
        float fRotationOverrideFactor = 0.0f;
        Quaternion qRotationOverride{0, 0, 0, 1};
    };

    // A new pose without skeleton (memory tag "Meshes"); false on memory failure.
    static bool Create(GFXSkinningData** data);

    // Stores the mode; always true.
    bool Lock(uint8_t mode) {
        iLockMode = mode;
        return true;
    }
    // After a read lock only ends it; otherwise recomputes the whole pose.
    void Unlock();

    // Rebuilds the entries for `skeleton` (may be null) and resets the pose.
    void SetSkeleton(GFXSkeleton* skeleton);
    GFXSkeleton* GetSkeleton() const { return pSkeleton; }
    // Every joint back to the skeleton's rest pose, adjustments cleared.
    void SetInitialPose() override;
    const Box& GetJointsBoundingBox() const override { return oJointsBox; }

    // ---- The animation controller's joint writes (ObjectSkinningData) ----
    const ObjectSkeleton* GetJointSkeleton() const override;
    bool LockJointsForWriting() override { return Lock(kLockWrite); }
    void SetJointLocalPose(uint32_t index, const Vector3& translation, const Quaternion& rotation) override {
        if (index >= aJoints.GetCount()) return;
        JointPose& joint = aJoints[index];
        joint.vLocalTranslation = translation;
        joint.qLocalRotation = rotation;
    }
    void UnlockJoints() override { Unlock(); }

    // Computes joint `index` after its parent (once per pass).
    void UpdateJoint(uint8_t index);
    void UpdateJointsBoundingBox();
    void UpdateControlledInstances();

    // Clones: false (with a warning) for this object, a null one or a clone that
    // would close a cycle; true when `clone` is in the list afterwards.
    bool AddControlledInstance(GFXSkinningData* clone);
    void RemoveControlledInstance(GFXSkinningData* clone);
    void RemoveAllControlledInstances();
    uint32_t GetControlledInstanceCount() const { return aControlledInstances.GetCount(); }
    GFXSkinningData* GetControlledInstanceAt(uint32_t i) const { return aControlledInstances[i]; }

    uint8_t GetLockMode() const { return iLockMode; }
    uint32_t GetJointCount() const { return aJoints.GetCount(); }
    JointPose& GetJointAt(uint32_t index) { return aJoints[index]; }
    const JointPose& GetJointAt(uint32_t index) const { return aJoints[index]; }
    const Matrix44* GetSkinningMatrix(uint32_t index) const {
        return index < aJoints.GetCount() ? &aJoints[index].mSkinningMatrix : nullptr;
    }

    static void* operator new(size_t size) noexcept {
        return Memory::OptimizedMalloc(size, kMemTagMeshes, __FILE__, __LINE__);
    }
    static void operator delete(void* block, size_t size) noexcept { Memory::OptimizedFree(block, size); }

protected:
    GFXSkinningData() = default;
    ~GFXSkinningData() override;

private:
    // Whether `target` is reachable from this object through clone lists.
    bool Controls(const GFXSkinningData* target) const;
    void RemoveMaster(GFXSkinningData* master);

    uint8_t iLockMode = kLockNone;
    GFXSkeleton* pSkeleton = nullptr;
    Array<JointPose, kMemTagMeshes> aJoints;
    Array<GFXSkinningData*, kMemTagMeshes> aControlledInstances;
    // The objects whose lists hold this one (no reference: they hold ours).
    Array<GFXSkinningData*, kMemTagMeshes> aMasters;
    Box oJointsBox{Vector3(0, 0, 0), Vector3(0, 0, 0)};
};

}  // namespace EngineCore
}  // namespace Tarvex
