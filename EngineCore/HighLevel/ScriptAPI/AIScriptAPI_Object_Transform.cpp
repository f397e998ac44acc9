// The "object" package's transform rows: translation, rotation, scale, axes,
// looking at a point, and points and vectors moved between an object's frames.
//
// Script angles are degrees. Euler angles build a rotation from the three
// angles negated; yaw, pitch and roll are taken as they are. A row whose
// placement numbers are not all finite leaves the object as it was: a NaN
// in one transform would spread to every child, the bounds and physics.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "EngineCore/HighLevel/AI/AIKernelContext.h"
#include "EngineCore/HighLevel/AI/AIStack.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/ScriptAPI/AIScriptAPI_Object.h"
#include "EngineCore/HighLevel/ScriptAPI/ScriptAPIHelpers.h"

namespace Tarvex {
namespace EngineCore {

namespace {

using H = ScriptAPIHelpers;

Transform* ObjectTransformOf(lua_State* L, int index) {
    Object* object = H::ReadObject(L, index);
    return object ? &object->GetTransform() : nullptr;
}

// The rotation last built from three angles, kept with the bits of the
// degrees it was built from (the radians follow from them): the sines and
// cosines cost more than the rest of a row, and a frame's handlers mostly
// turn by the same step (a constant, or one scaled by the frame time). Bits,
// not values, are compared: 0 and -0 build different rotations. Rows run on
// the main thread only.
class ObjectTransformTurnMemo {
public:
    // What `build` makes of the degrees, built again only when they differ
    // from the last ones.
    template <class Build>
    __attribute__((always_inline)) const Quaternion& Get(const Vector3& degrees, Build build) {
        if (__builtin_expect(!Peek(degrees), 0)) {
            build(qTurn, degrees);
            const float angles[3] = {degrees.x, degrees.y, degrees.z};
            std::memcpy(aBits, angles, sizeof aBits);
            bBuilt = true;
            bSlotsKnown = false;
        }
        return qTurn;
    }
    // The rotation kept when the degrees were last given as these very
    // argument slots (the doubles' bits, see KnowSlots); null otherwise. The
    // same doubles make the same floats: no conversion, no finiteness test.
    __attribute__((always_inline)) const Quaternion* PeekSlots(const uint64_t (&slots)[3]) const {
        return bSlotsKnown && slots[0] == aSlotBits[0] && slots[1] == aSlotBits[1] && slots[2] == aSlotBits[2]
                   ? &qTurn
                   : nullptr;
    }
    // Notes that these slots' numbers, made floats, are the degrees the
    // rotation kept was built from (Peek answered it for them), until the
    // next build.
    void KnowSlots(const uint64_t (&slots)[3]) {
        std::memcpy(aSlotBits, slots, sizeof aSlotBits);
        bSlotsKnown = true;
    }
    // The rotation kept when it was built from these very degrees; null
    // otherwise (Get then builds it). Makes no call.
    __attribute__((always_inline)) const Quaternion* Peek(const Vector3& degrees) const {
        const float angles[3] = {degrees.x, degrees.y, degrees.z};
        uint32_t bits[3];
        std::memcpy(bits, angles, sizeof bits);
        return bBuilt && bits[0] == aBits[0] && bits[1] == aBits[1] && bits[2] == aBits[2] ? &qTurn : nullptr;
    }

private:
    uint32_t aBits[3] = {0, 0, 0};
    uint64_t aSlotBits[3] = {0, 0, 0};
    Quaternion qTurn;
    bool bBuilt = false;
    bool bSlotsKnown = false;
};

ObjectTransformTurnMemo oObjectTransformAnglesMemo;
ObjectTransformTurnMemo oObjectTransformYawPitchRollMemo;

// The rotation of Euler angles in degrees.
__attribute__((always_inline)) inline const Quaternion& ObjectTransformAnglesTurn(const Vector3& a) {
    return oObjectTransformAnglesMemo.Get(a, [](Quaternion& q, const Vector3& d) {
        const float k = H::kDegreesToRadians;
        q.SetAngles(-d.x * k, -d.y * k, -d.z * k);
    });
}

// The rotation of yaw, pitch and roll in degrees.
__attribute__((always_inline)) inline const Quaternion& ObjectTransformYawPitchRollTurn(const Vector3& a) {
    return oObjectTransformYawPitchRollMemo.Get(a, [](Quaternion& q, const Vector3& d) {
        const float k = H::kDegreesToRadians;
        q.SetYawPitchRoll(d.x * k, d.y * k, d.z * k);
    });
}

// Euler angles (degrees) from arguments first..first+2; false when not finite.
bool ObjectTransformReadAngles(lua_State* L, int first, Quaternion& out) {
    Vector3 a;
    if (!H::ReadFiniteVector(L, first, a)) return false;
    out = ObjectTransformAnglesTurn(a);
    return true;
}

bool ObjectTransformReadYawPitchRoll(lua_State* L, int first, Quaternion& out) {
    Vector3 a;
    if (!H::ReadFiniteVector(L, first, a)) return false;
    out = ObjectTransformYawPitchRollTurn(a);
    return true;
}

// The transform of argument 1, the numbers of arguments 2..4 and the space of
// argument 5, through the call's slots found once: the shape of every turn
// and move row, the calls a game script makes most. False when the handle
// fails or a number is not finite (the space is then not read).
__attribute__((always_inline)) inline bool ObjectTransformReadPlacement(lua_State* L, Transform*& t, Vector3& v,
                                                                        Space& space) {
    const ScriptStackSlots::Span slots(L);
    Object* object = H::ReadObject(slots, L, 1);
    if (!object) return false;
    v = H::ReadVector(slots, L, 2);
    if (!H::IsFinite(v)) return false;
    space = Space(H::ReadUnsigned(slots, L, 5));
    t = &object->GetTransform();
    return true;
}

// The number whose bits a slot holds (ScriptStackSlots::IsNumberBits).
double ObjectTransformNumberOf(uint64_t bits) {
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// ObjectTransformReadPlacement's answer in its usual case, read without a
// call: the object known to PeekObject, arguments 2..5 plain numbers in place,
// the first three finite. False whenever any of that is not so; the row then
// reads in full, which answers alike wherever this answers. Rows that take
// this path first and go to the full read only when it fails need no frame
// on their usual path.
__attribute__((always_inline)) inline bool ObjectTransformPeekSlots(lua_State* L, Transform*& t,
                                                                    uint64_t (&numbers)[3], Space& space) {
    const ScriptStackSlots::Span slots(L);
    const uintptr_t first = slots.FindFirstSlots(5);
    if (!first) return false;
    const uint64_t x = ScriptStackSlots::Span::BitsAt(first + 8), y = ScriptStackSlots::Span::BitsAt(first + 16),
                   z = ScriptStackSlots::Span::BitsAt(first + 24), s = ScriptStackSlots::Span::BitsAt(first + 32);
    if (!ScriptStackSlots::IsNumberBits(x) || !ScriptStackSlots::IsNumberBits(y) ||
        !ScriptStackSlots::IsNumberBits(z) || !ScriptStackSlots::IsNumberBits(s))
        return false;
    // The handler's own object, asked for just before, most often: then the
    // handle's record is not read.
    const uint64_t handle = ScriptStackSlots::Span::BitsAt(first);
    const AIStack* stack = AIKernelContext::PublishedAIStack();
    Object* object = stack ? static_cast<Object*>(stack->PeekNewObjectHandle(L, handle)) : nullptr;
    if (!object) object = H::PeekObjectOfBits(L, handle);
    if (!object) return false;
    numbers[0] = x;
    numbers[1] = y;
    numbers[2] = z;
    // The local space, the one scripts pass most, by its bits.
    constexpr uint64_t kLocalSpaceBits = 0x4000000000000000ull;  // 2.0
    space = s == kLocalSpaceBits ? kLocalSpace : Space(H::ToUnsigned(ObjectTransformNumberOf(s)));
    t = &object->GetTransform();
    return true;
}

// The floats of three slots' numbers; false when one is not finite.
__attribute__((always_inline)) inline bool ObjectTransformFiniteVector(const uint64_t (&numbers)[3], Vector3& v) {
    v = Vector3(float(ObjectTransformNumberOf(numbers[0])), float(ObjectTransformNumberOf(numbers[1])),
                float(ObjectTransformNumberOf(numbers[2])));
    return H::IsFinite(v);
}

// PeekSlots with the three numbers as a finite vector.
__attribute__((always_inline)) inline bool ObjectTransformPeekPlacement(lua_State* L, Transform*& t, Vector3& v,
                                                                        Space& space) {
    uint64_t numbers[3];
    Transform* peeked;
    Space peekedSpace;
    if (!ObjectTransformPeekSlots(L, peeked, numbers, peekedSpace) || !ObjectTransformFiniteVector(numbers, v))
        return false;
    t = peeked;
    space = peekedSpace;
    return true;
}

int ObjectTransformPushVector(lua_State* L, const Vector3& v) { return H::PushVector(L, v.x, v.y, v.z); }

int ObjectTransformPushAxis(lua_State* L, int axis) {
    const Transform* t = ObjectTransformOf(L, 1);
    if (!t) return H::PushZeros(L, 3);
    const Space space = H::ReadSpace(L, 2);
    return ObjectTransformPushVector(
        L, axis == 0 ? t->GetXAxis(space) : (axis == 1 ? t->GetYAxis(space) : t->GetZAxis(space)));
}

// The rotation `Turn` makes of arguments 2..4, set in the space of argument 5,
// every step asked in full.
template <const Quaternion& (*Turn)(const Vector3&)>
__attribute__((noinline)) int ObjectTransformSetRotationInFull(lua_State* L, bool turn) {
    Transform* t;
    Vector3 angles;
    Space space;
    if (ObjectTransformReadPlacement(L, t, angles, space)) {
        const Quaternion& q = Turn(angles);
        if (turn)
            t->Rotate(q, space);
        else
            t->SetRotation(q, space);
    }
    return 0;
}

// The same, through the peeked placement and the rotation `Memo` keeps
// when both are there: the usual call makes no call of its own. The memo is
// asked first by the slots' bits (a handler's constant step: no conversion),
// then by the degrees, which then become its slots. The local space is spelt
// out so that its path has no test of the space.
template <const Quaternion& (*Turn)(const Vector3&), ObjectTransformTurnMemo& Memo>
__attribute__((always_inline)) inline int ObjectTransformSetRotation(lua_State* L, bool turn) {
    Transform* t;
    uint64_t numbers[3];
    Space space;
    if (ObjectTransformPeekSlots(L, t, numbers, space)) {
        const Quaternion* q = Memo.PeekSlots(numbers);
        if (!q) {
            Vector3 angles;
            if (ObjectTransformFiniteVector(numbers, angles) && (q = Memo.Peek(angles))) Memo.KnowSlots(numbers);
        }
        if (q) {
            if (turn)
                space == kLocalSpace ? t->Rotate(*q, kLocalSpace) : t->Rotate(*q, space);
            else
                space == kLocalSpace ? t->SetRotation(*q, kLocalSpace) : t->SetRotation(*q, space);
            return 0;
        }
    }
    return ObjectTransformSetRotationInFull<Turn>(L, turn);
}

// Part of the way from the global rotation to the one of arguments 2..4.
int ObjectTransformRotateTo(lua_State* L, bool (*read)(lua_State*, int, Quaternion&)) {
    Transform* t = ObjectTransformOf(L, 1);
    Quaternion q;
    if (t && read(L, 2, q))
        t->SetRotation(Quaternion::Blend(t->GetRotation(kGlobalSpace), q, H::ReadFactor(L, 6)), H::ReadSpace(L, 5));
    return 0;
}

int ObjectTransformLookAt(lua_State* L, bool withUp) {
    Transform* t = ObjectTransformOf(L, 1);
    Vector3 point, up(0.0f, 1.0f, 0.0f);
    if (!t || !H::ReadFiniteVector(L, 2, point) || (withUp && !H::ReadFiniteVector(L, 5, up))) return 0;
    const int next = withUp ? 8 : 5;
    // The factor goes as given: the transform leaves the object alone for a
    // negative or NaN factor and goes all the way from 1 on.
    t->Target(point, up, H::ReadFloat(L, next + 1), H::ReadSpace(L, next));
    return 0;
}

// Moves v from the space of argument 5 to that of argument 6; vectors are
// turned and sheared, points also moved and scaled.
int ObjectTransformConvert(lua_State* L, bool point) {
    Vector3 v = H::ReadVector(L, 2);
    const Transform* t = ObjectTransformOf(L, 1);
    if (!t) return ObjectTransformPushVector(L, v);
    const uint32_t from = H::ReadUnsigned(L, 5), to = H::ReadUnsigned(L, 6);
    const bool p = point;
    if (from == kGlobalSpace && to == kParentSpace) {
        t->GlobalToParent(v, p, true, p, true);
    } else if (from == kGlobalSpace && to == kLocalSpace) {
        t->GlobalToLocal(v, p, true, p, true);
    } else if (from == kParentSpace && to == kGlobalSpace) {
        if (t->GetParent()) t->GetParent()->LocalToGlobal(v, p, true, p, true);
    } else if (from == kParentSpace && to == kLocalSpace) {
        t->ParentToLocal(v, p, true, p, true);
    } else if (from == kLocalSpace && to == kGlobalSpace) {
        t->LocalToGlobal(v, p, true, p, true);
    } else if (from == kLocalSpace && to == kParentSpace) {
        t->LocalToParent(v, p, true, p, true);
    }
    return ObjectTransformPushVector(L, v);
}

}  // namespace

int object_getTranslation(lua_State* L) {
    const Transform* t = ObjectTransformOf(L, 1);
    return t ? ObjectTransformPushVector(L, t->GetTranslation(H::ReadSpace(L, 2))) : H::PushZeros(L, 3);
}

int object_getRotation(lua_State* L) {
    const Transform* t = ObjectTransformOf(L, 1);
    if (!t) return H::PushZeros(L, 3);
    Vector3 a;
    t->GetRotation(H::ReadSpace(L, 2)).GetAngles(a);
    const float k = H::kRadiansToDegrees;
    // 0 - x rather than -x: the identity reads as 0, not -0.
    return ObjectTransformPushVector(L, Vector3(0.0f - a.x * k, 0.0f - a.y * k, 0.0f - a.z * k));
}

int object_getScale(lua_State* L) {
    const Transform* t = ObjectTransformOf(L, 1);
    return t ? ObjectTransformPushVector(L, t->GetScale()) : H::PushVector(L, 1.0f, 1.0f, 1.0f);
}

// The way the object faces: its -Z axis, normalised.
int object_getDirection(lua_State* L) {
    const Transform* t = ObjectTransformOf(L, 1);
    if (!t) return H::PushZeros(L, 3);
    const Vector3 z = t->GetZAxis(H::ReadSpace(L, 2));
    const float squared = z.GetSquaredLength();
    if (!(squared > 1e-10f)) return H::PushZeros(L, 3);
    const float k = 1.0f / std::sqrt(squared);
    return ObjectTransformPushVector(L, Vector3(0.0f - z.x * k, 0.0f - z.y * k, 0.0f - z.z * k));
}

int object_getXAxis(lua_State* L) { return ObjectTransformPushAxis(L, 0); }
int object_getYAxis(lua_State* L) { return ObjectTransformPushAxis(L, 1); }
int object_getZAxis(lua_State* L) { return ObjectTransformPushAxis(L, 2); }

int object_resetTranslation(lua_State* L) {
    if (Transform* t = ObjectTransformOf(L, 1)) t->SetTranslation(Vector3(), H::ReadSpace(L, 2));
    return 0;
}

int object_matchTranslation(lua_State* L) {
    Transform* t = ObjectTransformOf(L, 1);
    const Transform* other = ObjectTransformOf(L, 2);
    if (t && other) {
        const Space space = H::ReadSpace(L, 3);
        t->SetTranslation(other->GetTranslation(space), space);
    }
    return 0;
}

namespace {

// A placement row (`Move`: set or add the translation) in full, for the calls
// the peek does not answer.
template <void (Transform::*Move)(const Vector3&, Space)>
__attribute__((noinline)) int ObjectTransformPlaceInFull(lua_State* L) {
    Transform* t;
    Vector3 v;
    Space space;
    if (ObjectTransformReadPlacement(L, t, v, space)) (t->*Move)(v, space);
    return 0;
}

// The same through the peeked placement when it answers; the local space is
// spelt out so that its path has no test of the space.
template <void (Transform::*Move)(const Vector3&, Space)>
__attribute__((always_inline)) inline int ObjectTransformPlace(lua_State* L) {
    Transform* t;
    Vector3 v;
    Space space;
    if (!ObjectTransformPeekPlacement(L, t, v, space)) return ObjectTransformPlaceInFull<Move>(L);
    space == kLocalSpace ? (t->*Move)(v, kLocalSpace) : (t->*Move)(v, space);
    return 0;
}

}  // namespace

int object_setTranslation(lua_State* L) { return ObjectTransformPlace<&Transform::SetTranslation>(L); }

int object_translate(lua_State* L) { return ObjectTransformPlace<&Transform::Translate>(L); }

// Mixes the global position with the point given, whatever the space: for an
// object without a parent, or in the global space, a move part of the way.
int object_translateTo(lua_State* L) {
    Transform* t = ObjectTransformOf(L, 1);
    Vector3 p;
    if (t && H::ReadFiniteVector(L, 2, p)) {
        const Vector3 c = t->GetTranslation(kGlobalSpace);
        t->SetTranslation(c + (p - c) * H::ReadFactor(L, 6), H::ReadSpace(L, 5));
    }
    return 0;
}

int object_resetRotation(lua_State* L) {
    if (Transform* t = ObjectTransformOf(L, 1)) t->SetRotation(Quaternion(), H::ReadSpace(L, 2));
    return 0;
}

int object_matchRotation(lua_State* L) {
    Transform* t = ObjectTransformOf(L, 1);
    const Transform* other = ObjectTransformOf(L, 2);
    if (t && other) {
        const Space space = H::ReadSpace(L, 3);
        t->SetRotation(other->GetRotation(space), space);
    }
    return 0;
}

int object_setRotation(lua_State* L) {
    return ObjectTransformSetRotation<&ObjectTransformAnglesTurn, oObjectTransformAnglesMemo>(L, false);
}

int object_setRotationYPR(lua_State* L) {
    return ObjectTransformSetRotation<&ObjectTransformYawPitchRollTurn, oObjectTransformYawPitchRollMemo>(L, false);
}

int object_rotate(lua_State* L) {
    return ObjectTransformSetRotation<&ObjectTransformAnglesTurn, oObjectTransformAnglesMemo>(L, true);
}

int object_rotateYPR(lua_State* L) {
    return ObjectTransformSetRotation<&ObjectTransformYawPitchRollTurn, oObjectTransformYawPitchRollMemo>(L, true);
}

int object_rotateTo(lua_State* L) { return ObjectTransformRotateTo(L, &ObjectTransformReadAngles); }

int object_rotateToYPR(lua_State* L) { return ObjectTransformRotateTo(L, &ObjectTransformReadYawPitchRoll); }

// Also the hidden rotateAroundTo, whose factor (argument 9) is not read.
int object_rotateAround(lua_State* L) {
    Transform* t = ObjectTransformOf(L, 1);
    Vector3 pivot;
    Quaternion q;
    if (t && H::ReadFiniteVector(L, 2, pivot) && ObjectTransformReadAngles(L, 5, q))
        t->RotateAround(pivot, q, H::ReadSpace(L, 8));
    return 0;
}

int object_lookAt(lua_State* L) { return ObjectTransformLookAt(L, false); }
int object_lookAtWithUp(lua_State* L) { return ObjectTransformLookAt(L, true); }

// Any finite scale is stored, zero and negative ones included.
int object_setUniformScale(lua_State* L) {
    Transform* t = ObjectTransformOf(L, 1);
    const float s = H::ReadFloat(L, 2);
    if (t && std::isfinite(s)) t->SetScale(Vector3(s, s, s));
    return 0;
}

int object_setScale(lua_State* L) {
    Transform* t = ObjectTransformOf(L, 1);
    Vector3 s;
    if (t && H::ReadFiniteVector(L, 2, s)) t->SetScale(s);
    return 0;
}

int object_transformVector(lua_State* L) { return ObjectTransformConvert(L, false); }
int object_transformPoint(lua_State* L) { return ObjectTransformConvert(L, true); }

// Hidden: object, start point, an unread number, end point, space, factor.
int object_interpolateTranslation(lua_State* L) {
    Transform* t = ObjectTransformOf(L, 1);
    Vector3 a, b;
    if (t && H::ReadFiniteVector(L, 2, a) && H::ReadFiniteVector(L, 6, b))
        t->SetTranslation(a + (b - a) * H::ReadFactor(L, 10), H::ReadSpace(L, 9));
    return 0;
}

// Hidden: object, start angles, an unread number, end angles, space, factor.
int object_interpolateRotation(lua_State* L) {
    Transform* t = ObjectTransformOf(L, 1);
    Quaternion a, b;
    if (t && ObjectTransformReadAngles(L, 2, a) && ObjectTransformReadAngles(L, 6, b))
        t->SetRotation(Quaternion::Blend(a, b, H::ReadFactor(L, 10)), H::ReadSpace(L, 9));
    return 0;
}

}  // namespace EngineCore
}  // namespace Tarvex
