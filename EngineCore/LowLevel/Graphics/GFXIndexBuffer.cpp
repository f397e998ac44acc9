/*
 * Keeps one drawable's indices in system memory, with an optional device copy behind them.
 * Contents reach the device through a lock: Lock picks a byte range, the caller writes to it, and
 * the unlock uploads that range and, when asked, rescans the indices for their lowest and highest
 * value. Byte sizes are worked out afresh from index count and index size, so both must still hold
 * the values used for the allocation when memory is freed. Load, Save and Optimize reach the data
 * through the same lock.
 */
#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"

#include <cstring>

#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXHardwareObjects.h"

namespace Tarvex {
namespace EngineCore {

// The record stores indices as raw little-endian blocks, read and written as they
// lie in memory.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "index records are read as raw little-endian blocks");

namespace {

// The lowest and highest of `n` (> 0) indices, kept in their own width so that
// the loop runs on whole vectors of them.
template <typename T>
void IndexRangeOf(const T* p, uint32_t n, uint32_t& lo, uint32_t& hi) {
    T low = p[0], high = p[0];
    for (uint32_t i = 1; i < n; ++i) {
        low = p[i] < low ? p[i] : low;
        high = p[i] > high ? p[i] : high;
    }
    // Widened only here: 16-bit indices 7, 3, 9 give 3 and 9 as 32-bit values.
    lo = low;
    hi = high;
}

}  // namespace

GFXIndexBuffer::~GFXIndexBuffer() { FreeIndexData(); }

bool GFXIndexBuffer::CreateEmpty(GFXIndexBuffer** buffer) {
    GFXIndexBuffer* made = new GFXIndexBuffer();
    if (buffer) *buffer = made;
    if (!made) {
        Log::Error(Log::kNone, "Not enougth memory to allocate index buffer");
        return false;
    }
    // With nobody to take it, the first reference is dropped at once; the answer is still true.
    if (!buffer) made->Release();
    return true;
}

bool GFXIndexBuffer::Create(uint8_t indexSize, uint8_t usage, uint32_t count,
                            GFXIndexBuffer** buffer, bool zeroed) {
    GFXIndexBuffer* made = nullptr;
    if (!CreateEmpty(&made)) {
        if (buffer) *buffer = nullptr;
        return false;
    }
    // Set before the allocation, which takes its size from count times index size and passes the
    // usage on to the device buffer.
    made->iIndexSize = indexSize;
    made->iIndexCount = count;
    made->iUsage = usage;
    made->iDrawCount = count;
    const bool ok = made->AllocIndexData(zeroed);
    if (buffer)
        *buffer = made;
    else
        made->Release();
    return ok;
}

// ------------------------------------------------------------------ memory

bool GFXIndexBuffer::AllocIndexData(bool zeroed) {
    // Zero bytes allocate nothing and still succeed. pData is overwritten without being freed, so
    // earlier data must have been released before this call.
    const uint64_t size = GetDataSize();
    pData = nullptr;
    if (size != 0) {
        // A larger size skips the allocation and ends in the same error as a failed one:
        // 0x80000000 indices of 2 bytes make 0x100000000 bytes, one too many.
        if (size <= 0xFFFFFFFFull)
            pData = static_cast<uint8_t*>(
                Memory::OptimizedMalloc(size_t(size), kMemTagMeshes, __FILE__, __LINE__));
        if (!pData) {
            Log::Error(Log::kNone, "Not enougth memory to allocate Index buffer data");
            return false;
        }
        if (zeroed) std::memset(pData, 0, size_t(size));
    }
    // The answer is ignored on purpose: without a device buffer, draws can read the system copy.
    AllocDeviceData();
    return true;
}

void GFXIndexBuffer::FreeIndexData() {
    // The size is computed again here, so index count and index size may change only after this
    // call, as in Load.
    if (pData) Memory::OptimizedFree(pData, size_t(GetDataSize()));
    pData = nullptr;
    pLockedData = nullptr;
    iLockMode = kLockNone;
    iLockOption = kLockOptionNone;
    iLockedOffset = 0;
    iLockedSize = 0;
    FreeDeviceData();
}

bool GFXIndexBuffer::AllocDeviceData() {
    GFXHardwareObjects* device = GFXHardwareObjects::GetCurrent();
    const uint64_t size = GetDataSize();
    // An existing handle is refused as well, since overwriting it would lose the buffer it names.
    if (!device || size == 0 || size > 0xFFFFFFFFull || iDeviceHandle) return false;
    uint32_t handle = 0;
    if (!device->CreateHardwareIndexBuffer(handle, iIndexSize, uint32_t(size), iUsage) || !handle)
        return false;
    iDeviceHandle = handle;
    Memory::AddDeviceAlloc(kMemTagMeshes, uint32_t(size));
    return true;
}

void GFXIndexBuffer::FreeDeviceData() {
    if (!iDeviceHandle) return;
    if (GFXHardwareObjects* device = GFXHardwareObjects::GetCurrent())
        device->DestroyHardwareIndexBuffer(iDeviceHandle);
    iDeviceHandle = 0;
    // Has to equal the amount AllocDeviceData added, so index count and index size must not change
    // while a device buffer exists.
    Memory::RemoveDeviceAlloc(kMemTagMeshes, uint32_t(GetDataSize()));
}

bool GFXIndexBuffer::UpdateDeviceData() {
    GFXHardwareObjects* device = GFXHardwareObjects::GetCurrent();
    if (!device || !iDeviceHandle || !pLockedData) return false;
    return device->UpdateHardwareIndexBuffer(iDeviceHandle, iLockedOffset, iLockedSize,
                                             pLockedData, iLockOption);
}

// ------------------------------------------------------------------ locks

bool GFXIndexBuffer::Lock(uint8_t mode, uint32_t first, uint32_t count, uint8_t option) {
    if (iIndexCount == 0) Log::Warning(Log::kDebug, "Locking an empty index buffer");
    if (count == 0) count = iIndexCount;
    // Added in 64 bits so that a large `first` cannot wrap around the check. Count 0 has become
    // the full count by now, so it fits only with `first` 0: starting at 2 in a 6-index buffer
    // ends at 8 and is refused.
    const uint64_t end = uint64_t(first) + count;
    if (end > iIndexCount) {
        Log::WarningF(Log::kDebug, "Locking indices %u to %llu of a %u-index buffer", first,
                      static_cast<unsigned long long>(end - 1), iIndexCount);
        pLockedData = nullptr;
        return false;
    }
    // Both fit: first + count <= index count, whose bytes fit in 32 bits when allocated.
    iLockedOffset = uint32_t(uint64_t(first) * iIndexSize);
    // Three 2-byte indices from index 2 lock 6 bytes at offset 4.
    iLockedSize = uint32_t(uint64_t(count) * iIndexSize);
    if (iLockedSize == 0 || !pData) {
        pLockedData = nullptr;
        return false;
    }
    // Locks are not counted: a second one replaces the range of the first.
    pLockedData = pData + iLockedOffset;
    iLockMode = mode;
    iLockOption = option;
    return true;
}

void GFXIndexBuffer::UnlockImpl(bool recomputeRange) {
    // A failed Lock leaves pLockedData null, so an unlock after it uploads nothing and only resets
    // the fields.
    if (pLockedData && iLockMode != kLockRead) {
        // The upload has to come before the reset below, because UpdateDeviceData reads the locked
        // address, offset, size and option.
        if (iDeviceHandle) UpdateDeviceData();
        // The scan covers the whole buffer, not just the locked part: the write may have replaced
        // the index that was the old minimum or maximum.
        if (recomputeRange) ComputeRange();
    }
    iLockMode = kLockNone;
    iLockOption = kLockOptionNone;
    pLockedData = nullptr;
    iLockedOffset = 0;
    iLockedSize = 0;
}

void GFXIndexBuffer::ComputeRange() {
    // The widest range is kept for index sizes that cannot be scanned, as it excludes no index.
    iMinIndex = 0;
    iMaxIndex = 0xFFFFFFFFu;
    if (iIndexSize != 2 && iIndexSize != 4) return;
    uint32_t lo = 0xFFFFFFFFu, hi = 0;
    if (pData && iIndexCount) {
        if (iIndexSize == 2)
            IndexRangeOf(reinterpret_cast<const uint16_t*>(pData), iIndexCount, lo, hi);
        else
            IndexRangeOf(reinterpret_cast<const uint32_t*>(pData), iIndexCount, lo, hi);
    }
    iMinIndex = lo;
    iMaxIndex = hi;
}

// ------------------------------------------------------------------ processing

void GFXIndexBuffer::Optimize() {
    if (iIndexCount == 0 || iIndexSize != 4 || !pData) return;
    if (!Lock(kLockRead, 0, 0, kLockOptionNone)) return;
    const uint32_t* wide = reinterpret_cast<const uint32_t*>(pLockedData);
    for (uint32_t i = 0; i < iIndexCount; ++i) {
        // One index above 65535 keeps the whole buffer wide; 65535 itself still fits.
        if (wide[i] > 0xFFFFu) {
            Unlock();
            return;
        }
    }
    // `wide` stays usable after the unlock: it points into pData, which is not freed until the
    // narrow copy is complete.
    Unlock();

    // The narrow copy is made before the wide one goes, so a failed allocation
    // leaves the buffer as it was.
    const size_t narrowSize = size_t(iIndexCount) * 2;
    uint16_t* narrow = static_cast<uint16_t*>(
        Memory::OptimizedMalloc(narrowSize, kMemTagMeshes, __FILE__, __LINE__));
    if (!narrow) {
        Log::Error(Log::kNone, "Not enougth memory to allocate Index buffer data");
        return;
    }
    for (uint32_t i = 0; i < iIndexCount; ++i) narrow[i] = uint16_t(wide[i]);

    // Done while iIndexSize is still 4, so that the device total drops by what was added: for 6
    // indices 24 bytes go, and 12 come back below.
    FreeDeviceData();
    uint8_t* wideData = pData;
    const size_t wideSize = size_t(GetDataSize());
    pData = reinterpret_cast<uint8_t*>(narrow);
    iIndexSize = 2;
    Memory::OptimizedFree(wideData, wideSize);
    AllocDeviceData();

    // Upload the whole buffer; a static buffer recomputes its range.
    if (Lock(kLockWrite, 0, 0, kLockOptionNone)) Unlock();
}

// ------------------------------------------------------------------ record

bool GFXIndexBuffer::Save(File& file) {
    // An empty buffer is a record of 0 indices, which Load reads back.
    if (iIndexCount != 0 && !Lock(kLockRead, 0, 0, kLockOptionNone)) {
        Log::Warning(Log::kLoadSave, "Could not lock index buffer data while attempting to save it");
        return false;
    }
    // The marker goes first so that Load can tell this layout from one that starts with the index
    // count.
    file << kRecordMarker << kRecordVersion << iIndexCount << iIndexSize;
    if (iIndexCount != 0) {
        file.WriteBuffer(pLockedData, 1, iLockedSize);
        Unlock();
    }
    return true;
}

bool GFXIndexBuffer::Load(File& file) {
    // Needs the old count and index size to free the data, so it runs before they are cleared.
    FreeIndexData();
    iIndexCount = 0;
    iDrawCount = 0;

    // The shortest record is a 4-byte count and a 1-byte index size.
    if (file.GetSectionBytesLeft() < 5) {
        Log::Warning(Log::kLoadSave, "Index buffer record is cut short");
        return false;
    }
    uint32_t first = 0, count = 0;
    uint8_t size = 0;
    file >> first;
    // Without the marker, the first value is itself the count. The two cannot be confused:
    // 0xFFFFFFFF indices of 2 bytes would exceed the largest allocation anyway.
    if (first == kRecordMarker) {
        if (file.GetSectionBytesLeft() < 6) {
            Log::Warning(Log::kLoadSave, "Index buffer record is cut short");
            return false;
        }
        uint8_t version = 0;
        file >> version >> count >> size;
    } else {
        count = first;
        file >> size;
    }
    // Draws read every index with this size: anything but 2 or 4 would be read
    // past its end.
    if (size != 2 && size != 4) {
        Log::WarningF(Log::kLoadSave, "Index buffer record has index size %u (2 or 4 expected)",
                      unsigned(size));
        return false;
    }
    // In 32 bits, 0x80000001 indices of 2 bytes would wrap to 2 bytes and pass the check below.
    const uint64_t bytes = uint64_t(count) * size;
    if (bytes > file.GetSectionBytesLeft()) {
        Log::WarningF(Log::kLoadSave,
                      "Index buffer record of %u indices needs %llu bytes, the file has %u", count,
                      static_cast<unsigned long long>(bytes), file.GetSectionBytesLeft());
        return false;
    }

    iIndexSize = size;
    iIndexCount = count;
    iDrawCount = count;
    if (count == 0) return true;
    if (!AllocIndexData()) {
        // The counts go back to 0 so that they do not describe indices that were never allocated.
        iIndexCount = 0;
        iDrawCount = 0;
        return false;
    }
    if (!Lock(kLockWrite, 0, 0, kLockOptionNone)) {
        Log::Warning(Log::kLoadSave, "Could not lock index buffer data while attempting to load it");
        return false;
    }
    file.ReadBuffer(pLockedData, 1, uint32_t(bytes));
    // This uploads the indices and, for a static buffer, finds their range.
    Unlock();
    return true;
}

}  // namespace EngineCore
}  // namespace Tarvex
