// AnimCurve: the keys of one animated quantity (a vector, a rotation, a
// float...) as one packed byte array sorted by key frame, evaluated at any
// fractional frame; AnimTrack (AnimTrack.h) wraps exactly one curve.
//
// One key is a little-endian u32 frame followed by the value's floats, no
// padding; the bytes stay exactly as the file holds them and are read with
// memcpy. Keys are kept in increasing frame order, one per frame, by the
// editing operations; loading trusts the file's order but bounds every count
// by the bytes its section holds.
// Evaluation allocates nothing. Not thread-safe: the owner serialises access.
#pragma once

#include <cstdint>

#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/Quaternion.h"
#include "EngineCore/LowLevel/Core/Vector2.h"
#include "EngineCore/LowLevel/Core/Vector3.h"
#include "EngineCore/LowLevel/Core/Vector4.h"

namespace Tarvex {
namespace EngineCore {

class File;

class AnimCurve {
public:
    enum KeyType : uint8_t {
        kKeyTypeNone = 0,
        kKeyTypeVector3 = 1,
        kKeyTypeQuaternion = 2,
        kKeyTypeFloat = 3,
        kKeyTypeVector2 = 4,
        kKeyTypeVector4 = 5,
    };
    static constexpr uint32_t kNoKey = 0xFFFFFFFFu;

    AnimCurve() = default;

    // Sets the type on an empty curve (key bytes are left alone).
    void SetKeyType(KeyType type) {
        iKeyType = type;
        ComputeKeySize();
    }
    KeyType GetKeyType() const { return KeyType(iKeyType); }
    uint8_t GetKeySize() const { return iKeySize; }
    void ComputeKeySize() { iKeySize = KeySizeOf(iKeyType); }
    // 16, 20, 8, 12, 20 for types 1..5; 0 for anything else.
    static uint8_t KeySizeOf(uint8_t type);
    uint32_t GetKeyCount() const { return iKeySize ? oKeys.GetSize() / iKeySize : 0; }
    uint32_t GetKeyFrameAt(uint32_t index) const;
    const Buffer& GetKeys() const { return oKeys; }
    // Drops all keys (the storage stays).
    void Empty() { oKeys.SetDataSize(0); }
    uint32_t ComputeSystemMemoryUsed() const { return oKeys.GetSize(); }
    void RemoveKeyAt(uint32_t index);

    // Brackets `frame` by key positions (kNoKey for none); false without keys.
    bool FindKeyInterval(float frame, uint32_t& before, uint32_t& after) const;

    bool AddKey(uint32_t frame, float value) { return Insert(kKeyTypeFloat, frame, &value, 1, false); }
    bool AddKey(uint32_t frame, const Vector2& v) { return Insert(kKeyTypeVector2, frame, &v.x, 2, false); }
    bool AddKey(uint32_t frame, const Vector3& v) { return Insert(kKeyTypeVector3, frame, &v.x, 3, false); }
    bool AddKey(uint32_t frame, const Vector4& v) { return Insert(kKeyTypeVector4, frame, &v.x, 4, false); }
    bool AddKey(uint32_t frame, const Quaternion& q);
    bool SetKey(uint32_t frame, float value) { return Insert(kKeyTypeFloat, frame, &value, 1, true); }
    bool SetKey(uint32_t frame, const Vector2& v) { return Insert(kKeyTypeVector2, frame, &v.x, 2, true); }
    bool SetKey(uint32_t frame, const Vector3& v) { return Insert(kKeyTypeVector3, frame, &v.x, 3, true); }
    bool SetKey(uint32_t frame, const Vector4& v) { return Insert(kKeyTypeVector4, frame, &v.x, 4, true); }
    bool SetKey(uint32_t frame, const Quaternion& q);

    // The value at `frame`: the first or last key's outside the keys, linear
    // (spherical for rotations) between them. False, result untouched, for
    // another key type or no keys.
    bool Evaluate(float frame, float& out) const { return Lerp(kKeyTypeFloat, frame, &out, 1); }
    bool Evaluate(float frame, Vector2& out) const { return Lerp(kKeyTypeVector2, frame, &out.x, 2); }
    bool Evaluate(float frame, Vector3& out) const { return Lerp(kKeyTypeVector3, frame, &out.x, 3); }
    bool Evaluate(float frame, Vector4& out) const { return Lerp(kKeyTypeVector4, frame, &out.x, 4); }
    bool Evaluate(float frame, Quaternion& out) const;

    // Rewrites rotation keys so that Euler angles never jump by more than π.
    bool MakeRotationsContinuous();
    // Drops interior keys equal (byte for byte) to both neighbours.
    bool Optimize();
    // Multiplies every value float (not rotations) by the factor.
    bool Scale(float factor);

    // The curve section; `version` is the enclosing clip file's. A damaged
    // section (a count beyond its bytes, or not a whole number of keys) is
    // skipped with a warning; false only when it cannot be entered.
    bool Load(File& file, uint8_t version);
    bool Save(File& file) const;

private:
    bool Insert(uint8_t type, uint32_t frame, const float* value, uint32_t n, bool replace);
    bool Lerp(uint8_t type, float frame, float* out, uint32_t n) const;
    const uint8_t* KeyAt(uint32_t index) const { return oKeys.GetData() + size_t(index) * iKeySize; }

    uint8_t iKeyType = kKeyTypeNone;
    uint8_t iKeySize = 0;
    Buffer oKeys;
};

}  // namespace EngineCore
}  // namespace Tarvex
