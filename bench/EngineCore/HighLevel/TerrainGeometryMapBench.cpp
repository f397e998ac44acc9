// Terrain geometry map records: save and load of 1,024 maps of 33 × 33
// vertices (8-bit height steps, every normal stored) against the File stream
// writing and reading the same values in a plain loop. Goal: at most 1.3×.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "EngineCore/HighLevel/Terrain/TerrainGeometryMap.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "bench/BenchKept.h"
#include "bench/BenchRatios.h"

using namespace Tarvex::EngineCore;

namespace {

constexpr int kMaps = 1024;
// 33 × 33 = 1,089 vertices per map, a count that fits the 16-bit field of the record.
constexpr uint8_t kMapSide = 33;

std::vector<TerrainGeometryMap>& Maps() {
    return TarvexBench::BenchKept::Of<std::vector<TerrainGeometryMap>>([] {
        std::vector<TerrainGeometryMap> m(kMaps);
        std::mt19937 random(9);
        std::uniform_real_distribution<float> height(10.0f, 12.0f);
        for (TerrainGeometryMap& map : m) {
            map.SetSize(kMapSide);
            for (uint8_t a = 0; a < kMapSide; ++a)
                for (uint8_t b = 0; b < kMapSide; ++b) map.SetHeight(a, b, height(random));
            map.ComputeNormals(false);
        }
        return m;
    });
}

void BM_TerrainGeometryMapSaveLoad(benchmark::State& state) {
    std::vector<TerrainGeometryMap>& maps = Maps();
    // Kept across passes: from the second pass on, each map is loaded over one that already holds
    // data.
    std::vector<TerrainGeometryMap> loaded(kMaps);
    for (auto _ : state) {
        File out;
        out.OpenForSaveInMemory(true, 4 << 20);
        for (TerrainGeometryMap& map : maps) map.Save(out);
        File in;
        // Reads straight from the save stream's buffer, so out must outlive in and must not be
        // written to from here on.
        in.OpenForLoadFromMemory(out.GetStream().GetData(), out.GetStream().GetSize(), true);
        for (TerrainGeometryMap& map : loaded) map.Load(in);
        benchmark::DoNotOptimize(loaded.back().GetVertices());
    }
}
BENCHMARK(BM_TerrainGeometryMapSaveLoad)->Unit(benchmark::kMillisecond);

// The same bytes through the stream: header fields, then per vertex a step
// byte and two normal bytes; read back into heights and normals.
void BM_TerrainGeometryMapSaveLoadReference(benchmark::State& state) {
    std::vector<TerrainGeometryMap>& maps = Maps();
    // Room for one map only: each map read back overwrites the one before it.
    std::vector<float> heights(size_t(kMapSide) * kMapSide);
    std::vector<int8_t> normals(heights.size() * 3);
    for (auto _ : state) {
        File out;
        out.OpenForSaveInMemory(true, 4 << 20);
        for (const TerrainGeometryMap& map : maps) {
            // An 11-byte header, in the order in which the loop below reads it. With 1,089 × 3
            // bytes of vertices a record takes 3,278 bytes, and all 1,024 about 3.36 million,
            // below the 4 << 20 given above.
            out << uint8_t(1) << map.GetSize() << map.GetUnitSize() << uint8_t(1) << uint8_t(0) << 10.0f
                << uint16_t(map.GetVertexCount());
            const TerrainGeometryMap::Vertex* v = map.GetVertices();
            // The step is cut down to a whole number: 11.25 and 11.259 both store 125, which reads
            // back as 11.25. Of the normal, only components 0 and 2 are written.
            for (uint32_t i = 0; i < map.GetVertexCount(); ++i)
                out << uint8_t((v[i].fHeight - 10.0f) * 100.0f) << uint8_t(v[i].aNormal[0]) << uint8_t(v[i].aNormal[2]);
        }
        File in;
        in.OpenForLoadFromMemory(out.GetStream().GetData(), out.GetStream().GetSize(), true);
        for (int m = 0; m < kMaps; ++m) {
            uint8_t version, size, unit, flags, spare;
            float base;
            uint16_t count;
            in >> version >> size >> unit >> flags >> spare >> base >> count;
            for (uint32_t i = 0; i < count; ++i) {
                uint8_t step, x, z;
                in >> step >> x >> z;
                heights[i] = step * 0.01f + base;
                // The cast restores the sign: -127 was written as 129 and becomes -127 again.
                normals[i * 3] = int8_t(x);
                normals[i * 3 + 2] = int8_t(z);
            }
        }
        // Both arrays are marked as used, so that the decoding cannot be optimized away.
        benchmark::DoNotOptimize(heights.data());
        benchmark::DoNotOptimize(normals.data());
    }
}
BENCHMARK(BM_TerrainGeometryMapSaveLoadReference)->Unit(benchmark::kMillisecond);

}  // namespace

// The ratio table's rows.
TVX_BENCH_ROW(AtMost("BM_TerrainGeometryMapSaveLoad", "BM_TerrainGeometryMapSaveLoadReference", 1.3));
