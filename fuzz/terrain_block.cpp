// Terrain records from arbitrary bytes, as the terrain block holds them.
// Input: a version byte, then
//  - bit 0x80 clear: chunk records (each with its geometry map) read one
//    after another into fresh chunks and saved back;
//  - bits 0xC0 = 0x40: a whole terrain block (the version byte first) read
//    into a new terrain, queried, edited and saved back (player mode);
//  - bit 0x80 set (version = the low 7 bits): a grid of chunks is made from
//    three bytes (columns and rows, each 1 to 8, then a count of chunks left
//    out at the end), then the quadtree record is read against it, used
//    (modified flags, queries, meshes) and saved back. This mode runs the
//    kernel with its object factory (player mode).
#include <cstdint>
#include <cstdlib>

#include "EngineCore/HighLevel/AI/AIObjectTokens.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/HighLevel/Terrain/Terrain.h"
#include "EngineCore/HighLevel/Terrain/TerrainChunk.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "FuzzTarget.h"

using namespace Tarvex::EngineCore;

namespace {

void TerrainQuiet(int32_t, const char*) {}

void QuietLog() {
    Log::SetWarningCallback(&TerrainQuiet);
    Log::SetMessageCallback(&TerrainQuiet);
    Log::SetErrorCallback(&TerrainQuiet);
}

// The kernel with its object factory only, shut down before the tables it
// still uses at exit go away.
struct TerrainSetup {
    TerrainSetup() {
#if !defined(TVX_FUZZ_REPLAY)
        AIObjectTokens::Resolve(1);
        std::atexit([] { Kernel::GetInstance()->Shutdown(); });
#endif
        Kernel* kernel = Kernel::GetInstance();
        for (uint32_t s = 0; s < Kernel::kSlotCount; ++s) kernel->SetSubsystemCreator(Kernel::Slot(s), nullptr);
        kernel->SetSubsystemCreator(Kernel::kSlotObjectFactory, &ObjectFactory::Create);
        QuietLog();
        kernel->Init(Kernel::kModePlayer);
        QuietLog();
    }
};

void Chunks(const uint8_t* data, size_t size) {
    File file;
    if (!file.OpenForLoadFromMemory(data + 1, uint32_t(size - 1), true)) return;
    for (int chunks = 0; chunks < 8 && file.GetPosition() < file.GetSize(); ++chunks) {
        TerrainChunk chunk;
        if (!chunk.Load(file, data[0])) break;
        chunk.oGeometryMap.GetInterpolatedHeight(0.3f, 0.7f);
        File out;
        if (out.OpenForSaveInMemory(true)) chunk.Save(out);
    }
}

void Tree(const uint8_t* data, size_t size) {
    if (size < 4) return;
    const uint8_t version = data[0] & 0x7F;
    const uint32_t columns = uint8_t(data[1] - 1) % 8 + 1, rows = uint8_t(data[2] - 1) % 8 + 1;
    const uint32_t cells = columns * rows, missing = data[3] % cells;
    Terrain terrain;
    terrain.SetChunkSize(8);
    for (uint32_t i = 0; i + missing < cells; ++i) {
        uint32_t at;
        if (!terrain.AddChunk(at)) return;
        const float x = 32.0f * float(i % columns), z = 32.0f * float(i / columns);
        terrain.SetChunkBoundingBoxAt(at, Box(Vector3(x, 0, z), Vector3(x + 32, 4, z + 32)));
        terrain.SetChunkPositionAt(at, Vector3(x + 16, 0, z + 16));
        terrain.GetChunkAt(at)->oGeometryMap.SetSize(uint8_t(i % 5));
    }
    terrain.ComputeBoundingBox();
    File file;
    if (!file.OpenForLoadFromMemory(data + 4, uint32_t(size - 4), true)) return;
    TerrainChunkTree& tree = terrain.GetChunkTree();
    tree.Load(file, version, &terrain);
    terrain.SetChunkGeometryModifiedFlagAt(0, true);
    terrain.SetChunkAlbedoMapModifiedFlagAt(cells - 1, true);
    const Box& box = terrain.GetBoundingBox();
    float h;
    terrain.GetHeight(box.vMax.x, box.vMax.z, h);
    tree.GetVertexNormal(box.vMin.x, box.vMax.z, false);
    for (uint32_t i = 0; i < tree.GetNodeCount() && i < 6; ++i) tree.BuildNodeMesh(i);
    File out;
    if (out.OpenForSaveInMemory(true)) tree.Save(out);
}

void Block(const uint8_t* data, size_t size) {
    File file;
    if (!file.OpenForLoadFromMemory(data + 1, uint32_t(size - 1), true)) return;
    Terrain terrain;
    terrain.Load(file);
    const Box& box = terrain.GetBoundingBox();
    float h;
    terrain.GetHeight((box.vMin.x + box.vMax.x) * 0.5f, (box.vMin.z + box.vMax.z) * 0.5f, h);
    uint32_t chunk = 0, other = 0;
    if (terrain.GetContainingChunk(chunk, box.vMax, true)) terrain.GetChunkNEAdjacentChunk(chunk, other);
    terrain.GetNearestChunk(chunk, box.vMin);
    uint32_t layer, curve;
    Vector3 closest;
    terrain.FindClosestRoad(box.vMin, layer, curve, closest, 0.5f, true);
    terrain.GetChunkTree().Update(nullptr);
    terrain.UpdateChunkBoundingBoxAt(0);
    File out;
    if (out.OpenForSaveInMemory(true)) terrain.Save(out);
}

}  // namespace

TVX_FUZZ_TARGET(terrain_block) {
    if (size < 1 || size > (1u << 20)) return 0;
    static bool quiet = [] {
        QuietLog();
        return true;
    }();
    (void)quiet;
    if (!(data[0] & 0xC0)) {
        Chunks(data, size);
        return 0;
    }
#if defined(TVX_FUZZ_REPLAY)
    // Among other targets: the kernel lives for one input only.
    TerrainSetup setup;
    struct Down {
        ~Down() {
            Kernel* kernel = Kernel::GetInstance();
            kernel->Shutdown();
            for (uint32_t s = 0; s < Kernel::kSlotCount; ++s) kernel->SetSubsystemCreator(Kernel::Slot(s), nullptr);
        }
    } down;
#else
    static TerrainSetup setup;
#endif
    if (data[0] & 0x80)
        Tree(data, size);
    else
        Block(data, size);
    return 0;
}
