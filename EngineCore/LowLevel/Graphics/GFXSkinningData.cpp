/*
 * Turns local joint poses into skinning matrices and passes poses on to controlled instances.
 * SetSkeleton sizes the pose table and links parents by index; writers then change the local
 * values, and Unlock rebuilds the result: absolute poses from parent to child, overrides,
 * matrices, the joints' box and finally the clones. Master and clone know each other, but only the
 * master's entry counts as a reference. Links between instances must not form a loop, because
 * updates and the Controls search follow them recursively.
 */
#include "EngineCore/LowLevel/Graphics/GFXSkinningData.h"

#include <cmath>

#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXSkeleton.h"

namespace Tarvex {
namespace EngineCore {

bool GFXSkinningData::Create(GFXSkinningData** data) {
    GFXSkinningData* made = new GFXSkinningData();
    if (data) *data = made;
    if (!made) {
        Log::Error(Log::kNone, "Not enougth memory to allocate skinning data");
        return false;
    }
    if (!data) made->Release();
    return true;
}

GFXSkinningData::~GFXSkinningData() {
    SetSkeleton(nullptr);
    RemoveAllControlledInstances();
    // Masters hold a reference, so this runs once they let go; a master that
    // forgot to unlink still finds no dangling entry.
    while (!aMasters.IsEmpty()) {
        // The entry is taken off this list first, so the loop ends even if the master no longer
        // lists this object.
        GFXSkinningData* master = aMasters[aMasters.GetCount() - 1];
        aMasters.RemoveAt(aMasters.GetCount() - 1, 1);
        for (uint32_t i = 0; i < master->aControlledInstances.GetCount(); ++i) {
            if (master->aControlledInstances[i] == this) {
                // Removed directly, because RemoveControlledInstance would also release an object
                // that is already being destroyed.
                master->aControlledInstances.RemoveAt(i, 1);
                break;
            }
        }
    }
}

const ObjectSkeleton* GFXSkinningData::GetJointSkeleton() const { return pSkeleton; }

void GFXSkinningData::SetSkeleton(GFXSkeleton* skeleton) {
    // Setting the same skeleton again does nothing, so the pose and parent indices are not
    // rebuilt, even after a reload in place. It also keeps the release below from dropping the
    // last reference to the skeleton being set.
    if (skeleton == pSkeleton) return;
    if (pSkeleton) pSkeleton->Release();
    pSkeleton = nullptr;
    aJoints.RemoveAll(true);
    oJointsBox = Box(Vector3(0, 0, 0), Vector3(0, 0, 0));
    if (!skeleton) return;
    pSkeleton = skeleton;
    pSkeleton->AddRef();
    // At most 255 joints gives indices 0 to 254, which fit the byte used for parents.
    const uint32_t n = skeleton->GetJointCount() < GFXSkeleton::kMaxJoints ? skeleton->GetJointCount()
                                                                             : GFXSkeleton::kMaxJoints;
    // On failure the skeleton stays set with an empty pose table; the loops elsewhere are bounded
    // by that table's count.
    if (n && !aJoints.Grow(n)) {
        Log::Error(Log::kNone, "Not enougth memory to allocate skinning data joints");
        return;
    }
    for (uint32_t j = 0; j < n; ++j) {
        JointPose pose;
        uint32_t parent;
        // A parent that is absent, beyond the limit or the joint itself leaves iParent at its
        // default.
        if (skeleton->SearchJointIndex(skeleton->GetJointAt(j).iParentID, parent) && parent < n && parent != j)
            pose.iParent = uint8_t(parent);
        aJoints.Add(pose);
    }
    SetInitialPose();
}

void GFXSkinningData::SetInitialPose() {
    if (!pSkeleton) return;
    // Unlock skips the rebuild under a read lock, so the write mode is set first.
    iLockMode = kLockWrite;
    const uint32_t n = aJoints.GetCount() < pSkeleton->GetJointCount() ? aJoints.GetCount()
                                                                        : pSkeleton->GetJointCount();
    for (uint32_t j = 0; j < n; ++j) {
        const GFXSkeleton::Joint& k = pSkeleton->GetJointAt(j);
        JointPose& e = aJoints[j];
        e.vLocalTranslation = k.vTranslation;
        e.qLocalRotation = k.qRotation;
        e.vLocalScale = k.vScale;
        e.vCustomScale = Vector3(1, 1, 1);
        e.vRuntimeTranslation = Vector3(0, 0, 0);
        e.qRuntimeRotation = Quaternion(0, 0, 0, 1);
        // Factors of 0 switch the overrides off, whatever targets are stored.
        e.fTranslationOverrideFactor = 0.0f;
        e.vTranslationOverride = Vector3(0, 0, 0);
        e.fRotationOverrideFactor = 0.0f;
        e.qRotationOverride = Quaternion(0, 0, 0, 1);
    }
    Unlock();
}

void GFXSkinningData::Unlock() {
    if (iLockMode == kLockRead || !pSkeleton) {
        iLockMode = kLockNone;
        return;
    }
    // A skeleton reloaded under the pose may hold fewer joints: the entries
    // beyond them keep their last values.
    const uint32_t n = aJoints.GetCount() < pSkeleton->GetJointCount() ? aJoints.GetCount()
                                                                        : pSkeleton->GetJointCount();
    // All joints are reset before any is updated. In a single loop, joint 0 with parent 5 would
    // find 5 still marked as updated from the last time and use its old pose.
    for (uint32_t j = 0; j < n; ++j) {
        JointPose& e = aJoints[j];
        e.vTranslation = e.vLocalTranslation;
        e.qRotation = e.qLocalRotation * pSkeleton->GetJointAt(j).qOrientation;
        e.iState &= ~(kStateUpdated | kStateVisiting);
        e.vScale = e.vCustomScale;
    }
    for (uint32_t j = 0; j < n; ++j) UpdateJoint(uint8_t(j));
    UpdateJointsBoundingBox();
    // Comes last, since clones on the same skeleton copy the finished values.
    UpdateControlledInstances();
    iLockMode = kLockNone;
}

// Updates the parent first by recursion, so joints may stand in any order; the updated mark makes
// later calls for the same joint return at once.
void GFXSkinningData::UpdateJoint(uint8_t index) {
    const uint32_t n = aJoints.GetCount() < pSkeleton->GetJointCount() ? aJoints.GetCount()
                                                                        : pSkeleton->GetJointCount();
    if (index >= n) return;
    JointPose& e = aJoints[index];
    if (e.iState & (kStateUpdated | kStateVisiting)) return;
    e.iState |= kStateVisiting;
    const GFXSkeleton::Joint& k = pSkeleton->GetJointAt(index);

    // A parent still being visited would be a cycle: the joint is then a root.
    if (e.iParent < n && !(aJoints[e.iParent].iState & kStateVisiting)) {
        UpdateJoint(e.iParent);
        const JointPose& p = aJoints[e.iParent];
        // The parent's pose already includes its overrides, so overriding a joint carries its
        // descendants along.
        e.qRotation = e.qRotation * p.qRotation;
        e.vTranslation = p.qRotation.GetConjugate().TransformVector(e.vTranslation) + p.vTranslation;
        const Vector3& rt = e.vRuntimeTranslation;
        // The runtime offset is given in the joint's own axes and turned by its new rotation. This
        // step is reached only by joints with a usable parent.
        if (rt.x != 0.0f || rt.y != 0.0f || rt.z != 0.0f)
            e.vTranslation += e.qRotation.GetConjugate().TransformVector(rt);
    }
    const float tf = e.fTranslationOverrideFactor;
    // Moves the joint by the factor's share of the way: from 10 towards 20 at 0.25 gives 12.5.
    if (tf > 1e-6f) e.vTranslation += (e.vTranslationOverride - e.vTranslation) * tf;
    const float rf = e.fRotationOverrideFactor;
    if (rf > 1e-6f) {
        Quaternion o = e.qRotationOverride;
        float d = e.qRotation.Dot(o);
        // A quaternion and its negative are the same rotation; flipping the sign makes the blend
        // take the shorter arc.
        if (d < 0.0f) {
            o = -o;
            d = -d;
        }
        float a, b;
        // Spherical interpolation divides by sin(theta), which nears 0 for almost equal rotations,
        // so those are blended linearly. A dot product rounded above 1 also goes that way and
        // never reaches acos. With d = 0.5 and a factor of 0.5, theta is 60 degrees and both
        // weights are about 0.577.
        if (1.0f - d > 1e-6f) {
            const float theta = std::acos(d);
            const float s = std::sin(theta);
            a = std::sin((1.0f - rf) * theta) / s;
            b = std::sin(rf * theta) / s;
        } else {
            a = 1.0f - rf;
            b = rf;
        }
        e.qRotation = e.qRotation * a + o * b;
    }
    e.vTranslationFromRest = e.vTranslation - k.vAbsoluteTranslation;
    // Negating w of a unit quaternion gives the inverse rotation, so this removes the rest
    // rotation and leaves the turn away from it.
    e.qRotationFromRest = k.qAbsoluteRotation.GetNegatedW() * e.qRotation;
    e.vMatrixScale = e.vScale;
    Matrix44& m = e.mSkinningMatrix;
    m.CreateTransfo(e.vTranslation, e.qRotationFromRest, e.vMatrixScale);
    // Vertices are stored in the rest pose, so the matrix must first take the joint's rest
    // position away. Without rotation or scale, a joint at height 2 moved to 3 gets a translation
    // of 3 - 2 = 1, and a vertex at 2.5 lands at 3.5.
    const Vector3 shift = m.TransformVector33(-k.vAbsoluteTranslation);
    m.m[3][0] += shift.x;
    m.m[3][1] += shift.y;
    m.m[3][2] += shift.z;
    e.iState = (e.iState & ~kStateVisiting) | kStateUpdated;
}

void GFXSkinningData::UpdateJointsBoundingBox() {
    oJointsBox = Box(Vector3(0, 0, 0), Vector3(0, 0, 0));
    if (aJoints.IsEmpty()) return;
    // Starts from the first joint, because extending the zero box would pull the origin in. Only
    // joint positions count, not the mesh around them.
    oJointsBox = Box(aJoints[0].vTranslation, aJoints[0].vTranslation);
    for (uint32_t j = 1; j < aJoints.GetCount(); ++j) oJointsBox.Extend(aJoints[j].vTranslation);
}

void GFXSkinningData::UpdateControlledInstances() {
    for (uint32_t c = 0; c < aControlledInstances.GetCount(); ++c) {
        GFXSkinningData* clone = aControlledInstances[c];
        if (!clone->pSkeleton) continue;
        const bool same = clone->pSkeleton == pSkeleton;
        // A clone with another skeleton gets only the inputs and works out its own result in
        // Unlock, which needs the write mode to do so.
        if (!same) clone->iLockMode = kLockWrite;
        for (uint32_t j = 0; j < aJoints.GetCount() && j < pSkeleton->GetJointCount(); ++j) {
            uint32_t i;
            // Joints are matched by identifier, as the same joint can have another index in the
            // clone's skeleton. Those without a match keep their pose.
            if (!clone->pSkeleton->SearchJointIndex(pSkeleton->GetJointIDAt(j), i) ||
                i >= clone->aJoints.GetCount())
                continue;
            const JointPose& from = aJoints[j];
            JointPose& to = clone->aJoints[i];
            to.vLocalTranslation = from.vLocalTranslation;
            to.qLocalRotation = from.qLocalRotation;
            to.vLocalScale = from.vLocalScale;
            to.fTranslationOverrideFactor = from.fTranslationOverrideFactor;
            to.vTranslationOverride = from.vTranslationOverride;
            to.fRotationOverrideFactor = from.fRotationOverrideFactor;
            to.qRotationOverride = from.qRotationOverride;
            to.vCustomScale = from.vCustomScale;
            if (same) {
                to.vTranslation = from.vTranslation;
                to.qRotation = from.qRotation;
                to.vScale = from.vScale;
                to.mSkinningMatrix = from.mSkinningMatrix;
            }
        }
        if (!same) clone->Unlock();
    }
}

// Searches the clones depth first. An instance counts as controlling itself, which makes
// AddControlledInstance refuse a self link too.
bool GFXSkinningData::Controls(const GFXSkinningData* target) const {
    if (this == target) return true;
    for (const GFXSkinningData* clone : aControlledInstances)
        if (clone->Controls(target)) return true;
    return false;
}

bool GFXSkinningData::AddControlledInstance(GFXSkinningData* clone) {
    if (!clone) return false;
    // A clone already linked is a success without a second entry or reference.
    for (const GFXSkinningData* present : aControlledInstances)
        if (present == clone) return true;
    // If A controls B, B may not add A: A.Controls(B) is true. Such a loop could make updates
    // recurse without end, and the two references would keep both alive.
    if (clone->Controls(this)) {
        Log::Warning(Log::kRendering, "Skinning data clone refused: it would control its own master");
        return false;
    }
    if (aControlledInstances.Add(clone) == aControlledInstances.kInvalidIndex) return false;
    // Both lists take the link or neither does, and the reference is added only once both have it.
    if (clone->aMasters.Add(this) == clone->aMasters.kInvalidIndex) {
        aControlledInstances.RemoveAt(aControlledInstances.GetCount() - 1, 1);
        return false;
    }
    clone->AddRef();
    return true;
}

void GFXSkinningData::RemoveMaster(GFXSkinningData* master) {
    for (uint32_t i = 0; i < aMasters.GetCount(); ++i) {
        if (aMasters[i] == master) {
            // No release here: the entry for a master is a plain back pointer.
            aMasters.RemoveAt(i, 1);
            return;
        }
    }
}

void GFXSkinningData::RemoveControlledInstance(GFXSkinningData* clone) {
    for (uint32_t i = 0; i < aControlledInstances.GetCount(); ++i) {
        if (aControlledInstances[i] == clone) {
            aControlledInstances.RemoveAt(i, 1);
            // Both sides are unlinked before the release, which may destroy the clone.
            clone->RemoveMaster(this);
            clone->Release();
            return;
        }
    }
}

// Going through RemoveControlledInstance for each entry also clears the clones' back pointers and
// gives up the references.
void GFXSkinningData::RemoveAllControlledInstances() {
    while (!aControlledInstances.IsEmpty()) RemoveControlledInstance(aControlledInstances[0]);
    aControlledInstances.RemoveAll(true);
}

}  // namespace EngineCore
}  // namespace Tarvex
