// Terrain layer records from arbitrary bytes. The first byte holds the record kind
// in its top two bits (0 chunk records, each with its geometry map; 1 material
// layers; 2 vegetation layers; 3 road layers) and the block version below;
// records of that kind are then read one after another into fresh objects and
// saved back, as the terrain block's sections do.
#include <cstdint>

#include "EngineCore/HighLevel/Terrain/TerrainChunk.h"
#include "EngineCore/HighLevel/Terrain/TerrainMaterialLayer.h"
#include "EngineCore/HighLevel/Terrain/TerrainRoadLayer.h"
#include "EngineCore/HighLevel/Terrain/TerrainVegetationLayer.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "FuzzTarget.h"

using namespace Tarvex::EngineCore;

namespace {

template <typename Record>
bool LoadAndSave(File& file, uint8_t version) {
    Record record;
    if (!record.Load(file, version)) return false;
    File out;
    if (out.OpenForSaveInMemory(true)) record.Save(out);
    return true;
}

bool ReadOne(File& file, uint32_t kind, uint8_t version) {
    switch (kind) {
        case 1: {
            TerrainMaterialLayer layer;
            if (!layer.Load(file, version)) return false;
            for (uint32_t i = 0; i < layer.oMaskMaps.GetCount(); ++i)
                layer.oMaskMaps.GetValueAt(i).GetInterpolatedValue(0.4f, 0.9f);
            File out;
            if (out.OpenForSaveInMemory(true)) layer.Save(out);
            return true;
        }
        case 2:
            return LoadAndSave<TerrainVegetationLayer>(file, version);
        case 3:
            return LoadAndSave<TerrainRoadLayer>(file, version);
        default: {
            TerrainChunk chunk;
            if (!chunk.Load(file, version)) return false;
            chunk.oGeometryMap.GetInterpolatedHeight(0.3f, 0.7f);
            File out;
            if (out.OpenForSaveInMemory(true)) chunk.Save(out);
            return true;
        }
    }
}

}  // namespace

TVX_FUZZ_TARGET(terrain_layers) {
    if (size < 1 || size > (1u << 20)) return 0;
    static bool quiet = [] {
        Log::SetWarningCallback([](int32_t, const char*) {});
        Log::SetMessageCallback([](int32_t, const char*) {});
        Log::SetErrorCallback([](int32_t, const char*) {});
        return true;
    }();
    (void)quiet;
    const uint32_t kind = data[0] >> 6;
    const uint8_t version = data[0] & 0x3F;
    File file;
    if (!file.OpenForLoadFromMemory(data + 1, uint32_t(size - 1), true)) return 0;
    for (int records = 0; records < 8 && file.GetPosition() < file.GetSize(); ++records)
        if (!ReadOne(file, kind, version)) break;
    return 0;
}
