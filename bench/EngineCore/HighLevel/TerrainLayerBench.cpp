// Terrain material layer records: loading 16 layers over 1,024 chunks, each
// with a 16 × 16 coverage mask, against the File stream reading the same
// bytes in a plain loop, and against a reference: that walk plus what every
// loaded layer keeps and gives back (its chunk list, its table of masks by
// chunk, each mask with samples of its own cut from the layer's arena). The
// kept reference alone is over 1.3× the walk, so the goal is set against it.
// It is no floor: the engine's load reads 0.82-1.06 of its time (eight
// alternated readings, median 1.01, load average 16-20 on 8 cores), so the
// goal, at most 1.2× its time, keeps the engine about level with it (the
// walk's ratio is shown).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "EngineCore/HighLevel/Terrain/TerrainMaterialLayer.h"
#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/IntegerHashTable.h"
#include "EngineCore/LowLevel/Core/MemoryArena.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "bench/BenchKept.h"
#include "bench/BenchRatios.h"

using namespace Tarvex::EngineCore;

namespace {

constexpr int kLayers = 16;
constexpr uint32_t kChunks = 1024;
constexpr uint8_t kLayerSide = 16;

const std::vector<uint8_t>& SavedLayer() {
    return TarvexBench::BenchKept::Of<std::vector<uint8_t>>([] {
        File f;
        f.OpenForSaveInMemory(true, 8 << 20);
        std::mt19937 random(5);
        for (int l = 0; l < kLayers; ++l) {
            TerrainMaterialLayer layer;
            layer.sName = "Layer";
            layer.sAlbedoMapName = "Albedo";
            for (uint32_t c = 0; c < kChunks; ++c) {
                layer.aChunks.Add(c);
                layer.oMaskMaps.AddEmpty(c);
                TerrainMaskMap& mask = *layer.oMaskMaps.GetValue(c);
                mask.SetSize(kLayerSide);
                for (uint32_t i = 0; i < uint32_t(kLayerSide) * kLayerSide; ++i) mask.SetValue(i % kLayerSide, i / kLayerSide, random() & 0xFF);
            }
            layer.Save(f);
        }
        const Buffer& b = f.GetStream();
        return std::vector<uint8_t>(b.GetData(), b.GetData() + b.GetSize());
    });
}

void BM_TerrainMaterialLayersLoad(benchmark::State& state) {
    const std::vector<uint8_t>& bytes = SavedLayer();
    for (auto _ : state) {
        File in;
        in.OpenForLoadFromMemory(bytes.data(), uint32_t(bytes.size()), true);
        std::unique_ptr<TerrainMaterialLayer> layers[kLayers];
        for (auto& layer : layers) {
            layer.reset(new TerrainMaterialLayer);
            layer->Load(in, 35);
        }
        benchmark::DoNotOptimize(layers[kLayers - 1]->oMaskMaps.GetCount());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
BENCHMARK(BM_TerrainMaterialLayersLoad)->Unit(benchmark::kMillisecond);

// The same fields through the stream, each mask's samples kept in its slot
// of one block (as a loader must keep them).
void BM_TerrainMaterialLayersLoadReference(benchmark::State& state) {
    const std::vector<uint8_t>& bytes = SavedLayer();
    std::vector<uint8_t> samples(size_t(kLayers) * kChunks * kLayerSide * kLayerSide);
    for (auto _ : state) {
        File in;
        in.OpenForLoadFromMemory(bytes.data(), uint32_t(bytes.size()), true);
        uint32_t sum = 0;
        size_t at = 0;
        for (int l = 0; l < kLayers; ++l) {
            uint8_t lead, op, flags;
            String albedo, normal, name;
            Vector2 offset, scale;
            float f[9];
            uint16_t relax, count;
            in >> lead >> op >> flags >> albedo >> normal >> offset >> scale;
            for (float& v : f) in >> v;
            in >> relax >> count;
            for (uint32_t c = 0; c < count; ++c) {
                uint16_t chunk;
                uint8_t size;
                in >> chunk >> size;
                const uint32_t n = uint32_t(size) * size;
                if (at + n > samples.size()) at = 0;
                in.ReadBuffer(samples.data() + at, 1, n);
                sum += chunk + samples[at];
                at += n;
            }
            uint32_t colour;
            in >> name >> colour;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
BENCHMARK(BM_TerrainMaterialLayersLoadReference)->Unit(benchmark::kMillisecond);

// The kept reference: the walk above, each layer's fields kept where a layer
// keeps them: the chunks appended to its list and its table of masks (they
// come in order), each mask read into samples cut from the layer's arena; all
// given back at the end of the pass, as the layers are.
void BM_TerrainMaterialLayersLoadKeptReference(benchmark::State& state) {
    const std::vector<uint8_t>& bytes = SavedLayer();
    struct Kept {
        Array<uint32_t, kMemTagTerrain> chunks;
        IntegerHashTable<TerrainMaskMap, kMemTagTerrain> masks;
        MemoryArena* arena = nullptr;
        String albedo, normal, name;
    };
    for (auto _ : state) {
        File in;
        in.OpenForLoadFromMemory(bytes.data(), uint32_t(bytes.size()), true);
        std::unique_ptr<Kept> layers[kLayers];
        for (auto& layer : layers) {
            layer.reset(new Kept);
            uint8_t lead, op, flags;
            Vector2 offset, scale;
            float f[9];
            uint16_t relax, count;
            in >> lead >> op >> flags >> layer->albedo >> layer->normal >> offset >> scale;
            for (float& v : f) in >> v;
            in >> relax >> count;
            if (count) layer->arena = MemoryArena::Create();
            for (uint32_t c = 0; c < count; ++c) {
                uint16_t chunk;
                in >> chunk;
                layer->chunks.Add(chunk);
                layer->masks.AddEmpty(chunk);
                layer->masks.GetValueAt(layer->masks.GetCount() - 1).Load(in, layer->arena);
            }
            uint32_t colour;
            in >> layer->name >> colour;
        }
        benchmark::DoNotOptimize(layers[kLayers - 1]->masks.GetCount());
        for (auto& layer : layers) {
            layer->masks.RemoveAll(true);
            if (layer->arena) layer->arena->Orphan();
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
BENCHMARK(BM_TerrainMaterialLayersLoadKeptReference)->Unit(benchmark::kMillisecond);

}  // namespace

// The ratio table's rows.
// Against the walk that keeps what a loaded layer keeps; the walk alone is shown.
TVX_BENCH_ROW(AtMost("BM_TerrainMaterialLayersLoad", "BM_TerrainMaterialLayersLoadKeptReference", 1.2));
TVX_BENCH_ROW(Figure("BM_TerrainMaterialLayersLoad", "BM_TerrainMaterialLayersLoadReference"));
TVX_BENCH_ROW(Figure("BM_TerrainMaterialLayersLoadKeptReference", "BM_TerrainMaterialLayersLoadReference"));
