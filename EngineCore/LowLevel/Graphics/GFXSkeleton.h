// GFXSkeleton: the skeleton resource (type 11, "Skeletons/", "ske"): the joint
// hierarchy and rest pose shared by every skinned mesh that names it.
//
// Joints are kept in ascending order of their identifier (the CRC-32 of the
// joint's name); a joint's position in that order is the joint index used by the
// mesh subsets' influencing joints and the skinning data's pose entries. Joint
// indices are bytes and 255 means "no joint", so a skeleton holds at most 255
// joints.
//
// Promises:
// - Loading is bounded by the file's bytes: a joint count the bytes left cannot
//   hold, or above 255, fails the load with a warning before anything is
//   reserved; a cut file fails too and leaves the skeleton empty.
// - The parent links always form a forest: a link that would close a cycle is
//   broken at load (the joint closing it becomes a root, with a warning), so the
//   ancestor walks of ComputeAbsoluteValues and of the skinning data always end.
// - Save answers false, and keeps the modified flag, when the file did not reach
//   the disk.
// Main thread only.
#pragma once

#include <cstdint>

#include "EngineCore/LowLevel/Core/IntegerHashTable.h"
#include "EngineCore/LowLevel/Core/Quaternion.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/Vector3.h"
#include "EngineCore/LowLevel/Graphics/ObjectSkeleton.h"
#include "EngineCore/LowLevel/Resource/Resource.h"

namespace Tarvex {
namespace EngineCore {

class File;

class GFXSkeleton : public Resource, public ObjectSkeleton {
public:
    static constexpr uint8_t kVersion = 3;
    static constexpr uint32_t kMaxJoints = 255;
    static constexpr uint32_t kNoParent = 0xFFFFFFFFu;
    static constexpr uint8_t kNoJoint = 255;

    struct Joint {
        Vector3 vTranslation{0.0f, 0.0f, 0.0f};
        Quaternion qRotation{0.0f, 0.0f, 0.0f, 1.0f};
        Quaternion qOrientation{0.0f, 0.0f, 0.0f, 1.0f};
        Vector3 vScale{1.0f, 1.0f, 1.0f};
        Vector3 vAbsoluteTranslation{0.0f, 0.0f, 0.0f};
        Quaternion qAbsoluteRotation{0.0f, 0.0f, 0.0f, 1.0f};
        Vector3 vAbsoluteScale{1.0f, 1.0f, 1.0f};
        uint32_t iParentID = kNoParent;
        String sName;
    };
    using JointTable = IntegerHashTable<Joint, kMemTagDefault>;

    // The resource factory's maker (error logged on failure).
    static bool Create(GFXSkeleton** skeleton);

    bool Load() override;
    bool Reload() override { return Load(); }
    bool Save() override;

    // Loads a skeleton file image (header and body) as Load does from its file.
    bool LoadFromMemory(const void* data, uint32_t size);
    // Writes the body (flags, count, joint sections) in the current layout.
    void WriteBody(File& file) const;

    // Fills every joint's absolute values from the relative ones.
    void ComputeAbsoluteValues();
    // Adds a rest-pose joint named `name`, without parent; false when a joint
    // with that identifier exists, or the table is full or out of memory.
    bool AddEmptyJoint(const String& name);

    // ---- The joint table ----
    uint32_t GetJointCount() const { return oJoints.GetCount(); }
    uint32_t GetJointIDAt(uint32_t index) const { return oJoints.GetKeyAt(index); }
    const Joint& GetJointAt(uint32_t index) const { return oJoints.GetValueAt(index); }
    Joint& GetJointAt(uint32_t index) { return oJoints.GetValueAt(index); }
    // The index of the joint `id`; false when absent.
    bool SearchJointIndex(uint32_t id, uint32_t& index) const { return oJoints.SearchIndex(id, index); }
    const JointTable& GetJoints() const { return oJoints; }
    uint32_t GetSkeletonFlags() const { return iFlags; }
    void SetSkeletonFlags(uint32_t flags) { iFlags = flags; }

    // The identifier of a joint name (CRC-32 of its bytes, no terminator).
    static uint32_t ComputeJointID(const String& name);

    // ---- The animation controller's view (ObjectSkeleton) ----
    uint32_t GetSkeletonJointCount() const override { return oJoints.GetCount(); }
    uint32_t GetSkeletonJointKeyAt(uint32_t index) const override { return oJoints.GetKeyAt(index); }
    void GetSkeletonJointDefaultPoseAt(uint32_t index, Vector3& translation, Quaternion& rotation) const override {
        const Joint& joint = oJoints.GetValueAt(index);
        translation = joint.vTranslation;
        rotation = joint.qRotation;
    }

protected:
    GFXSkeleton();
    ~GFXSkeleton() override = default;

private:
    bool ReadBody(File& file, uint8_t version);
    // Breaks every parent cycle; true when one was found.
    bool BreakParentCycles();

    uint32_t iFlags = 0;
    JointTable oJoints;
};

}  // namespace EngineCore
}  // namespace Tarvex
