// The "object" package's transform rows: translation, rotation, scale, axes,
// looking at a point, and points and vectors moved between an object's frames.
//
// Script angles are degrees. Euler angles build a rotation from the three
// angles negated; yaw, pitch and roll are taken as they are. A row whose
// placement numbers are not all finite leaves the object as it was: a NaN
// in one transform would spread to every child, the bounds and physics.
#include <cmath>
#include <cstdint>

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

// The rotation of Euler angles in degrees. Built anew on every call: a
// rotation kept by its angles' bits answered only runs of equal turns, and a
// game's objects turn by angles of their own that change from frame to frame;
// on the moving-object frame of 10,000 objects so turned
// (BM_GameFrameMovingAIObjects/10000, callgrind) the frame ran 2,491
// instructions per object without it against 2,656 with it.
Quaternion ObjectTransformAnglesTurn(const Vector3& d) {
    const float k = H::kDegreesToRadians;
    Quaternion q;
    q.SetAngles(-d.x * k, -d.y * k, -d.z * k);
    return q;
}

// The rotation of yaw, pitch and roll in degrees.
Quaternion ObjectTransformYawPitchRollTurn(const Vector3& d) {
    const float k = H::kDegreesToRadians;
    Quaternion q;
    q.SetYawPitchRoll(d.x * k, d.y * k, d.z * k);
    return q;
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
// fails or a number is not finite (the space is then not read). Forced
// inline: left to itself the compiler makes one call of it for both the turn
// and the move rows, which callgrind shows on each.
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

int ObjectTransformPushVector(lua_State* L, const Vector3& v) { return H::PushVector(L, v.x, v.y, v.z); }

int ObjectTransformPushAxis(lua_State* L, int axis) {
    const Transform* t = ObjectTransformOf(L, 1);
    if (!t) return H::PushZeros(L, 3);
    const Space space = H::ReadSpace(L, 2);
    return ObjectTransformPushVector(
        L, axis == 0 ? t->GetXAxis(space) : (axis == 1 ? t->GetYAxis(space) : t->GetZAxis(space)));
}

// The rotation `Turn` makes of arguments 2..4, set in the space of argument 5
// (`turn`: added to the object's own).
template <Quaternion (*Turn)(const Vector3&)>
int ObjectTransformSetRotation(lua_State* L, bool turn) {
    Transform* t;
    Vector3 angles;
    Space space;
    if (ObjectTransformReadPlacement(L, t, angles, space)) {
        const Quaternion q = Turn(angles);
        if (turn)
            t->Rotate(q, space);
        else
            t->SetRotation(q, space);
    }
    return 0;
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

// A placement row (`Move`: set or add the translation).
template <void (Transform::*Move)(const Vector3&, Space)>
int ObjectTransformPlace(lua_State* L) {
    Transform* t;
    Vector3 v;
    Space space;
    if (ObjectTransformReadPlacement(L, t, v, space)) (t->*Move)(v, space);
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

int object_setRotation(lua_State* L) { return ObjectTransformSetRotation<&ObjectTransformAnglesTurn>(L, false); }

int object_setRotationYPR(lua_State* L) {
    return ObjectTransformSetRotation<&ObjectTransformYawPitchRollTurn>(L, false);
}

int object_rotate(lua_State* L) { return ObjectTransformSetRotation<&ObjectTransformAnglesTurn>(L, true); }

int object_rotateYPR(lua_State* L) { return ObjectTransformSetRotation<&ObjectTransformYawPitchRollTurn>(L, true); }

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

namespace {

// The object of a handle key given by LuaJIT's FFI, resolved as ReadObject
// resolves it, when `x`, `y` and `z` are finite (as floats, then in `v`);
// null otherwise.
Object* ObjectTransformPlaceableByFFI(uint32_t key, double x, double y, double z, Vector3& v) {
    v = Vector3(static_cast<float>(x), static_cast<float>(y), static_cast<float>(z));
    AIStack* stack = H::IsFinite(v) ? H::GetAIStack() : nullptr;
    const AIStack::Handle* record = stack ? stack->GetTemporaryHandle(key) : nullptr;
    if (!record || !record->pObject || record->iKind != AIStack::kHandleObject ||
        AIObjectTokens::Resolve(record->iIdentity) != record->pObject)
        return nullptr;
    return static_cast<Object*>(record->pObject);
}

}  // namespace

// The FFI's forms of object.rotate and object.translate: 1 when done, 0 when
// the row's C function is to do it (a handle that fails, numbers that are not
// finite), which then logs what it logs. Never raise a Lua error.
extern "C" int TvxObjectRotateByFFI(uint32_t key, double x, double y, double z, double space) {
    Vector3 v;
    Object* object = ObjectTransformPlaceableByFFI(key, x, y, z, v);
    if (!object) return 0;
    object->GetTransform().Rotate(ObjectTransformAnglesTurn(v), Space(H::ToUnsigned(space)));
    return 1;
}

extern "C" int TvxObjectTranslateByFFI(uint32_t key, double x, double y, double z, double space) {
    Vector3 v;
    Object* object = ObjectTransformPlaceableByFFI(key, x, y, z, v);
    if (!object) return 0;
    object->GetTransform().Translate(v, Space(H::ToUnsigned(space)));
    return 1;
}

namespace {

// Made with ffi, the two C functions, the two FFI functions and the key table
// (ScriptAPIHelpers::PushHandleKeysByFFI); answers the two wrappers. Each
// takes the FFI path when its arguments are a handle of the table and four
// numbers, and the C function's otherwise (all arguments as given).
const char kPlacementWrappers[] =
    "local ffi, rotate, translate, frotate, ftranslate, keys = ... "
    "ffi.cdef('typedef int (*TvxPlaceByFFI)(uint32_t, double, double, double, double);') "
    "local cast, type = ffi.cast, type "
    "local function wrap(c, f) f = cast('TvxPlaceByFFI', f) "
    "return function(...) local o, x, y, z, s = ... local key = keys[o] "
    "if key and type(x) == 'number' and type(y) == 'number' and type(z) == 'number' "
    "and type(s) == 'number' and f(key, x, y, z, s) ~= 0 then return end return c(...) end end "
    "return wrap(rotate, frotate), wrap(translate, ftranslate)";

int ObjectTransformInstallFFI(lua_State* L) {
    lua_getfield(L, LUA_GLOBALSINDEX, "object");
    if (!lua_istable(L, -1)) return 0;
    const int table = lua_gettop(L);
    lua_getfield(L, table, "rotate");
    lua_getfield(L, table, "translate");
    if (lua_tocfunction(L, -2) != &object_rotate || lua_tocfunction(L, -1) != &object_translate) return 0;
    if (!H::LoadWithFFI(L, kPlacementWrappers, sizeof kPlacementWrappers - 1, "=object")) return 0;
    lua_pushvalue(L, table + 1);
    lua_pushvalue(L, table + 2);
    lua_pushlightuserdata(L, reinterpret_cast<void*>(&TvxObjectRotateByFFI));
    lua_pushlightuserdata(L, reinterpret_cast<void*>(&TvxObjectTranslateByFFI));
    H::PushHandleKeysByFFI(L, true);
    lua_call(L, 6, 2);
    lua_setfield(L, table, "translate");
    lua_setfield(L, table, "rotate");
    return 0;
}

}  // namespace

bool object_InstallPlacementByFFI(lua_State* L) { return lua_cpcall(L, ObjectTransformInstallFFI, nullptr) == 0; }

}  // namespace EngineCore
}  // namespace Tarvex
