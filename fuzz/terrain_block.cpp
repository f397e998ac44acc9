// Terrain records from arbitrary bytes: a version byte, then chunk records
// (each with its geometry map) read one after another into fresh chunks and
// saved back, as the terrain block's chunk section does.
#include <cstdint>

#include "EngineCore/HighLevel/Terrain/TerrainChunk.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "FuzzTarget.h"

using namespace Tarvex::EngineCore;

TVX_FUZZ_TARGET(terrain_block) {
    if (size < 1 || size > (1u << 20)) return 0;
    static bool quiet = [] {
        Log::SetWarningCallback([](int32_t, const char*) {});
        Log::SetMessageCallback([](int32_t, const char*) {});
        Log::SetErrorCallback([](int32_t, const char*) {});
        return true;
    }();
    (void)quiet;
    File file;
    if (!file.OpenForLoadFromMemory(data + 1, uint32_t(size - 1), true)) return 0;
    for (int chunks = 0; chunks < 8 && file.GetPosition() < file.GetSize(); ++chunks) {
        TerrainChunk chunk;
        if (!chunk.Load(file, data[0])) break;
        chunk.oGeometryMap.GetInterpolatedHeight(0.3f, 0.7f);
        File out;
        if (out.OpenForSaveInMemory(true)) chunk.Save(out);
    }
    return 0;
}
