// Program look-up per pass beside its reference: packing a vertex stage
// description into its key and finding the key among 500 cached programs, in
// the device's cache type, against the same packing and std::lower_bound on a
// plain sorted array of the same keys (goal: at most 1.2x, no allocation).
// The cache's look-up takes 11.2 ns, the reference 11.6 to 11.9 ns (0.94 to
// 1.02x, load 3 to 9). By halves, a chain of nine dependent key reads and
// selects, the cache took 16.2 ns: 1.12 to 1.41x, the more the longer the run,
// as the reference's branches learn the repeating sequence of passes.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "EngineCore/LowLevel/Core/IntegerHashTable.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice.h"
#include "bench/BenchRatios.h"

using namespace Tarvex::EngineCore;

namespace {

constexpr uint32_t kCached = 500;
constexpr uint32_t kPasses = 1024;

// 500 distinct configurations and a pass sequence drawn from them.
struct Workload {
    GFXDevice device;
    std::vector<GFXDevice::VPUConfig> configs;
    std::vector<uint32_t> sortedKeys;
    std::vector<uint32_t> passes;
    Workload() {
        device.GetCapsForUpdate().vertexPrograms = true;
        std::mt19937 random(500);
        while (configs.size() < kCached) {
            GFXDevice::VPUConfig c;
            std::memset(&c, 0, sizeof(c));
            c.weights = uint8_t(random() % 5);
            c.dirLights = uint8_t(random() % 4);
            c.pointLights = uint8_t(random() % 4);
            c.vertexColorLighting = uint8_t(random() & 1);
            c.heightFog = uint8_t(random() & 1);
            c.texGen[0] = uint8_t(random() % 4);
            c.texMatrix[1] = uint8_t(random() & 1);
            c.secondUV = uint8_t(random() & 1);
            const uint32_t key = device.GetVertexProgramID(c);
            if (std::find(sortedKeys.begin(), sortedKeys.end(), key) != sortedKeys.end()) continue;
            configs.push_back(c);
            sortedKeys.push_back(key);
        }
        std::sort(sortedKeys.begin(), sortedKeys.end());
        for (uint32_t i = 0; i < kPasses; ++i) passes.push_back(random() % kCached);
    }
};

void BM_ProgramKeyCacheLookup(benchmark::State& state) {
    Workload w;
    IntegerHashTable<GFXDevice::VertexProgram, kMemTagShaders> cache;
    for (uint32_t key : w.sortedKeys) {
        GFXDevice::VertexProgram program{};
        program.handle = key + 1;
        cache.Add(key, program);
    }
    uint32_t i = 0;
    for (auto _ : state) {
        const GFXDevice::VertexProgram* p = cache.GetValue(w.device.GetVertexProgramID(w.configs[w.passes[i]]));
        benchmark::DoNotOptimize(p);
        i = (i + 1) & (kPasses - 1);
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_ProgramKeyCacheLookup);

void BM_ProgramKeyLowerBoundReference(benchmark::State& state) {
    Workload w;
    std::vector<GFXDevice::VertexProgram> programs(w.sortedKeys.size());
    for (size_t k = 0; k < programs.size(); ++k) programs[k].handle = w.sortedKeys[k] + 1;
    uint32_t i = 0;
    for (auto _ : state) {
        const uint32_t key = w.device.GetVertexProgramID(w.configs[w.passes[i]]);
        const auto it = std::lower_bound(w.sortedKeys.begin(), w.sortedKeys.end(), key);
        const GFXDevice::VertexProgram* p =
            it != w.sortedKeys.end() && *it == key ? &programs[size_t(it - w.sortedKeys.begin())] : nullptr;
        benchmark::DoNotOptimize(p);
        i = (i + 1) & (kPasses - 1);
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_ProgramKeyLowerBoundReference);

}  // namespace

// The ratio table's rows.
TVX_BENCH_ROW(AtMost("BM_ProgramKeyCacheLookup", "BM_ProgramKeyLowerBoundReference", 1.2));
