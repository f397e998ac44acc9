/*
 * Edits, tidies, scales and stores the packed key bytes of a curve. The key type fixes the key
 * size, and that size turns an index into a byte offset, so type and bytes must agree. Adding and
 * setting keys both end in Insert, which finds its place with the same interval search that
 * evaluation uses. Loading replaces the type, the size and the keys together.
 */
#include "EngineCore/HighLevel/Animation/AnimCurve.h"

#include <cmath>
#include <cstring>

#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"

namespace Tarvex {
namespace EngineCore {

namespace {

constexpr float kPi = 3.1415927f;
constexpr float kTwoPi = 6.2831855f;

}  // namespace

// Four bytes of frame plus four per float, so a quaternion takes 4 + 16 = 20. Size 0 makes
// GetKeyCount return 0, so a curve of unknown type behaves as empty.
uint8_t AnimCurve::KeySizeOf(uint8_t type) {
    switch (type) {
        case kKeyTypeVector3: return 16;
        case kKeyTypeQuaternion: return 20;
        case kKeyTypeFloat: return 8;
        case kKeyTypeVector2: return 12;
        case kKeyTypeVector4: return 20;
        default: return 0;
    }
}

// Returns 0 past the end, which is also a valid frame: compare the index with GetKeyCount first.
uint32_t AnimCurve::GetKeyFrameAt(uint32_t index) const {
    return index < GetKeyCount() ? ReadFrame(KeyAt(index)) : 0;
}

// Later keys move down by one, so indices held by the caller go stale.
void AnimCurve::RemoveKeyAt(uint32_t index) {
    if (index >= GetKeyCount()) return;
    const uint32_t start = index * iKeySize;
    oKeys.RemoveMid(start, start + iKeySize);
}

// Refuses a value whose type or float count differs from the curve's. On an occupied frame, adding
// fails while setting overwrites the value only.
bool AnimCurve::Insert(uint8_t type, uint32_t frame, const float* value, uint32_t n, bool replace) {
    if (iKeyType != type || iKeySize != 4 + 4 * n) return false;
    uint8_t key[20];
    std::memcpy(key, &frame, 4);
    std::memcpy(key + 4, value, size_t(n) * 4);
    uint32_t position = 0;
    if (GetKeyCount()) {
        uint32_t before, after;
        FindKeyInterval(float(frame), before, after);
        // Frames above 2^24 round as floats: look at the neighbours' exact frames.
        for (uint32_t candidate : {before, after}) {
            if (candidate == kNoKey || ReadFrame(KeyAt(candidate)) != frame) continue;
            if (!replace) return false;
            return oKeys.WriteDataAt(iKeySize - 4, key + 4, candidate * iKeySize + 4);
        }
        // With keys at 10 and 20, frame 15 gives before = 0 and goes in at position 1.
        position = before == kNoKey ? 0 : before + 1;
        // With a last key at 16777217, which rounds to 16777216 as a float, inserting 16777216
        // finds that key as `before`; the exact frames show that the new key belongs in front of
        // it.
        if (before != kNoKey && ReadFrame(KeyAt(before)) > frame) position = before;
    }
    return oKeys.InsertDataAt(iKeySize, key, position * iKeySize);
}

bool AnimCurve::AddKey(uint32_t frame, const Quaternion& q) {
    Quaternion v = q;
    const float l = v.GetLength();
    // A quaternion of nearly zero length is stored as given, since dividing by its length would
    // blow up.
    if (l > 0.000001f) v = v * (1.0f / l);
    return Insert(kKeyTypeQuaternion, frame, &v.x, 4, false);
}

bool AnimCurve::SetKey(uint32_t frame, const Quaternion& q) {
    Quaternion v = q;
    const float l = v.GetLength();
    if (l > 0.000001f) v = v * (1.0f / l);
    return Insert(kKeyTypeQuaternion, frame, &v.x, 4, true);
}

bool AnimCurve::MakeRotationsContinuous() {
    const uint32_t n = GetKeyCount();
    if (iKeyType != kKeyTypeQuaternion || n <= 2) return true;
    for (uint32_t i = 1; i < n; ++i) {
        float p[4], c[4];
        ReadValue(KeyAt(i - 1), p, 4);
        ReadValue(KeyAt(i), c, 4);
        Vector3 ap, ac;
        if (!Quaternion(p[0], p[1], p[2], p[3]).GetAngles(ap) || !Quaternion(c[0], c[1], c[2], c[3]).GetAngles(ac))
            continue;
        bool changed = false;
        for (int k = 0; k < 3; ++k) {
            // With 3.0 before and -3.0 here the gap is 6.0, so this angle becomes about 3.283,
            // only 0.283 away.
            if (ac[k] - ap[k] > kPi) {
                ac[k] -= kTwoPi;
                changed = true;
            } else if (ap[k] - ac[k] > kPi) {
                ac[k] += kTwoPi;
                changed = true;
            }
        }
        if (!changed) continue;
        Quaternion q;
        q.SetAngles(ac.x, ac.y, ac.z);
        // Overwrites just the 16 value bytes; the frame and thus the key order stay.
        oKeys.WriteDataAt(16, &q.x, i * iKeySize + 4);
    }
    return true;
}

bool AnimCurve::Optimize() {
    if (iKeySize == 0 || GetKeyCount() <= 2) return true;
    const uint32_t valueSize = iKeySize - 4u;
    uint32_t i = 1;
    while (i + 1 < GetKeyCount()) {
        if (std::memcmp(KeyAt(i) + 4, KeyAt(i - 1) + 4, valueSize) == 0 &&
            std::memcmp(KeyAt(i) + 4, KeyAt(i + 1) + 4, valueSize) == 0) {
            // The next key slides into position i, so i must not advance. Values A A A A B shrink
            // to A A B: both ends of a flat run remain and interpolation between them stays flat.
            RemoveKeyAt(i);
        } else {
            ++i;
        }
    }
    return true;
}

bool AnimCurve::Scale(float factor) {
    if (iKeySize == 0 || iKeyType == kKeyTypeQuaternion) return true;
    const uint32_t floats = (iKeySize - 4u) / 4u;
    for (uint32_t i = 0; i < GetKeyCount(); ++i) {
        uint8_t* key = oKeys.GetData() + size_t(i) * iKeySize;
        for (uint32_t k = 0; k < floats; ++k) {
            float v;
            std::memcpy(&v, key + 4 + 4 * k, 4);
            v *= factor;
            std::memcpy(key + 4 + 4 * k, &v, 4);
        }
    }
    return true;
}

bool AnimCurve::Save(File& file) const {
    if (!file.BeginWriteSection()) return false;
    // The stored count is in bytes, not keys; Load relies on that.
    file << iKeyType << oKeys.GetSize();
    if (oKeys.GetSize()) file.WriteBuffer(oKeys.GetData(), 1, oKeys.GetSize());
    return file.EndWriteSection();
}

bool AnimCurve::Load(File& file, uint8_t version) {
    if (file.GetSectionBytesLeft() < 4 || !file.BeginReadSection()) return false;
    uint8_t type = 0;
    uint32_t n = 0;
    file >> type >> n;
    iKeyType = type;
    ComputeKeySize();
    // Old keys go before the checks, so a damaged section leaves an empty curve of the file's
    // type.
    oKeys.SetDataSize(0);
    const uint32_t left = file.GetSectionBytesLeft();
    // Old sections store 16-bit frames: each key is two bytes shorter.
    const uint32_t stored = version >= 4 ? iKeySize : (iKeySize ? iKeySize - 2u : 0u);
    if (n > 0) {
        // Tested before anything is reserved, so a wrong count cannot cause a huge allocation.
        if (stored == 0 || n % stored != 0 || n > left) {
            Log::WarningF(Log::kAnimation, "Skipping damaged animation curve (key type %u, %u bytes of keys)",
                          unsigned(type), n);
        } else if (version >= 4) {
            if (oKeys.Reserve(n) && oKeys.AddData(n, nullptr)) file.ReadBuffer(oKeys.GetData(), 1, n);
        } else {
            // For Vector3 keys 42 stored bytes are three keys of 14, which become 48 bytes in
            // memory.
            const uint32_t count = n / stored;
            if (oKeys.Reserve(count * iKeySize)) {
                for (uint32_t i = 0; i < count; ++i) {
                    uint16_t frame16 = 0;
                    uint8_t key[20];
                    file >> frame16;
                    const uint32_t frame = frame16;
                    std::memcpy(key, &frame, 4);
                    file.ReadBuffer(key + 4, 1, iKeySize - 4u);
                    oKeys.AddData(iKeySize, key);
                }
            }
        }
    }
    file.EndReadSection();
    return true;
}

}  // namespace EngineCore
}  // namespace Tarvex
