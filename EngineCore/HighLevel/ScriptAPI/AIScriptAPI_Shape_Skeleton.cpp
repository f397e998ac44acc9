// The "shape" package's rows on the skeleton of a skinned shape: names and
// counts, joint poses read and written in the object's global, parent or
// local space, and clones that follow a master's pose.
//
// A joint is found by the CRC-32 of its name in the skinning data's skeleton;
// its pose entry is the low byte of the position found. Writes lock the
// skinning data for writing (the unlock recomputes the pose and the clones
// that follow it) and then mark the object's bounds out of date; reads lock
// for reading. Angles cross the interface in degrees, negated both ways, so
// a rotation written and read back in the same space gives the same angles.
// Non-finite joint values are refused with a warning: they would spread
// through the pose to every vertex of the skin.
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/ScriptAPI/AIScriptAPI_Shape.h"
#include "EngineCore/HighLevel/ScriptAPI/ScriptAPIHelpers.h"
#include "EngineCore/LowLevel/Core/Crc32.h"
#include "EngineCore/LowLevel/Core/Quaternion.h"
#include "EngineCore/LowLevel/Core/Transform.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXSkeleton.h"
#include "EngineCore/LowLevel/Graphics/GFXSkinningData.h"

namespace Tarvex {
namespace EngineCore {

namespace {

using H = ScriptAPIHelpers;
using Pose = GFXSkinningData::JointPose;

// a ⊗ b, quaternions written (x, y, z, w).
Quaternion ShapeSkelProduct(const Quaternion& a, const Quaternion& b) {
    return Quaternion(a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
                      a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z);
}

// Whether the transform has a parent that passes its rotation on.
bool ShapeSkelTurnsWithParent(const Transform& t) {
    const uint32_t f = t.GetFlags();
    return t.GetParent() && (f & Transform::kFlagHasParent) &&
           (f & (Transform::kFlagInheritRotation | Transform::kFlagInheritMatrix));
}

// A rotation given in `space` taken into the object's local space.
void ShapeSkelRotationToLocal(const Transform& t, uint32_t space, Quaternion& q) {
    if (space > 1) return;
    if (space == 0 && ShapeSkelTurnsWithParent(t)) t.GetParent()->GlobalToLocal(q);
    if (t.GetFlags() & Transform::kFlagHasRotation) {
        const Quaternion r = t.GetRotation(kLocalSpace);
        q = ShapeSkelProduct(q, Quaternion(r.x, r.y, r.z, -r.w));
    }
}

// A rotation in the object's local space taken out into `space`.
void ShapeSkelRotationFromLocal(const Transform& t, uint32_t space, Quaternion& q) {
    if (space > 1) return;
    if (t.GetFlags() & Transform::kFlagHasRotation) q = ShapeSkelProduct(q, t.GetRotation(kLocalSpace));
    if (space == 0 && ShapeSkelTurnsWithParent(t)) t.GetParent()->LocalToGlobal(q);
}

// The skinned shape behind argument 1 and one joint of its pose.
struct ShapeJoint {
    Object* object = nullptr;
    GFXSkinningData* data = nullptr;
    uint32_t position = 0;  // in the skeleton's joint table
    uint8_t index = 0;      // of the pose entry
};

GFXSkinningData* ShapeSkinning(lua_State* L, int index, Object** object = nullptr) {
    Object* o = H::ReadObject(L, index);
    if (object) *object = o;
    const GFXMeshInstance* instance = o ? AIScriptAPI_Shape::ReadMeshInstance(L, index) : nullptr;
    if (!instance || !(instance->GetStateFlags() & GFXMeshInstance::kStateHasSkinningData)) return nullptr;
    return instance->GetGFXSkinningData();
}

// The joint named by argument `nameIndex`; false when the object is not
// skinned or its skeleton has no such joint.
bool ShapeFindJoint(lua_State* L, int nameIndex, ShapeJoint& joint) {
    joint.data = ShapeSkinning(L, 1, &joint.object);
    const GFXSkeleton* skeleton = joint.data ? joint.data->GetSkeleton() : nullptr;
    if (!skeleton) return false;
    uint32_t length = 0;
    const char* name = H::ReadText(L, nameIndex, &length);
    if (!skeleton->SearchJointIndex(Crc32::Compute(length, name), joint.position)) return false;
    joint.index = uint8_t(joint.position);
    return joint.index < joint.data->GetJointCount();
}

// Stores through `write` under the write lock, then marks the bounds.
template <typename Write>
void ShapeWriteJoint(const ShapeJoint& joint, Write write) {
    if (!joint.data->Lock(GFXSkinningData::kLockWrite)) return;
    write(joint.data->GetJointAt(joint.index));
    joint.data->Unlock();
    joint.object->SetRuntimeState(joint.object->GetRuntimeState() | Object::kStateBoundsOutOfDate);
}

// The joint's current translation or rotation under the read lock.
bool ShapeReadJoint(const ShapeJoint& joint, Vector3* translation, Quaternion* rotation) {
    if (!joint.data->Lock(GFXSkinningData::kLockRead)) return false;
    const Pose& pose = joint.data->GetJointAt(joint.index);
    if (translation) *translation = pose.vTranslation;
    if (rotation) *rotation = pose.qRotation;
    joint.data->Unlock();
    return true;
}

// Degrees (negated) as a rotation.
Quaternion ShapeSkelFromAngles(const Vector3& degrees) {
    Quaternion q;
    const float k = H::kDegreesToRadians;
    q.SetAngles(-degrees.x * k, -degrees.y * k, -degrees.z * k);
    return q;
}

// The joint's rotation in the space of argument 3, or false.
bool ShapeJointRotation(lua_State* L, Quaternion& q) {
    ShapeJoint joint;
    if (!ShapeFindJoint(L, 2, joint) || !ShapeReadJoint(joint, nullptr, &q)) return false;
    ShapeSkelRotationFromLocal(joint.object->GetTransform(), H::ReadUnsigned(L, 3), q);
    return true;
}

// One axis of the joint's rotation (the rows of the rotation matrix).
int ShapePushJointAxis(lua_State* L, int axis) {
    Quaternion q;
    if (!ShapeJointRotation(L, q)) return H::PushNils(L, 3);
    const float x = q.x, y = q.y, z = q.z, w = q.w;
    switch (axis) {
        case 0: return H::PushVector(L, x * x + w * w - y * y - z * z, 2 * (x * y - w * z), 2 * (x * z + w * y));
        case 1: return H::PushVector(L, 2 * (x * y + w * z), y * y + w * w - x * x - z * z, 2 * (y * z - w * x));
        default: return H::PushVector(L, 2 * (x * z - w * y), 2 * (y * z + w * x), z * z + w * w - x * x - y * y);
    }
}

int ShapeSetJointScale(const Vector3& scale, const ShapeJoint& joint) {
    ShapeWriteJoint(joint, [&](Pose& p) { p.vCustomScale = scale; });
    return 0;
}

}  // namespace

// ---- Names and counts ----

int shape_getSkeletonName(lua_State* L) {
    const GFXMeshInstance* instance = AIScriptAPI_Shape::ReadMeshInstance(L, 1);
    const GFXMesh* mesh = instance ? instance->GetGFXMesh() : nullptr;
    const GFXSkeleton* skeleton = mesh ? mesh->GetGFXSkeleton() : nullptr;
    return skeleton ? H::PushString(L, skeleton->GetName()) : H::PushEmptyText(L);
}

int shape_getSkeletonJointCount(lua_State* L) {
    const GFXSkinningData* data = ShapeSkinning(L, 1);
    return H::PushNumber(L, data ? double(data->GetJointCount()) : 0.0);
}

// The index truncated toward zero, its low byte used (256 reads joint 0).
int shape_getSkeletonJointNameAt(lua_State* L) {
    const GFXSkinningData* data = ShapeSkinning(L, 1);
    const GFXSkeleton* skeleton = data ? data->GetSkeleton() : nullptr;
    const uint8_t index = H::ReadByte(L, 2);
    if (!skeleton || index >= skeleton->GetJointCount()) return H::PushEmptyText(L);
    return H::PushString(L, skeleton->GetJointAt(index).sName);
}

int shape_getSkeletonJointParentJointName(lua_State* L) {
    ShapeJoint joint;
    if (!ShapeFindJoint(L, 2, joint)) return H::PushEmptyText(L);
    const GFXSkeleton* skeleton = joint.data->GetSkeleton();
    const uint32_t parent = skeleton->GetJointAt(joint.position).iParentID;
    uint32_t position = 0;
    if (parent == GFXSkeleton::kNoParent || !skeleton->SearchJointIndex(parent, position)) return H::PushEmptyText(L);
    return H::PushString(L, skeleton->GetJointAt(position).sName);
}

// ---- Joint posing ----

// The point taken into the object's local space, stored with its weight.
int shape_overrideSkeletonJointTranslation(lua_State* L) {
    ShapeJoint joint;
    Vector3 t;
    if (!ShapeFindJoint(L, 2, joint) || !H::ReadFiniteVector(L, 3, t, __func__)) return 0;
    const Transform& transform = joint.object->GetTransform();
    switch (H::ReadUnsigned(L, 6)) {
        case 0: transform.GlobalToLocal(t, true, true, true, false); break;
        case 1: transform.ParentToLocal(t, true, true, true, false); break;
        default: break;
    }
    const float weight = H::ReadFactor(L, 7);
    ShapeWriteJoint(joint, [&](Pose& p) {
        p.vTranslationOverride = t;
        p.fTranslationOverrideFactor = weight;
    });
    return 0;
}

int shape_overrideSkeletonJointRotation(lua_State* L) {
    ShapeJoint joint;
    Vector3 angles;
    if (!ShapeFindJoint(L, 2, joint) || !H::ReadFiniteVector(L, 3, angles, __func__)) return 0;
    Quaternion q = ShapeSkelFromAngles(angles);
    ShapeSkelRotationToLocal(joint.object->GetTransform(), H::ReadUnsigned(L, 6), q);
    const float weight = H::ReadFactor(L, 7);
    ShapeWriteJoint(joint, [&](Pose& p) {
        p.qRotationOverride = q;
        p.fRotationOverrideFactor = weight;
    });
    return 0;
}

int shape_setSkeletonJointCustomScale(lua_State* L) {
    ShapeJoint joint;
    Vector3 scale;
    if (!ShapeFindJoint(L, 2, joint) || !H::ReadFiniteVector(L, 3, scale, __func__)) return 0;
    return ShapeSetJointScale(scale, joint);
}

int shape_getSkeletonJointTranslation(lua_State* L) {
    ShapeJoint joint;
    Vector3 t;
    if (!ShapeFindJoint(L, 2, joint) || !ShapeReadJoint(joint, &t, nullptr)) return H::PushNils(L, 3);
    const Transform& transform = joint.object->GetTransform();
    switch (H::ReadUnsigned(L, 3)) {
        case 0: transform.LocalToGlobal(t, true, true, true, false); break;
        case 1: transform.LocalToParent(t, true, true, true, false); break;
        default: break;
    }
    return H::PushVector(L, t.x, t.y, t.z);
}

int shape_getSkeletonJointRotation(lua_State* L) {
    Quaternion q;
    Vector3 a;
    if (!ShapeJointRotation(L, q)) return H::PushNils(L, 3);
    q.GetAngles(a);
    const float k = H::kRadiansToDegrees;
    return H::PushVector(L, -(a.x * k), -(a.y * k), -(a.z * k));
}

int shape_getSkeletonJointXAxis(lua_State* L) { return ShapePushJointAxis(L, 0); }
int shape_getSkeletonJointYAxis(lua_State* L) { return ShapePushJointAxis(L, 1); }
int shape_getSkeletonJointZAxis(lua_State* L) { return ShapePushJointAxis(L, 2); }

// The skinning data's own guard refuses a cycle (and the object itself).
int shape_addSkeletonCloneModifier(lua_State* L) {
    GFXSkinningData* clone = ShapeSkinning(L, 1);
    GFXSkinningData* master = clone ? ShapeSkinning(L, 2) : nullptr;
    if (master) master->AddControlledInstance(clone);
    return 0;
}

// ---- The earlier setters (alias rows) ----

int shape_setSkeletonJointTranslation(lua_State* L) {
    ShapeJoint joint;
    Vector3 t;
    if (ShapeFindJoint(L, 2, joint) && H::ReadFiniteVector(L, 3, t, __func__))
        ShapeWriteJoint(joint, [&](Pose& p) { p.vRuntimeTranslation = t; });
    return 0;
}

int shape_setSkeletonJointRotation(lua_State* L) {
    ShapeJoint joint;
    Vector3 angles;
    if (ShapeFindJoint(L, 2, joint) && H::ReadFiniteVector(L, 3, angles, __func__)) {
        const Quaternion q = ShapeSkelFromAngles(angles);
        ShapeWriteJoint(joint, [&](Pose& p) { p.qRuntimeRotation = q; });
    }
    return 0;
}

int shape_setSkeletonJointUniformScale(lua_State* L) {
    ShapeJoint joint;
    const float s = H::ReadFloat(L, 3);
    if (!ShapeFindJoint(L, 2, joint) || !H::CheckFinite(__func__, {s})) return 0;
    return ShapeSetJointScale(Vector3(s, s, s), joint);
}

}  // namespace EngineCore
}  // namespace Tarvex
