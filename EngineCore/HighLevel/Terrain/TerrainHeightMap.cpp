/*
 * Holds a rectangular grid of floats as a saveable resource, samples it bilinearly and stores it
 * uncompressed. Load and Save deal with the file, its header and the modified flag, and leave the
 * fields and values to LoadBody and SaveBody, whose field order must stay the same. LoadBody fills
 * a separate array and touches the map only once everything has been read, so a refused file does
 * not leave it half changed. Reload differs in that it empties the grid beforehand.
 */
#include "EngineCore/HighLevel/Terrain/TerrainHeightMap.h"

#include <cmath>
#include <utility>

#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"

namespace Tarvex {
namespace EngineCore {

namespace {

// The sample pair around n × f along one axis and the far sample's weight.
void Locate(uint32_t n, float f, uint32_t& i0, uint32_t& i1, float& t) {
    if (!(f >= 0.0f)) f = 0.0f;  // NaN too
    if (f > 1.0f) f = 1.0f;
    // Sample i sits at i / n, so the last one is reached before f = 1. With n = 4, f = 0.625 gives
    // x = 2.5, samples 2 and 3 and weight 0.5; from f = 0.75 on both indices are 3. n must be at
    // least 1, or n - 1 wraps.
    const float x = float(n) * f;
    i0 = uint32_t(x);
    if (i0 > n - 1) i0 = n - 1;
    i1 = i0 + 1 > n - 1 ? n - 1 : i0 + 1;
    t = i0 == i1 ? 1.0f : x - float(i0);
}

}  // namespace

TerrainHeightMap::TerrainHeightMap() : Resource(kTypeHeightMap) { AddFlags(kFlagSaveable); }

TerrainHeightMap::~TerrainHeightMap() { aValues.RemoveAll(true); }

bool TerrainHeightMap::Create(TerrainHeightMap** map) {
    TerrainHeightMap* made = new TerrainHeightMap();
    if (map) *map = made;
    if (!made) {
        Log::Error(Log::kNone, "Not enougth memory to allocate height map.");
        return false;
    }
    // With no pointer to hand the object to, its reference is given up here; the call still
    // reports success.
    if (!map) made->Release();
    return true;
}

bool TerrainHeightMap::SetSize(uint16_t width, uint16_t height) {
    // An unchanged size keeps the present values; any other size discards them and starts from
    // zeros.
    if (width == iWidth && height == iHeight) return true;
    aValues.RemoveAll(true);
    // Even 65535 × 65535 fits 32 bits. A zero side gives an empty table, which needs no
    // allocation.
    const uint32_t n = uint32_t(width) * height;
    if (n && aValues.AddEmpty(n, false) == aValues.kInvalidIndex) {
        Log::Warning(Log::kNone, "Terrain height map : not enough memory for its values");
        return false;
    }
    for (float& v : aValues) v = 0.0f;
    iWidth = width;
    iHeight = height;
    return true;
}

void TerrainHeightMap::SetValue(uint16_t x, uint16_t y, float value) {
    if (!HasGrid() || x >= iWidth || y >= iHeight) return;
    aValues[uint32_t(x) + uint32_t(y) * iWidth] = value;
}

void TerrainHeightMap::Clear(float value) {
    if (IsEmpty()) return;
    for (float& v : aValues) v = value;
}

float TerrainHeightMap::GetInterpolatedValue(float u, float v) const {
    // Without a grid the result is 1, not 0.
    if (!HasGrid()) return 1.0f;
    uint32_t c0, c1, r0, r1;
    float tu, tv;
    Locate(iWidth, u, c0, c1, tu);
    Locate(iHeight, v, r0, r1, tv);
    const float* s = aValues.GetItems();
    // Both rows are blended across with the same weight, then blended with each other by tv.
    const float top = s[c0 + r0 * iWidth] * (1.0f - tu) + s[c1 + r0 * iWidth] * tu;
    const float bottom = s[c0 + r1 * iWidth] * (1.0f - tu) + s[c1 + r1 * iWidth] * tu;
    return top * (1.0f - tv) + bottom * tv;
}

void TerrainHeightMap::FindValueRange(float& minimum, float& maximum) const {
    // The limits start reversed, so an empty map leaves the minimum above the maximum. NaN values
    // fail both tests and are ignored.
    minimum = 3.4028235e38f;
    maximum = -3.4028235e38f;
    for (float v : aValues) {
        if (v < minimum) minimum = v;
        if (v > maximum) maximum = v;
    }
}

bool TerrainHeightMap::LoadBody(File& file) {
    uint16_t width = 0, height = 0, unitSize = 1;
    uint8_t byte0 = 0, byte1 = 0;
    uint32_t count = 0;
    file >> width >> height >> unitSize >> byte0 >> byte1 >> count;
    if (file.HasError()) {
        Log::WarningF(Log::kLoadSave, "Height map '%s' : the file is cut short", GetName().GetBuffer());
        return false;
    }
    // Checked before allocating, so a damaged count cannot ask for more memory than the file could
    // fill. Dividing the bytes left avoids the overflow that count * 4 could have; a 256 x 256
    // grid needs 262144 bytes.
    if (count != uint32_t(width) * height || count > file.GetSectionBytesLeft() / 4) {
        Log::WarningF(Log::kLoadSave, "Height map '%s' : %u values for a %u x %u grid in %u bytes refused",
                      GetName().GetBuffer(), count, unsigned(width), unsigned(height), file.GetSectionBytesLeft());
        return false;
    }
    Array<float, kMemTagTerrain> values;
    if (count && values.AddEmpty(count, false) == values.kInvalidIndex) {
        Log::Warning(Log::kLoadSave, "Terrain height map : not enough memory for its values");
        return false;
    }
    if (count && !file.ReadBuffer(values.GetItems(), 4, count)) return false;
    // The old values move into the local array and go away with it on return.
    std::swap(aValues, values);
    iWidth = width;
    iHeight = height;
    iUnitSize = unitSize;
    iByte0 = byte0;
    iByte1 = byte1;
    return true;
}

void TerrainHeightMap::SaveBody(File& file) const {
    file << iWidth << iHeight << iUnitSize << iByte0 << iByte1 << aValues.GetCount();
    if (!aValues.IsEmpty()) file.WriteBuffer(aValues.GetItems(), 4, aValues.GetCount());
}

bool TerrainHeightMap::Load() {
    File file;
    uint8_t version = 0;
    if (!OpenForLoadAndCheckHeader(file, version, kVersion)) return false;
    const bool loaded = LoadBody(file);
    file.Close();
    if (!loaded) return false;
    // Cleared only after a full load; a failed one leaves the flag as it was.
    RemoveFlags(kFlagModified);
    return true;
}

bool TerrainHeightMap::Reload() {
    // Values and dimensions are dropped together, so if Load then fails the map is empty instead
    // of showing the old grid.
    aValues.RemoveAll(true);
    iWidth = iHeight = 0;
    return Load();
}

bool TerrainHeightMap::Save() {
    File file;
    if (!OpenForSaveAndSaveHeader(file, kVersion)) return false;
    SaveBody(file);
    // The map counts as unmodified only once the save has been completed successfully.
    if (!FinishSave(file)) return false;
    RemoveFlags(kFlagModified);
    return true;
}

}  // namespace EngineCore
}  // namespace Tarvex
