// The terrain block: loading a 32 × 32-chunk block (33 × 33 height maps, two
// material layers masked on every chunk, one grass layer with 100 anchors per
// chunk) against the File stream reading the same bytes in a plain loop (the
// reference keeps the heights, masks and anchors in preallocated arrays, as
// a loader must keep them). Goal: at most 2×.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Terrain/Terrain.h"
#include "EngineCore/HighLevel/Terrain/TerrainMaterialLayer.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "bench/BenchKept.h"
#include "bench/BenchRatios.h"

using namespace Tarvex::EngineCore;

namespace {

// One side of the chunk grid, so the block has 32 × 32 = 1,024 chunks. The saved block and the
// reference's arrays are both sized from these four constants and must change together.
constexpr uint32_t kBlockGrid = 32;
constexpr uint8_t kBlockSamples = 33;
constexpr uint8_t kMaskSide = 16;
constexpr uint32_t kBlockAnchors = 100;

// Takes the log's messages and warnings and drops them, so that printing does not enter the
// timings.
void BlockQuiet(int32_t, const char*) {}

// The kernel a terrain needs, brought up for the scope when it is not up
// already, and shut down with the scope then: a benchmark run after this one,
// in any order, finds the kernel as it was.
class BlockKernel {
public:
    // Ownership is settled once, before anything is brought up. When scopes nest, the inner one
    // finds the kernel initialized, gets owns == false and leaves the shutdown to the outer one.
    BlockKernel() : owns(!Kernel::GetInstance()->IsInitialized()) {
        if (owns) {
            Log::SetOutputFile(nullptr);
            Kernel& k = *Kernel::GetInstance();
            k.InstallEngineSubsystems();
            k.Init(Kernel::kModePlayer);
        }
        Log::SetMessageCallback(&BlockQuiet);
        Log::SetWarningCallback(&BlockQuiet);
    }
    ~BlockKernel() {
        if (owns) Kernel::GetInstance()->Shutdown();
    }
    BlockKernel(const BlockKernel&) = delete;
    BlockKernel& operator=(const BlockKernel&) = delete;
    // Tests for the object factory, not for owns: the answer holds whether this scope or an
    // earlier one brought the kernel up.
    bool Up() const { return Object::GetFactory() != nullptr; }

private:
    const bool owns;
};

// The bytes of one saved block, shared by both benchmarks so that they read identical input. An
// empty vector means the block could not be made, and callers must test for it before reading.
const std::vector<uint8_t>& SavedBlock() {
    return TarvexBench::BenchKept::Of<std::vector<uint8_t>>([] {
        std::vector<uint8_t> bytes;
        const BlockKernel kernel;
        if (!kernel.Up()) return bytes;
        // Declared after the kernel, so it is destroyed before the kernel's scope can shut it
        // down.
        Terrain terrain;
        uint32_t grass = 0, layers[2] = {0, 0};
        terrain.AddVegetationLayer(grass);
        terrain.AddMaterialLayer(layers[0]);
        terrain.AddMaterialLayer(layers[1]);
        for (uint32_t i = 0; i < kBlockGrid * kBlockGrid; ++i) {
            uint32_t at;
            if (!terrain.AddChunk(at)) return bytes;
            // Chunks run along x first, then z. For i = 33 the column and row are both 1: the box
            // goes from (32, 0, 32) to (64, 40, 64) and the position is (48, 0, 48).
            const float x = 32.0f * float(i % kBlockGrid), z = 32.0f * float(i / kBlockGrid);
            terrain.SetChunkBoundingBoxAt(at, Box(Vector3(x, 0, z), Vector3(x + 32, 40, z + 32)));
            terrain.SetChunkPositionAt(at, Vector3(x + 16, 0, z + 16));
            TerrainGeometryMap& map = terrain.GetChunkAt(at)->oGeometryMap;
            map.SetSize(kBlockSamples);
            // The heights are whole numbers from 0 to 39, inside the box's 0 to 40. For a = 10, b
            // = 5 the sum is 85 and the height 5.
            for (uint8_t a = 0; a < kBlockSamples; ++a)
                for (uint8_t b = 0; b < kBlockSamples; ++b) map.SetHeight(a, b, float((a * 7 + b * 3) % 40));
            map.ComputeNormals(false);
            for (uint32_t layer : layers) {
                terrain.AddChunkMaterialLayerInfluence(at, layer);
                // The mask is looked up by chunk index and used without a null test, so the
                // influence has to be added first.
                TerrainMaskMap* mask = terrain.GetMaterialLayerAt(layer)->oMaskMaps.GetValue(at);
                mask->SetSize(kMaskSide);
                // The sample wraps at 256: with layer 1, s = 20 gives 261, stored as 5, at column
                // 4 of row 1.
                for (uint32_t s = 0; s < uint32_t(kMaskSide) * kMaskSide; ++s)
                    mask->SetValue(s % kMaskSide, s / kMaskSide, uint8_t(s * 13 + layer));
            }
            terrain.AddChunkVegetationLayerInfluence(at, grass);
            // The anchors form a 10 × 10 grid, 3 apart. For k = 57 the first vector is (21, 1,
            // 15).
            for (uint32_t k = 0; k < kBlockAnchors; ++k)
                terrain.AddChunkVegetationAnchor(at, grass, Vector3(float(k % 10) * 3, 1, float(k / 10) * 3),
                                                 Vector3(1, 0, 0), Vector3(0, 1, 0), Vector3(0, 0, 1), 0.5f,
                                                 GFXColor(0x80A040FFu));
        }
        terrain.RebuildChunkTree();
        File f;
        f.OpenForSaveInMemory(true, 16 << 20);
        terrain.Save(f);
        const Buffer& b = f.GetStream();
        // The bytes are copied out because the stream's buffer belongs to f, which ends with this
        // function.
        bytes.assign(b.GetData(), b.GetData() + b.GetSize());
        return bytes;
    });
}

void BM_TerrainBlockLoad(benchmark::State& state) {
    // Held for the whole run and taken before SavedBlock, whose own scope then finds the kernel up
    // and does not shut it down under the loads below.
    const BlockKernel kernel;
    const std::vector<uint8_t>& bytes = SavedBlock();
    if (!kernel.Up() || bytes.empty()) {
        state.SkipWithError("no kernel");
        return;
    }
    for (auto _ : state) {
        // Made and destroyed inside the loop, so each pass loads into a fresh terrain and its time
        // includes building the terrain up and giving it back.
        Terrain terrain;
        File in;
        in.OpenForLoadFromMemory(bytes.data(), uint32_t(bytes.size()), true);
        terrain.Load(in);
        benchmark::DoNotOptimize(terrain.GetChunkCount());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
BENCHMARK(BM_TerrainBlockLoad)->Unit(benchmark::kMillisecond);

// The same bytes field by field through the stream, into preallocated arrays.
void BM_TerrainBlockLoadReference(benchmark::State& state) {
    const std::vector<uint8_t>& bytes = SavedBlock();
    if (bytes.empty()) {
        state.SkipWithError("no kernel");
        return;
    }
    // Room for 1,024 × 1,089 = 1,115,136 heights, allocated before the timed loop. The normals
    // take two bytes per vertex, the masks 2 × 1,024 × 256 = 524,288 bytes.
    std::vector<float> heights(size_t(kBlockGrid) * kBlockGrid * kBlockSamples * kBlockSamples);
    std::vector<uint8_t> normals(heights.size() * 2), masks(size_t(2) * kBlockGrid * kBlockGrid * kMaskSide * kMaskSide);
    std::vector<uint8_t> anchors(size_t(kBlockGrid) * kBlockGrid * kBlockAnchors * 25);
    for (auto _ : state) {
        File in;
        in.OpenForLoadFromMemory(bytes.data(), uint32_t(bytes.size()), true);
        uint8_t version;
        in >> version;
        in.BeginReadSection();
        Vector3 lo, hi;
        uint16_t count, columns, rows, textureSize;
        uint8_t chunkSize;
        in >> lo >> hi >> count >> columns >> rows >> chunkSize >> textureSize;
        // Write positions in the heights and the anchors. They run on across the chunks, so each
        // chunk's data lands after the previous one's.
        size_t h = 0, a = 0;
        for (uint32_t c = 0; c < count; ++c) {
            uint32_t flags, entries;
            Vector3 position, bmin, bmax;
            in >> flags >> position >> bmin >> bmax;
            uint8_t mv, size, unit, mflags, spare;
            float base = 0;
            uint16_t n;
            in >> mv >> size >> unit >> mflags >> spare;
            if (mflags & 3) in >> base;
            in >> n;
            // Bytes per stored height: bit 0 of the flags means one, bit 1 two, neither a full
            // float. Bit 0 wins if both are set. The base was read above only for the two stepped
            // forms.
            const uint32_t step = (mflags & 1) ? 1 : (mflags & 2) ? 2 : 4;
            // The bound on h keeps the writes inside the arrays. 1,024 chunks of 1,089 vertices
            // fill them exactly.
            for (uint32_t v = 0; v < n && h < heights.size(); ++v, ++h) {
                if (step == 1) {
                    uint8_t s;
                    in >> s;
                    heights[h] = s * 0.01f + base;
                } else if (step == 2) {
                    uint16_t s;
                    in >> s;
                    // A step is a hundredth above the base: 1250 with base 10 gives 22.5.
                    heights[h] = s * 0.01f + base;
                } else {
                    in >> heights[h];
                }
                in >> normals[2 * h] >> normals[2 * h + 1];
            }
            String albedo, normal, light;
            in >> albedo >> normal >> light >> entries;
            for (uint32_t e = 0; e < entries; ++e) {
                uint32_t key, k;
                in >> key >> k;
                // An anchor takes 25 bytes, so a chunk's 100 take 2,500. A run is read only if it
                // fits in what is left of the array; after the last chunk the position reaches
                // 2,560,000 and wraps to 0.
                const uint32_t take = k * 25 <= anchors.size() - a ? k * 25 : 0;
                in.ReadBuffer(anchors.data() + a, 1, take);
                a = (a + take) % anchors.size();
            }
        }
        in.EndReadSection();
        in.BeginReadSection();
        in.EndReadSection();  // modifiers
        in.BeginReadSection();
        uint32_t colours[4];
        uint16_t layers;
        in >> colours[0] >> colours[1] >> colours[2] >> colours[3] >> layers;
        size_t m = 0;
        // The fields must be read in the order they were written. The name and colour come last,
        // after all of the layer's masks.
        for (uint32_t l = 0; l < layers; ++l) {
            uint8_t lead, op, flags;
            String an, nn, name;
            Vector2 offset, scale;
            float f[9];
            uint16_t relax, chunks;
            in >> lead >> op >> flags >> an >> nn >> offset >> scale;
            for (float& v : f) in >> v;
            in >> relax >> chunks;
            for (uint32_t c = 0; c < chunks; ++c) {
                uint16_t chunk;
                uint8_t size;
                in >> chunk >> size;
                const uint32_t n = uint32_t(size) * size;
                // Starts over at the front rather than write past the end. The two layers' masks
                // of 256 bytes fill the array exactly, so the saved block does not reach this.
                if (m + n > masks.size()) m = 0;
                in.ReadBuffer(masks.data() + m, 1, n);
                m += n;
            }
            uint32_t colour;
            in >> name >> colour;
        }
        in.EndReadSection();
        // Using a value from each array keeps the reads from being optimized away. The test on h
        // avoids index -1 when no vertex was read.
        benchmark::DoNotOptimize(heights[h ? h - 1 : 0] + float(masks[0] + anchors[0]));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
BENCHMARK(BM_TerrainBlockLoadReference)->Unit(benchmark::kMillisecond);

}  // namespace

// The ratio table's rows.
TVX_BENCH_ROW(AtMost("BM_TerrainBlockLoad", "BM_TerrainBlockLoadReference", 2.0));
