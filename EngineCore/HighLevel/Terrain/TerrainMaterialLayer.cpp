#include "EngineCore/HighLevel/Terrain/TerrainMaterialLayer.h"

#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/MemoryArena.h"
#include "EngineCore/LowLevel/Resource/Resource.h"

namespace Tarvex {
namespace EngineCore {

TerrainMaterialLayer::~TerrainMaterialLayer() {
    if (pAlbedoTexture) pAlbedoTexture->Release();
    if (pNormalTexture) pNormalTexture->Release();
    oMaskMaps.RemoveAll(true);
    if (pMaskArena) pMaskArena->Orphan();
}

bool TerrainMaterialLayer::ListsChunk(uint32_t chunk) const {
    for (uint32_t c : aChunks)
        if (c == chunk) return true;
    return false;
}

bool TerrainMaterialLayer::Save(File& file) {
    file << iLeadingByte << iOperator << iFlags << sAlbedoMapName << sNormalMapName << vUVOffset << vUVScale;
    for (float f : aSlopeRange) file << f;
    for (float f : aHeightRange) file << f;
    file << fSoftness << iRelaxingIterations << uint16_t(aChunks.GetCount());
    for (uint32_t chunk : aChunks) {
        file << uint16_t(chunk);
        if (TerrainMaskMap* mask = oMaskMaps.GetValue(chunk)) {
            mask->Save(file);
        } else {
            // A listed chunk always has a mask; should one lack it, an empty
            // mask keeps readers in step.
            file << uint8_t(0);
        }
    }
    file << sName << oColor;
    return true;
}

bool TerrainMaterialLayer::Load(File& file, uint8_t v) {
    file >> iLeadingByte;
    if (v > 5) file >> iOperator;
    file >> iFlags >> sAlbedoMapName >> sNormalMapName >> vUVOffset >> vUVScale;
    if (v <= 3) {
        uint32_t dropped[3];
        file >> dropped[0] >> dropped[1] >> dropped[2];
    }
    if (v > 6) file >> aSlopeRange[0] >> aSlopeRange[1] >> aSlopeRange[2];
    if (v > 7) file >> aSlopeRange[3];
    if (v > 23) file >> aHeightRange[0] >> aHeightRange[1] >> aHeightRange[2] >> aHeightRange[3] >> fSoftness;
    if (v > 24) file >> iRelaxingIterations;
    uint16_t count = 0;
    file >> count;
    const bool masks = v > 27;
    const uint32_t entryBytes = masks ? 3 : 2;
    if (file.HasError() || count > file.GetSectionBytesLeft() / entryBytes) {
        Log::Warning(Log::kLoadSave, "Terrain material layer : the chunk entries do not fit in the record");
        return false;
    }
    if (masks && count && !pMaskArena) pMaskArena = MemoryArena::Create();
    for (uint32_t i = 0; i < count; ++i) {
        uint16_t chunk = 0;
        file >> chunk;
        if (aChunks.Add(chunk) == aChunks.kInvalidIndex) return false;
        uint32_t index;
        if (oMaskMaps.SearchIndex(chunk, index)) continue;  // never written twice
        if (!oMaskMaps.AddEmpty(chunk) || !oMaskMaps.SearchIndex(chunk, index)) return false;
        if (masks && !oMaskMaps.GetValueAt(index).Load(file, pMaskArena)) return false;
    }
    if (v > 14) file >> sName;
    if (v > 15) file >> oColor;
    if (file.HasError()) {
        Log::Warning(Log::kLoadSave, "Terrain material layer : the record is cut short");
        return false;
    }
    return true;
}

}  // namespace EngineCore
}  // namespace Tarvex
