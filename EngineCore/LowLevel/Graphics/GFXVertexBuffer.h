// GFXVertexBuffer: an array of vertices of one of the fifteen vertex formats.
//
// The buffer keeps a system copy of its vertices (the copy the engine reads and
// writes, memory tag "Meshes") and may own a device buffer that draws read from.
// All access goes through Lock: it hands out the address of a range of the
// system copy, and Unlock uploads that range to the device buffer unless the lock
// was for reading. The vertex formats below are the only vertex layouts of the
// engine; every subsystem uses their numbers.
//
// Promises:
// - Lock never hands out an address outside the system copy.
// - Load accepts only a record whose stride is its format's and whose vertices
//   fit in the bytes the file has; anything else is refused with a warning.
// - Byte sizes are computed in 64 bits; a buffer holds at most 4 GiB − 1 bytes.
// - Failures are false results with a log line; nothing throws.
// Threads: the owner's thread only (the main thread, which owns the device).
#pragma once

#include <cstdint>
#include <cstring>

#include "EngineCore/LowLevel/Core/RefCounter.h"

namespace Tarvex {
namespace EngineCore {

class File;

class GFXVertexBuffer : public RefCounter {
public:
    enum VertexFormat : uint8_t {
        kFormatNone = 0,
        kFormatPNT0 = 1,             // position, normal, uv0
        kFormatPNT0WJ = 2,           // + weights, joints
        kFormatC = 3,                // colour
        kFormatTangent = 4,          // tangent x, y, z, handedness
        kFormatPC = 5,               // position, colour
        kFormatPCT0 = 6,             // position, colour, uv0
        kFormatT0 = 7,               // uv0
        kFormatPNCT0T1 = 8,
        kFormatPNT0T1 = 9,
        kFormatPNT0T1WJ = 10,
        kFormatPNCT0T1T2 = 11,
        kFormatPNCT0WJ = 12,
        kFormatPNCT0T1WJ = 13,
        kFormatPNCT0T1T2WJ = 14,
        kFormatPNCT0 = 15,
        kFormatCount = 16,
    };
    enum Usage : uint8_t { kUsageStatic = 0, kUsageDynamic = 1 };
    enum LockMode : uint8_t { kLockNone = 0, kLockRead = 1, kLockWrite = 2, kLockReadWrite = 3 };
    enum LockOption : uint8_t { kLockOptionNone = 0, kLockOptionDiscard = 1, kLockOptionNoOverwrite = 2 };
    // The components, in the order of the offset table.
    enum Component : uint8_t {
        kPosition = 0, kNormal, kTexCoord0, kTexCoord1, kTexCoord2, kColor, kWeights,
        kJointIndices, kTangent, kComponentCount,
    };
    enum Flag : uint8_t { kFlagFixedPoint = 2 };
    static constexpr int8_t kNoComponent = -1;
    static constexpr uint8_t kRecordVersion = 1;
    static constexpr uint32_t kRecordMarker = 0xFFFFFFFFu;

    // An empty buffer (one reference); null and an error log when memory fails.
    static bool CreateEmpty(GFXVertexBuffer** buffer);
    // A zero-filled buffer of `count` vertices (`zeroed` false: left as allocated,
    // for a caller that writes every vertex before its first unlock). When the data
    // cannot be allocated the buffer is still handed out (the caller releases it)
    // and false returned.
    static bool Create(uint8_t format, uint8_t usage, uint32_t count, GFXVertexBuffer** buffer,
                       bool zeroed = true);

    // Stride of a format (0 outside 1..15) and offset of a component in it (-1: none).
    static uint8_t GetFormatStride(uint8_t format);
    static int8_t GetFormatOffset(uint8_t format, Component component);
    static bool IsSkinnedFormat(uint8_t format);
    static bool HasColorFormat(uint8_t format);
    static bool HasTexCoord0Format(uint8_t format);

    // Resets the component offsets from the current format.
    void CalculateOffsets();

    // Locks `count` vertices from `first` (count 0: all of them). False, with a
    // warning, for an empty buffer or a range past the vertex count.
    bool Lock(uint8_t mode, uint32_t first, uint32_t count, uint8_t option);
    // Ends the lock, uploading the range unless it was read-only; true when uploaded.
    bool Unlock();
    uint8_t* GetLockedData() const { return pLockedData; }
    bool IsLocked() const { return iLockMode != kLockNone; }

    bool AllocVertexData(bool zeroed = true);
    void FreeVertexData();
    bool AllocDeviceData();
    void FreeDeviceData();
    // While locked: uploads the locked range at once.
    bool UpdateDeviceData();
    // Changes the vertex count, keeping the leading vertices; new ones are zero.
    // False, with the buffer unchanged, when the new data cannot be allocated.
    bool Resize(uint32_t count);

    // The vertex buffer record inside mesh and model files.
    bool Save(File& file);
    bool Load(File& file);

    // ---- Vertex data processing ----
    void CalculateSkinningMaxWeights();
    // Orders each vertex's weights from the largest down (joints follow).
    void OptimizeSkinningData();
    // Converts the float components to 16.16 fixed point (true) or back.
    void SetUseFixedPointValues(bool useFixedPoint) {
        if (useFixedPoint == ((iFlags & kFlagFixedPoint) != 0)) return;
        ConvertFixedPoint(useFixedPoint);
    }
    // Whether any vertex colour is not black / any alpha is not 255.
    void AnalyzeColorValues(bool& hasColor, bool& hasAlpha);
    // Mirrors texture coordinates 0 (u to 1 − u, v to 1 − v).
    void FlipTexCoords(bool flipU, bool flipV);
    static int32_t FloatToFixed(float value);
    static float FixedToFloat(int32_t value) { return float(value) * (1.0f / 65536.0f); }
    // Writes one coordinate at `at` (unaligned), as 16.16 fixed point or a float.
    static void PutCoordinate(uint8_t* at, float value, bool fixedPoint) {
        if (fixedPoint) {
            const int32_t fixed = FloatToFixed(value);
            std::memcpy(at, &fixed, 4);
        } else {
            std::memcpy(at, &value, 4);
        }
    }

    // ---- Vertex comparison (mesh clean-up) ----
    // Whether vertices a and b of the system copy are equal: every float within
    // 0.001, colours and skinning bytes identical. Formats 4, 8 and 11 to 15
    // have no comparison and never compare equal, nor does an index out of range.
    bool Compare(uint32_t a, uint32_t b) const;
    // Whether Compare can ever answer true for the format.
    static bool HasComparison(uint8_t format);

    // Not supported by this engine: they do nothing and answer false.
    bool CompressVertexData() { return false; }
    bool DecompressVertexData() { return false; }
    bool CopyRange(const GFXVertexBuffer*, uint32_t, uint32_t, uint32_t) { return false; }

    // ---- Fields ----
    uint32_t GetVertexCount() const { return iVertexCount; }
    uint8_t GetStride() const { return iStride; }
    uint8_t GetVertexFormat() const { return iVertexFormat; }
    uint8_t GetLockMode() const { return iLockMode; }
    uint8_t GetUsage() const { return iUsage; }
    uint32_t GetUsedVertexCount() const { return iUsedVertexCount; }
    void SetUsedVertexCount(uint32_t n) { iUsedVertexCount = n <= iVertexCount ? n : iVertexCount; }
    uint8_t GetFlags() const { return iFlags; }
    bool UsesFixedPoint() const { return (iFlags & kFlagFixedPoint) != 0; }
    uint8_t GetSkinningMaxWeights() const { return iSkinningMaxWeights; }
    int8_t GetOffset(Component component) const { return aOffsets[component]; }
    uint8_t GetLightmapTexCoordSet() const { return iLightmapTexCoordSet; }
    void SetLightmapTexCoordSet(uint8_t set) { iLightmapTexCoordSet = set; }
    uint32_t GetDeviceHandle() const { return iDeviceHandle; }
    // The system copy, for the device's streams when there is no device buffer.
    const uint8_t* GetSystemData() const { return pData; }
    uint32_t GetLockedOffset() const { return iLockedOffset; }
    uint32_t GetLockedSize() const { return iLockedSize; }

protected:
    GFXVertexBuffer();
    ~GFXVertexBuffer() override;

private:
    void ConvertFixedPoint(bool toFixed);
    uint32_t GetDataSize() const { return iVertexCount * uint32_t(iStride); }

    uint32_t iVertexCount = 0;
    uint8_t iStride = 0;
    uint8_t iVertexFormat = kFormatNone;
    uint8_t iLockMode = kLockNone;
    uint8_t iUsage = kUsageStatic;
    uint32_t iUsedVertexCount = 0;
    uint8_t* pData = nullptr;
    uint8_t* pLockedData = nullptr;
    uint8_t iFlags = 0;
    uint8_t iSkinningMaxWeights = 4;
    uint32_t iLockedOffset = 0;
    uint32_t iLockedSize = 0;
    uint8_t iLockOption = kLockOptionNone;
    int8_t aOffsets[kComponentCount];
    uint8_t iLightmapTexCoordSet = 0;
    uint32_t iDeviceHandle = 0;
};

}  // namespace EngineCore
}  // namespace Tarvex
