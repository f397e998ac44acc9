/*
 * Stores a square grid of byte samples, blends it into a 0 to 1 reading and moves it to and from a
 * stream. SetSize and Load both get their storage from Resize, which sets iSize only once the
 * samples exist; SetSize then zeroes them, while Load fills them from the record. The other
 * methods test iSize before touching the array.
 */
#include "EngineCore/HighLevel/Terrain/TerrainMaskMap.h"

#include <cstring>

#include "EngineCore/HighLevel/Terrain/TerrainAxisSample.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/MemoryArena.h"

namespace Tarvex {
namespace EngineCore {

bool TerrainMaskMap::SetSize(uint8_t size) {
    if (size == iSize) return true;
    if (!Resize(size)) return false;
    if (!aValues.IsEmpty()) std::memset(aValues.GetItems(), 0, aValues.GetCount());
    return true;
}

// The old samples go first, so each failure path ends with size 0 and no old sample reaches the
// new grid.
bool TerrainMaskMap::Resize(uint8_t size, MemoryArena* arena) {
    aValues.RemoveAll(true);
    iSize = 0;
    if (size == 0) return true;
    const uint32_t n = uint32_t(size) * size;
    // Exactly n samples, left unset: the caller fills them.
    void* block = arena ? arena->AllocPrefixed(n, 1) : nullptr;
    // AddEmpty below then finds room for exactly n samples, whichever of the two sources gave it.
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
    const TerrainAxisSample c(iSize, iSize, u);
    const TerrainAxisSample r(iSize, iSize, v);
    const uint8_t* s = aValues.GetItems();
    const uint32_t n = iSize;
    // Blends two columns in each row, then the two rows. With samples 0 and 255 in both rows and
    // equal column weights of 0.5, each row gives 127.5, and so does the sum.
    const float sum = (float(s[c.i0 + r.i0 * n]) * c.w0 + float(s[c.i1 + r.i0 * n]) * c.w1) * r.w0 +
                      (float(s[c.i0 + r.i1 * n]) * c.w0 + float(s[c.i1 + r.i1 * n]) * c.w1) * r.w1;
    // The factor is 1/255: 255 becomes 1 and 127.5 becomes 0.5.
    return sum * 0.003921569f;
}

// Not const, because a full mask is really emptied. A 16 × 16 mask of 255s then takes 1 byte
// instead of 257.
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
    // Tested before Resize, so a refused record leaves the present samples alone. Size 16 needs
    // 256 bytes.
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
        // True after a complete skip: the mask is empty, but the caller can go on with the next
        // record.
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
