// GFXIndexBuffer: the vertex indices of one drawable.
//
// The buffer keeps a system copy of its indices (2 or 4 bytes each, memory tag
// "Meshes") and may own a device buffer that indexed draws read from. All access
// goes through Lock: it hands out the address of a range of the system copy, and
// Unlock uploads that range to the device buffer unless the lock was for reading,
// then (for static buffers) recomputes the minimum and maximum index that the
// device passes as the range hint of indexed draws, or takes them from a writer
// that knows them.
//
// Promises:
// - Lock never hands out an address outside the system copy.
// - Load accepts only index sizes 2 and 4 and only a count whose bytes the file
//   has; anything else is refused with a warning before anything is allocated.
// - Optimize never loses the indices: a failed allocation keeps the 4-byte copy.
// - Byte sizes are computed in 64 bits; a buffer holds at most 4 GiB − 1 bytes.
// Threads: the owner's thread only (the main thread, which owns the device).
#pragma once

#include <cassert>
#include <cstdint>

#include "EngineCore/LowLevel/Core/RefCounter.h"

namespace Tarvex {
namespace EngineCore {

class File;
class GFXHardwareObjects;

class GFXIndexBuffer : public RefCounter {
public:
    enum Usage : uint8_t { kUsageStatic = 0, kUsageDynamic = 1 };
    enum LockMode : uint8_t { kLockNone = 0, kLockRead = 1, kLockWrite = 2, kLockReadWrite = 3 };
    enum LockOption : uint8_t { kLockOptionNone = 0, kLockOptionDiscard = 1, kLockOptionNoOverwrite = 2 };
    static constexpr uint8_t kRecordVersion = 1;
    static constexpr uint32_t kRecordMarker = 0xFFFFFFFFu;

    // An empty buffer (one reference); false and an error log when memory fails.
    static bool CreateEmpty(GFXIndexBuffer** buffer);
    // A zero-filled buffer of `count` indices of `indexSize` bytes (`zeroed` false:
    // left as allocated, for a caller that writes every index before its first
    // unlock). When the data cannot be allocated the buffer is still handed out
    // and false returned.
    static bool Create(uint8_t indexSize, uint8_t usage, uint32_t count, GFXIndexBuffer** buffer,
                       bool zeroed = true);

    // Locks `count` indices from `first` (count 0: all of them). False, with a
    // warning, for an empty buffer or a range past the index count.
    bool Lock(uint8_t mode, uint32_t first, uint32_t count, uint8_t option);
    // Ends the lock. A write lock uploads the range; a static buffer then
    // recomputes its minimum and maximum index (a dynamic one only with `true`).
    void Unlock() { UnlockImpl(iUsage == kUsageStatic); }
    void Unlock(bool recomputeRange) { UnlockImpl(recomputeRange); }
    // Ends a lock whose writer knows the lowest and highest index of the whole
    // buffer: they become the range without reading the indices back.
    void UnlockWithRange(uint32_t minIndex, uint32_t maxIndex) {
        assert(minIndex <= maxIndex);
        UnlockImpl(false);
        iMinIndex = minIndex;
        iMaxIndex = maxIndex;
    }
    uint8_t* GetLockedData() const { return pLockedData; }
    bool IsLocked() const { return iLockMode != kLockNone; }

    bool AllocIndexData(bool zeroed = true);
    void FreeIndexData();
    bool AllocDeviceData();
    void FreeDeviceData();
    // While locked: uploads the locked range at once.
    bool UpdateDeviceData();

    // Narrows 4-byte indices to 2 bytes when every index fits in 16 bits.
    void Optimize();
    // Not supported by this engine: does nothing and answers false.
    bool CopyRange(const GFXIndexBuffer*, uint32_t, uint32_t, uint32_t) { return false; }

    // The index buffer record inside mesh files.
    bool Save(File& file);
    bool Load(File& file);

    // ---- Fields ----
    uint32_t GetIndexCount() const { return iIndexCount; }
    uint32_t GetDrawCount() const { return iDrawCount; }
    void SetDrawCount(uint32_t n) { iDrawCount = n <= iIndexCount ? n : iIndexCount; }
    uint32_t GetMinIndex() const { return iMinIndex; }
    uint32_t GetMaxIndex() const { return iMaxIndex; }
    uint8_t GetIndexSize() const { return iIndexSize; }
    uint8_t GetUsage() const { return iUsage; }
    void SetUsage(uint8_t usage) { iUsage = usage; }
    uint8_t GetLockMode() const { return iLockMode; }
    uint32_t GetLockedOffset() const { return iLockedOffset; }
    uint32_t GetLockedSize() const { return iLockedSize; }
    uint32_t GetDeviceHandle() const { return iDeviceHandle; }
    // The system copy, for indexed draws when there is no device buffer.
    const uint8_t* GetSystemData() const { return pData; }

protected:
    GFXIndexBuffer() = default;
    ~GFXIndexBuffer() override;

private:
    void UnlockImpl(bool recomputeRange);
    void ComputeRange();
    uint64_t GetDataSize() const { return uint64_t(iIndexCount) * iIndexSize; }

    uint32_t iIndexCount = 0;
    uint32_t iDrawCount = 0;
    uint32_t iMinIndex = 0;
    uint32_t iMaxIndex = 0xFFFFFFFFu;
    uint8_t iIndexSize = 4;
    uint8_t iUsage = kUsageStatic;
    uint8_t iLockMode = kLockNone;
    uint8_t iLockOption = kLockOptionNone;
    uint8_t* pData = nullptr;
    uint8_t* pLockedData = nullptr;
    uint32_t iLockedOffset = 0;
    uint32_t iLockedSize = 0;
    uint32_t iDeviceHandle = 0;
};

}  // namespace EngineCore
}  // namespace Tarvex
