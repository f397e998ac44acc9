/*
 * Keeps vertices in a system-memory block and mirrors them in a device buffer when a device can
 * provide one. The format number picks a row of kLayouts, whose stride and offsets drive
 * allocation, loading and the processing passes. Access goes through Lock, which exposes a range
 * in pLockedData, and Unlock, which uploads that range unless the lock was for reading. Count and
 * stride must still describe the current block when it is freed, so Resize and Load free it before
 * changing them.
 */
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

#include <cstring>

#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXHardwareObjects.h"

namespace Tarvex {
namespace EngineCore {

namespace {

// Per format: stride, then the offsets of position, normal, uv0, uv1, uv2,
// colour, weights, joint indices and tangent (-1: absent).
struct FormatLayout {
    uint8_t stride;
    // Signed so that -1 fits, which limits an offset to 127.
    int8_t offsets[GFXVertexBuffer::kComponentCount];
};

// Rows are indexed by format number and each offset list by Component, so neither can be reordered
// alone. Row 8 shows the packing: position at 0, normal at 12, colour at 24, uv0 at 28 and uv1 at
// 36, whose 8 bytes end at the stride of 44.
constexpr FormatLayout kLayouts[GFXVertexBuffer::kFormatCount] = {
    /* 0 */ {0, {-1, -1, -1, -1, -1, -1, -1, -1, -1}},
    /* 1 */ {32, {0, 12, 24, -1, -1, -1, -1, -1, -1}},
    /* 2 */ {40, {0, 12, 24, -1, -1, -1, 32, 36, -1}},
    /* 3 */ {4, {-1, -1, -1, -1, -1, 0, -1, -1, -1}},
    /* 4 */ {16, {-1, -1, -1, -1, -1, -1, -1, -1, 0}},
    /* 5 */ {16, {0, -1, -1, -1, -1, 12, -1, -1, -1}},
    /* 6 */ {24, {0, -1, 16, -1, -1, 12, -1, -1, -1}},
    /* 7 */ {8, {-1, -1, 0, -1, -1, -1, -1, -1, -1}},
    /* 8 */ {44, {0, 12, 28, 36, -1, 24, -1, -1, -1}},
    /* 9 */ {40, {0, 12, 24, 32, -1, -1, -1, -1, -1}},
    /* 10 */ {48, {0, 12, 24, 32, -1, -1, 40, 44, -1}},
    /* 11 */ {52, {0, 12, 28, 36, 44, 24, -1, -1, -1}},
    /* 12 */ {44, {0, 12, 28, -1, -1, 24, 36, 40, -1}},
    /* 13 */ {52, {0, 12, 28, 36, -1, 24, 44, 48, -1}},
    /* 14 */ {60, {0, 12, 28, 36, 44, 24, 52, 56, -1}},
    /* 15 */ {36, {0, 12, 28, -1, -1, 24, -1, -1, -1}},
};

// The 32-bit float words converted to and from fixed point, per format.
struct FixedWords {
    // Entries of offsets past count are zero and are not read.
    uint8_t count;
    uint8_t offsets[10];
};

// Colours, weights and joint indices are bytes and must stay out of these lists: format 6 skips
// the colour at 12 and goes on with uv0 at 16, and format 10 stops before the weights at 40. A
// count of 0 makes ConvertFixedPoint leave the vertex bytes alone.
FixedWords FixedPointWords(uint8_t format) {
    switch (format) {
        case 1: case 2: return {8, {0, 4, 8, 12, 16, 20, 24, 28}};
        case 4: return {4, {0, 4, 8, 12}};
        case 5: return {3, {0, 4, 8}};
        case 6: return {5, {0, 4, 8, 16, 20}};
        case 7: return {2, {0, 4}};
        case 9: case 10: return {10, {0, 4, 8, 12, 16, 20, 24, 28, 32, 36}};
        default: return {0, {}};
    }
}

// The highest weight slot in use by a vertex (0 when all weights are 0).
inline uint8_t SlotsInUse(const uint8_t* w) {
    // Gaps count as used: weights {200, 0, 55, 0} give 3, because the position of the last nonzero
    // weight decides, not how many there are.
    return w[3] ? 4 : w[2] ? 3 : w[1] ? 2 : w[0] ? 1 : 0;
}

}  // namespace

// ------------------------------------------------------------------ formats

uint8_t GFXVertexBuffer::GetFormatStride(uint8_t format) {
    return format < kFormatCount ? kLayouts[format].stride : 0;
}

int8_t GFXVertexBuffer::GetFormatOffset(uint8_t format, Component component) {
    if (format >= kFormatCount || component >= kComponentCount) return kNoComponent;
    return kLayouts[format].offsets[component];
}

bool GFXVertexBuffer::IsSkinnedFormat(uint8_t format) {
    // These are the rows of kLayouts that have weight and joint offsets. The skinning passes use
    // those offsets without testing for -1, so this list and the table must change together.
    return format == 2 || format == 10 || format == 12 || format == 13 || format == 14;
}

bool GFXVertexBuffer::HasColorFormat(uint8_t format) {
    return GetFormatOffset(format, kColor) != kNoComponent;
}

bool GFXVertexBuffer::HasTexCoord0Format(uint8_t format) {
    return GetFormatOffset(format, kTexCoord0) != kNoComponent;
}

void GFXVertexBuffer::CalculateOffsets() {
    // An unknown format falls back to row 0, where every component is absent.
    const uint8_t format = iVertexFormat < kFormatCount ? iVertexFormat : 0;
    std::memcpy(aOffsets, kLayouts[format].offsets, sizeof(aOffsets));
}

// ------------------------------------------------------------------ life cycle

GFXVertexBuffer::GFXVertexBuffer() { std::memset(aOffsets, 0xFF, sizeof(aOffsets)); }

GFXVertexBuffer::~GFXVertexBuffer() { FreeVertexData(); }

bool GFXVertexBuffer::CreateEmpty(GFXVertexBuffer** buffer) {
    GFXVertexBuffer* made = new GFXVertexBuffer();
    if (buffer) *buffer = made;
    if (!made) {
        Log::Error(Log::kRendering, "Not enougth memory to allocate vertex buffer");
        return false;
    }
    // With nowhere to return the object, its reference is dropped at once.
    if (!buffer) made->Release();
    return true;
}

bool GFXVertexBuffer::Create(uint8_t format, uint8_t usage, uint32_t count,
                             GFXVertexBuffer** buffer, bool zeroed) {
    GFXVertexBuffer* made = nullptr;
    if (!CreateEmpty(&made)) {
        if (buffer) *buffer = nullptr;
        return false;
    }
    made->iVertexCount = count;
    made->iVertexFormat = format;
    made->iUsage = usage;
    made->iUsedVertexCount = count;
    made->iStride = GetFormatStride(format);
    made->CalculateOffsets();
    // Needs the count and stride set above, since it computes the block size from them.
    const bool ok = made->AllocVertexData(zeroed);
    // The object is handed over even when its data could not be allocated, so a false result can
    // come with a non-null buffer that the caller still has to release.
    if (buffer)
        *buffer = made;
    else
        made->Release();
    return ok;
}

// Overwrites pData without freeing it, so a caller must have released any earlier block, as Load
// does.
bool GFXVertexBuffer::AllocVertexData(bool zeroed) {
    // Computed in 64 bits: 200,000,000 vertices of 32 bytes are 6,400,000,000 bytes, which would
    // wrap in 32. Sizes above 0xFFFFFFFF are not requested and end in the error below.
    const uint64_t size = uint64_t(iVertexCount) * iStride;
    pData = nullptr;
    if (size != 0) {
        // Zeroed without writing: the device's large dynamic buffers are mostly
        // never touched at start-up.
        if (size <= 0xFFFFFFFFull)
            pData = static_cast<uint8_t*>(
                zeroed ? Memory::OptimizedCalloc(size_t(size), kMemTagMeshes, __FILE__, __LINE__)
                       : Memory::OptimizedMalloc(size_t(size), kMemTagMeshes, __FILE__, __LINE__));
        if (!pData) {
            Log::Error(Log::kRendering, "Not enougth memory to allocate vertex buffer data");
            return false;
        }
    }
    // The result is ignored on purpose of use: without a device the system-memory copy still
    // serves locks, saving and processing.
    AllocDeviceData();
    return true;
}

void GFXVertexBuffer::FreeVertexData() {
    // The size is rebuilt from the count and stride, so both must be unchanged since the
    // allocation.
    if (pData) Memory::OptimizedFree(pData, size_t(uint64_t(iVertexCount) * iStride));
    pData = nullptr;
    pLockedData = nullptr;
    iLockMode = kLockNone;
    FreeDeviceData();
}

bool GFXVertexBuffer::AllocDeviceData() {
    GFXHardwareObjects* device = GFXHardwareObjects::GetCurrent();
    const uint64_t size = uint64_t(iVertexCount) * iStride;
    // Refusing when a handle exists keeps a second call from losing the first device buffer and
    // counting its memory twice.
    if (!device || size == 0 || size > 0xFFFFFFFFull || iDeviceHandle) return false;
    uint32_t handle = 0;
    if (!device->CreateHardwareVertexBuffer(handle, iVertexFormat, uint32_t(size), iUsage) ||
        !handle)
        return false;
    iDeviceHandle = handle;
    Memory::AddDeviceAlloc(kMemTagMeshes, uint32_t(size));
    return true;
}

void GFXVertexBuffer::FreeDeviceData() {
    if (!iDeviceHandle) return;
    // Without a device there is nothing to destroy, but the handle is still cleared and the memory
    // count still reduced, to balance AddDeviceAlloc.
    if (GFXHardwareObjects* device = GFXHardwareObjects::GetCurrent())
        device->DestroyHardwareVertexBuffer(iDeviceHandle);
    iDeviceHandle = 0;
    Memory::RemoveDeviceAlloc(kMemTagMeshes, GetDataSize());
}

// ------------------------------------------------------------------ locks

bool GFXVertexBuffer::Lock(uint8_t mode, uint32_t first, uint32_t count, uint8_t option) {
    if (iVertexCount == 0) Log::Warning(Log::kDebug, "Locking an empty vertex buffer");
    // A count of 0 stands for the whole vertex count, not for the rest after first: in a buffer of
    // 100, first 10 with count 0 asks for 110 and is refused below.
    if (count == 0) count = iVertexCount;
    if (uint64_t(first) + count > iVertexCount) {
        Log::WarningF(Log::kDebug, "Locking vertices %u to %u of a %u-vertex buffer", first,
                      unsigned(uint64_t(first) + count - 1 > 0xFFFFFFFFull
                                   ? 0xFFFFFFFFu
                                   : first + count - 1),
                      iVertexCount);
        pLockedData = nullptr;
        return false;
    }
    // These 32-bit products cannot wrap while pData is set, because the range lies inside a block
    // of at most 0xFFFFFFFF bytes.
    iLockedOffset = first * uint32_t(iStride);
    iLockedSize = count * uint32_t(iStride);
    if (iLockedSize == 0 || !pData) {
        pLockedData = nullptr;
        return false;
    }
    pLockedData = pData + iLockedOffset;
    iLockMode = mode;
    iLockOption = option;
    return true;
}

bool GFXVertexBuffer::Unlock() {
    bool uploaded = false;
    // The upload reads the locked pointer, range and option, so it must come before they are
    // reset. The result is true only if the device took the data; ending a read lock gives false.
    if (pLockedData && iLockMode != kLockRead && iDeviceHandle) uploaded = UpdateDeviceData();
    iLockMode = kLockNone;
    iLockOption = kLockOptionNone;
    pLockedData = nullptr;
    iLockedOffset = 0;
    iLockedSize = 0;
    return uploaded;
}

// Sends only the locked range, so it does nothing outside a Lock and Unlock pair.
bool GFXVertexBuffer::UpdateDeviceData() {
    GFXHardwareObjects* device = GFXHardwareObjects::GetCurrent();
    if (!device || !iDeviceHandle || !pLockedData) return false;
    return device->UpdateHardwareVertexBuffer(iDeviceHandle, iLockedOffset, iLockedSize,
                                              pLockedData, iLockOption);
}

bool GFXVertexBuffer::Resize(uint32_t count) {
    if (count == iVertexCount) return true;
    if (count == 0) {
        // Must run before the count becomes 0, or the block would be freed with the wrong size.
        FreeVertexData();
        iVertexCount = 0;
        iUsedVertexCount = 0;
        return true;
    }
    // The new block is filled from the old one before the old one goes: one
    // copy, and a failed allocation leaves the buffer as it was.
    const uint64_t oldSize = uint64_t(iVertexCount) * iStride;
    const uint64_t newSize = uint64_t(count) * iStride;
    uint8_t* data = nullptr;
    if (newSize != 0) {
        if (newSize <= 0xFFFFFFFFull)
            data = static_cast<uint8_t*>(Memory::OptimizedMalloc(size_t(newSize), kMemTagMeshes, __FILE__, __LINE__));
        if (!data) {
            Log::Error(Log::kRendering, "Not enougth memory to allocate vertex buffer data");
            return false;
        }
        // Growing from 10 to 12 vertices of 40 bytes keeps 400 bytes and zeroes the last 80;
        // shrinking keeps just the first newSize bytes.
        const uint64_t kept = pData ? (oldSize < newSize ? oldSize : newSize) : 0;
        if (kept) std::memcpy(data, pData, size_t(kept));
        std::memset(data + kept, 0, size_t(newSize - kept));
    }
    // Still sees the old count, which it needs for the old block's size. It also drops the device
    // buffer, so AllocDeviceData below can make one of the new size.
    FreeVertexData();
    pData = data;
    iVertexCount = count;
    iUsedVertexCount = count;
    // A new device buffer receives the kept vertices at once.
    if (AllocDeviceData() && Lock(kLockWrite, 0, 0, kLockOptionNone)) Unlock();
    return true;
}

// ------------------------------------------------------------------ record

bool GFXVertexBuffer::Save(File& file) {
    // An empty buffer is a record of 0 vertices, which Load reads back.
    if (iVertexCount != 0 && !Lock(kLockRead, 0, 0, kLockOptionNone)) {
        Log::Warning(Log::kRendering, "Could not lock vertex buffer data while attempting to save it");
        return false;
    }
    // The fields Load expects after the marker, in the same order; the raw vertex bytes follow
    // directly.
    file << kRecordMarker << kRecordVersion << iVertexCount << iStride << iVertexFormat;
    if (iVertexCount != 0) {
        file.WriteBuffer(pLockedData, 1, iLockedSize);
        Unlock();
    }
    return true;
}

bool GFXVertexBuffer::Load(File& file) {
    // The old contents go before the record is looked at, so a refused record leaves the buffer
    // empty.
    FreeVertexData();
    iVertexCount = 0;
    iUsedVertexCount = 0;

    // The shortest record has 6 bytes: a 4-byte count, the stride and the format.
    if (file.GetSectionBytesLeft() < 6) {
        Log::Warning(Log::kRendering, "Vertex buffer record is cut short");
        return false;
    }
    uint32_t first = 0, count = 0;
    uint8_t stride = 0, format = 0;
    file >> first;
    if (first == kRecordMarker) {
        // After the marker come 1 byte of version, 4 of count, 1 of stride and 1 of format.
        if (file.GetSectionBytesLeft() < 7) {
            Log::Warning(Log::kRendering, "Vertex buffer record is cut short");
            return false;
        }
        uint8_t version = 0;
        file >> version >> count >> stride >> format;
    } else {
        // Without the marker, the first word is itself the vertex count.
        count = first;
        file >> stride >> format;
        // Here a stride of 4 decides the format, whatever format byte was stored.
        if (stride == 4) format = kFormatC;
    }
    // A stride other than the format's would make every draw read past a vertex.
    if (stride != GetFormatStride(format)) {
        Log::WarningF(Log::kRendering,
                      "Vertex buffer record has stride %u, its format %u needs %u", unsigned(stride),
                      unsigned(format), unsigned(GetFormatStride(format)));
        return false;
    }
    const uint64_t size = uint64_t(count) * stride;
    // Tested before allocating, so a count the file cannot back costs no memory: 1000 vertices at
    // stride 32 need 32,000 bytes left in the section.
    if (size > file.GetSectionBytesLeft()) {
        Log::WarningF(Log::kRendering,
                      "Vertex buffer record of %u vertices needs %llu bytes, the file has %u",
                      count, static_cast<unsigned long long>(size), file.GetSectionBytesLeft());
        return false;
    }

    // Set only after the checks above, and before AllocVertexData, which sizes the block from
    // them.
    iVertexCount = count;
    iStride = stride;
    iVertexFormat = format;
    iUsedVertexCount = count;
    CalculateOffsets();
    if (count == 0) return true;
    if (!AllocVertexData()) return false;
    if (size == 0) return true;  // format 0: vertices without bytes
    if (!Lock(kLockWrite, 0, 0, kLockOptionNone)) {
        Log::Warning(Log::kRendering, "Could not lock vertex buffer data while attempting to load it");
        return false;
    }
    file.ReadBuffer(pLockedData, 1, uint32_t(size));
    // Sends the loaded vertices to the device, if there is a buffer there, and closes the lock
    // before the weight scan takes its own.
    Unlock();
    CalculateSkinningMaxWeights();
    return true;
}

// ------------------------------------------------------------------ processing

void GFXVertexBuffer::CalculateSkinningMaxWeights() {
    if (!IsSkinnedFormat(iVertexFormat)) return;
    if (!Lock(kLockReadWrite, 0, 0, kLockOptionNone)) return;
    const uint32_t weights = uint32_t(aOffsets[kWeights]);
    uint8_t maximum = 0;
    // The scan ends early at 4, the highest value SlotsInUse can return.
    for (uint32_t i = 0; i < iVertexCount && maximum < 4; ++i) {
        const uint8_t used = SlotsInUse(pLockedData + i * iStride + weights);
        if (used > maximum) maximum = used;
    }
    iSkinningMaxWeights = maximum;
    Unlock();
}

// Sorts each vertex's weights in descending order, moving the joint indices with them, so that the
// used slots come first and iSkinningMaxWeights can drop. The lock is for writing too, so that
// Unlock uploads the reordered vertices.
void GFXVertexBuffer::OptimizeSkinningData() {
    if (!IsSkinnedFormat(iVertexFormat)) return;
    Log::Message(Log::kRendering, "Optimizing skinning data...");
    if (!Lock(kLockReadWrite, 0, 0, kLockOptionNone)) {
        Log::MessageF(Log::kRendering, "Done (%d).", int(iSkinningMaxWeights));
        return;
    }
    const uint32_t weightOffset = uint32_t(aOffsets[kWeights]);
    const uint32_t jointOffset = uint32_t(aOffsets[kJointIndices]);
    uint8_t maximum = 0;
    for (uint32_t i = 0; i < iVertexCount; ++i) {
        uint8_t* vertex = pLockedData + i * iStride;
        uint8_t w[4], j[4];
        std::memcpy(w, vertex + weightOffset, 4);
        std::memcpy(j, vertex + jointOffset, 4);
        bool changed = false;
        // An exchange sort over four slots: weights {10, 200, 0, 45} become {200, 10, 0, 45}, then
        // {200, 45, 0, 10}, then {200, 45, 10, 0}. Equal weights are not swapped.
        for (int a = 0; a < 3; ++a)
            for (int b = a + 1; b < 4; ++b)
                if (w[a] < w[b]) {
                    const uint8_t tw = w[a], tj = j[a];
                    w[a] = w[b];
                    j[a] = j[b];
                    w[b] = tw;
                    j[b] = tj;
                    changed = true;
                }
        for (int s = 0; s < 3; ++s)
            if (w[s] == 0) j[s] = 0;
        if (changed) {
            std::memcpy(vertex + weightOffset, w, 4);
            std::memcpy(vertex + jointOffset, j, 4);
        }
        // With the weights sorted there are no gaps, so this is the number of nonzero weights: the
        // example above goes from 4 to 3.
        const uint8_t used = SlotsInUse(w);
        if (used > maximum) maximum = used;
    }
    iSkinningMaxWeights = maximum;
    Unlock();
    Log::MessageF(Log::kRendering, "Done (%d).", int(maximum));
}

int32_t GFXVertexBuffer::FloatToFixed(float value) {
    // 16.16 fixed point: 1.5 becomes 98304. A double holds the scaled float exactly, so the range
    // tests below are exact too.
    const double scaled = double(value) * 65536.0;
    // NaN would pass both range tests below and reach the integer cast, which is undefined for it.
    if (!(scaled == scaled)) return 0;  // NaN
    // Values from 32768.0 up saturate instead of overflowing the cast.
    if (scaled >= 2147483647.0) return 2147483647;
    if (scaled <= -2147483648.0) return -2147483647 - 1;
    return int32_t(scaled);  // truncates toward zero
}

// Rewrites the vertices in place and does not consult kFlagFixedPoint, so a caller must not
// convert twice in the same direction: the second pass would take fixed-point bits for floats, or
// the reverse.
void GFXVertexBuffer::ConvertFixedPoint(bool toFixed) {
    if (!Lock(kLockReadWrite, 0, 0, kLockOptionNone)) return;
    const FixedWords words = FixedPointWords(iVertexFormat);
    if (words.count) {
        for (uint32_t i = 0; i < iVertexCount; ++i) {
            uint8_t* vertex = pLockedData + i * iStride;
            for (uint32_t k = 0; k < words.count; ++k) {
                uint8_t* word = vertex + words.offsets[k];
                if (toFixed) {
                    float f;
                    // The bits are copied because a byte pointer into the block may not be read as
                    // a float directly.
                    std::memcpy(&f, word, 4);
                    const int32_t fixed = FloatToFixed(f);
                    std::memcpy(word, &fixed, 4);
                } else {
                    int32_t fixed;
                    std::memcpy(&fixed, word, 4);
                    const float f = FixedToFloat(fixed);
                    std::memcpy(word, &f, 4);
                }
            }
        }
    }
    Unlock();
    // Reached only after a successful lock, so a failed one leaves the flag as it was.
    if (toFixed)
        iFlags |= kFlagFixedPoint;
    else
        iFlags &= uint8_t(~kFlagFixedPoint);
}

// Both results stay false when the format has no colour or the lock fails. Opaque black in every
// vertex also reports neither.
void GFXVertexBuffer::AnalyzeColorValues(bool& hasColor, bool& hasAlpha) {
    hasColor = false;
    hasAlpha = false;
    if (!HasColorFormat(iVertexFormat)) return;
    if (!Lock(kLockRead, 0, 0, kLockOptionNone)) return;
    const uint32_t offset = uint32_t(aOffsets[kColor]);
    // Stops as soon as both answers are true, since further vertices cannot change them.
    for (uint32_t i = 0; i < iVertexCount && !(hasColor && hasAlpha); ++i) {
        const uint8_t* c = pLockedData + i * iStride + offset;
        if (c[0] || c[1] || c[2]) hasColor = true;
        if (c[3] != 255) hasAlpha = true;
    }
    Unlock();
}

void GFXVertexBuffer::FlipTexCoords(bool flipU, bool flipV) {
    if (!flipU && !flipV) return;
    if (!HasTexCoord0Format(iVertexFormat)) return;
    if (!Lock(kLockReadWrite, 0, 0, kLockOptionNone)) return;
    // Only uv0 is mirrored; uv1 and uv2 keep their values.
    const uint32_t offset = uint32_t(aOffsets[kTexCoord0]);
    for (uint32_t i = 0; i < iVertexCount; ++i) {
        uint8_t* uv = pLockedData + i * iStride + offset;
        float t[2];
        std::memcpy(t, uv, 8);
        // Mirrors about 0.5, so 0.25 becomes 0.75, and a tiled coordinate of 2.0 becomes -1.0.
        if (flipU) t[0] = 1.0f - t[0];
        if (flipV) t[1] = 1.0f - t[1];
        std::memcpy(uv, t, 8);
    }
    // Uploads the whole buffer, since the lock covered every vertex.
    Unlock();
}

}  // namespace EngineCore
}  // namespace Tarvex
