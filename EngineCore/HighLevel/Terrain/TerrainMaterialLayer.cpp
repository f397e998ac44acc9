/*
 * Writes and reads the record of one surface layer and lets go of what the layer holds. Save
 * writes the fields in one fixed order; Load follows that order and takes a later addition only
 * when the version has it, so that absent fields keep their member defaults. The chunk list and
 * masks pass through TerrainChunkMaskList both ways.
 */
#include "EngineCore/HighLevel/Terrain/TerrainMaterialLayer.h"

#include "EngineCore/HighLevel/Terrain/TerrainChunkMaskList.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/MemoryArena.h"
#include "EngineCore/LowLevel/Resource/Resource.h"

namespace Tarvex {
namespace EngineCore {

TerrainMaterialLayer::~TerrainMaterialLayer() {
    if (pAlbedoTexture) pAlbedoTexture->Release();
    if (pNormalTexture) pNormalTexture->Release();
    // The masks go before the arena, since their sample blocks may have been cut from it and
    // return to it.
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
    file << fSoftness << iRelaxingIterations;
    TerrainChunkMaskList::Save(file, aChunks, oMaskMaps);
    file << sName << oColor;
    return true;
}

bool TerrainMaterialLayer::Load(File& file, uint8_t v) {
    file >> iLeadingByte;
    if (v > 5) file >> iOperator;
    file >> iFlags >> sAlbedoMapName >> sNormalMapName >> vUVOffset >> vUVScale;
    // Three values of 32 bits stand here in these records; they are read only to reach the next
    // field.
    if (v <= 3) {
        uint32_t dropped[3];
        file >> dropped[0] >> dropped[1] >> dropped[2];
    }
    // A version 7 record has three slope values, so the fourth stays 0.
    if (v > 6) file >> aSlopeRange[0] >> aSlopeRange[1] >> aSlopeRange[2];
    if (v > 7) file >> aSlopeRange[3];
    if (v > 23) file >> aHeightRange[0] >> aHeightRange[1] >> aHeightRange[2] >> aHeightRange[3] >> fSoftness;
    if (v > 24) file >> iRelaxingIterations;
    if (!TerrainChunkMaskList::Load(file, v > 27, "Terrain material layer", aChunks, oMaskMaps, pMaskArena))
        return false;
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
