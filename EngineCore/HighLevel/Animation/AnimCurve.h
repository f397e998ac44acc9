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

#include <cmath>
#include <cstdint>
#include <cstring>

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
    uint32_t GetKeyCount() const { return CountKeys(oKeys.GetSize(), iKeySize); }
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
    bool Evaluate(float frame, float& out) const { return Lerp<1>(kKeyTypeFloat, frame, &out); }
    bool Evaluate(float frame, Vector2& out) const { return Lerp<2>(kKeyTypeVector2, frame, &out.x); }
    bool Evaluate(float frame, Vector3& out) const { return Lerp<3>(kKeyTypeVector3, frame, &out.x); }
    bool Evaluate(float frame, Vector4& out) const { return Lerp<4>(kKeyTypeVector4, frame, &out.x); }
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
    template <uint32_t N>
    bool Lerp(uint8_t type, float frame, float* out) const;
    // Bytes over key size, with the sizes in use divided by constants (this
    // sits on the evaluation path).
    static uint32_t CountKeys(uint32_t bytes, uint8_t keySize) {
        switch (keySize) {
            case 8: return bytes / 8;
            case 12: return bytes / 12;
            case 16: return bytes / 16;
            case 20: return bytes / 20;
            default: return keySize ? bytes / keySize : 0;
        }
    }
    const uint8_t* KeyAt(uint32_t index) const { return oKeys.GetData() + size_t(index) * iKeySize; }
    static uint32_t ReadFrame(const uint8_t* key) {
        uint32_t f;
        std::memcpy(&f, key, 4);
        return f;
    }
    static void ReadValue(const uint8_t* key, float* out, uint32_t n) { std::memcpy(out, key + 4, size_t(n) * 4); }

    uint8_t iKeyType = kKeyTypeNone;
    uint8_t iKeySize = 0;
    Buffer oKeys;
};

// ---------------------------------------------------------------------------
// Evaluation (inline: it runs per animated channel and frame)

inline bool AnimCurve::FindKeyInterval(float x, uint32_t& before, uint32_t& after) const {
    before = after = kNoKey;
    const uint32_t n = GetKeyCount();
    if (n == 0) return false;
    if (x >= float(AnimCurve::ReadFrame(KeyAt(n - 1)))) {
        before = n - 1;
        return true;
    }
    if (x <= float(AnimCurve::ReadFrame(KeyAt(0)))) {
        after = 0;
        return true;
    }
    uint32_t lo = 0, hi = n;
    while (lo + 1 != hi) {
        const uint32_t mid = (lo + hi) / 2;
        if (x < float(AnimCurve::ReadFrame(KeyAt(mid)))) hi = mid;
        else lo = mid;
    }
    before = lo;
    after = hi;
    return true;
}

template <uint32_t n>
inline bool AnimCurve::Lerp(uint8_t type, float x, float* out) const {
    if (iKeyType != type) return false;
    uint32_t before, after;
    if (!FindKeyInterval(x, before, after)) return false;
    if (before == kNoKey) {
        AnimCurve::ReadValue(KeyAt(after), out, n);
        return true;
    }
    if (after == kNoKey) {
        AnimCurve::ReadValue(KeyAt(before), out, n);
        return true;
    }
    float a[4], b[4];
    const uint8_t* ka = KeyAt(before);
    const uint8_t* kb = KeyAt(after);
    AnimCurve::ReadValue(ka, a, n);
    AnimCurve::ReadValue(kb, b, n);
    const float ta = float(AnimCurve::ReadFrame(ka)), tb = float(AnimCurve::ReadFrame(kb));
    const float d = tb - ta;
    const float s = std::fabs(d) >= 0.000001f ? (x - ta) / d : 0.0f;
    for (uint32_t k = 0; k < n; ++k) out[k] = a[k] + s * (b[k] - a[k]);
    return true;
}


inline bool AnimCurve::Evaluate(float x, Quaternion& out) const {
    if (iKeyType != kKeyTypeQuaternion) return false;
    uint32_t before, after;
    if (!FindKeyInterval(x, before, after)) return false;
    float a[4], b[4];
    if (before == kNoKey || after == kNoKey) {
        AnimCurve::ReadValue(KeyAt(before == kNoKey ? after : before), a, 4);
        out = Quaternion(a[0], a[1], a[2], a[3]);
        return true;
    }
    const uint8_t* ka = KeyAt(before);
    const uint8_t* kb = KeyAt(after);
    AnimCurve::ReadValue(ka, a, 4);
    AnimCurve::ReadValue(kb, b, 4);
    const float ta = float(AnimCurve::ReadFrame(ka)), tb = float(AnimCurve::ReadFrame(kb));
    const float d = tb - ta;
    const float s = std::fabs(d) >= 0.000001f ? (x - ta) / d : 0.0f;
    float k = a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3];
    if (k < 0.0f) {
        for (float& c : b) c = -c;
        k = -k;
    }
    float wa, wb;
    if (1.0f - k > 0.000001f) {
        const float theta = std::acos(k);
        const float sn = std::sin(theta);
        wa = std::sin((1.0f - s) * theta) / sn;
        wb = std::sin(s * theta) / sn;
    } else {
        wa = 1.0f - s;
        wb = s;
    }
    out = Quaternion(wa * a[0] + wb * b[0], wa * a[1] + wb * b[1], wa * a[2] + wb * b[2], wa * a[3] + wb * b[3]);
    return true;
}

}  // namespace EngineCore
}  // namespace Tarvex
