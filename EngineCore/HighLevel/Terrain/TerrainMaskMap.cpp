#include "EngineCore/HighLevel/Terrain/TerrainMaskMap.h"

#include <cstring>

#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/MemoryArena.h"

namespace Tarvex {
namespace EngineCore {

namespace {

// A fraction of the mask: clamped to [0, 1], NaN as 0.
inline float ClampFraction(float f) { return f >= 0.0f ? (f <= 1.0f ? f : 1.0f) : 0.0f; }

// The two samples and weights along one axis: x = size × fraction (the
// sample covers its stretch, so the last one is read up to 1).
struct Axis {
    uint32_t i0, i1;
    float w0, w1;
    Axis(uint32_t size, float fraction) {
        const uint32_t last = size - 1;
        const float x = float(size) * ClampFraction(fraction);
        i0 = uint32_t(x);
        if (i0 > last) i0 = last;
        i1 = i0 + 1 > last ? last : i0 + 1;
        if (i0 == i1) {
            w0 = 0.0f;
            w1 = 1.0f;
        } else {
            const float t = x - float(i0);
            w0 = 1.0f - t;
            w1 = t;
        }
    }
};

}  // namespace

bool TerrainMaskMap::SetSize(uint8_t size) {
    if (size == iSize) return true;
    if (!Resize(size)) return false;
    if (!aValues.IsEmpty()) std::memset(aValues.GetItems(), 0, aValues.GetCount());
    return true;
}

bool TerrainMaskMap::Resize(uint8_t size, MemoryArena* arena) {
    aValues.RemoveAll(true);
    iSize = 0;
    if (size == 0) return true;
    const uint32_t n = uint32_t(size) * size;
    // Exactly n samples, left unset: the caller fills them.
    void* block = arena ? arena->AllocPrefixed(n, 1) : nullptr;
    if (block) {
        aValues.AdoptStorage(static_cast<uint8_t*>(block), n);
    } else if (!aValues.Grow(n)) {
        return false;
    }
    if (aValues.AddEmpty(n, false) == aValues.kInvalidIndex) {
        aValues.RemoveAll(true);
        return false;
    }
    iSize = size;
    return true;
}

float TerrainMaskMap::GetInterpolatedValue(float u, float v) const {
    if (iSize == 0) return 1.0f;
    const Axis c(iSize, u);
    const Axis r(iSize, v);
    const uint8_t* s = aValues.GetItems();
    const uint32_t n = iSize;
    const float sum = (float(s[c.i0 + r.i0 * n]) * c.w0 + float(s[c.i1 + r.i0 * n]) * c.w1) * r.w0 +
                      (float(s[c.i0 + r.i1 * n]) * c.w0 + float(s[c.i1 + r.i1 * n]) * c.w1) * r.w1;
    return sum * 0.003921569f;
}

bool TerrainMaskMap::Save(File& file) {
    if (iSize) {
        bool full = true;
        for (uint8_t s : aValues)
            if (s != 255) {
                full = false;
                break;
            }
        if (full) {
            aValues.RemoveAll(true);
            iSize = 0;
        }
    }
    file << iSize;
    if (iSize) file.WriteBuffer(aValues.GetItems(), 1, aValues.GetCount());
    return true;
}

bool TerrainMaskMap::Load(File& file, MemoryArena* arena) {
    uint8_t size = 0;
    file >> size;
    const uint32_t n = uint32_t(size) * size;
    if (file.HasError() || n > file.GetSectionBytesLeft()) {
        Log::Warning(Log::kLoadSave, "Terrain mask map : the samples do not fit in the record");
        return false;
    }
    // Every sample is read (a short read zeroes the rest): no zeroing first.
    if (size != iSize && !Resize(size, arena)) {
        // Keep the following records in step.
        Log::Warning(Log::kLoadSave, "Terrain mask map : no memory for the samples, they are skipped");
        for (uint32_t i = 0; i < n; ++i) {
            uint8_t skipped;
            file >> skipped;
        }
        return !file.HasError();
    }
    if (n && !file.ReadBuffer(aValues.GetItems(), 1, n)) {
        Log::Warning(Log::kLoadSave, "Terrain mask map : the record is cut short");
        return false;
    }
    return true;
}

}  // namespace EngineCore
}  // namespace Tarvex
