// Reading a lightmap section of 256 lightmaps of 256 × 256 RGB pixels (each a
// compressed block), against zlib's uncompress of the same blocks into one
// reused buffer. The manager has no scene here, so what is timed is the
// section's walk, its checks and the inflation. Goal: at least 0.9 of the
// reference's throughput.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdint>
#include <random>
#include <vector>

#include "EngineCore/HighLevel/Scene/SceneLightmapManager.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "bench/BenchKept.h"
#include "bench/BenchRatios.h"

using namespace Tarvex::EngineCore;

namespace {

constexpr uint32_t kLightmaps = 256;
constexpr uint16_t kLightmapSide = 256;
constexpr uint32_t kBytes = uint32_t(kLightmapSide) * kLightmapSide * 3;

struct Section {
    std::vector<uint8_t> bytes;                       // the section body
    std::vector<std::pair<uint32_t, uint32_t>> blocks;  // zlib stream offset and length in `bytes`
};

const Section& SavedLightmapScene() {
    return TarvexBench::BenchKept::Of<Section>([] {
        Section out;
        std::mt19937 random(3);
        std::vector<uint8_t> pixels(kBytes);
        File f;
        f.OpenForSaveInMemory(true, 64 << 20);
        f << uint8_t(2) << kLightmaps;
        for (uint32_t i = 0; i < kLightmaps; ++i) {
            // Smooth baked light with a little noise, as lightmaps look.
            for (uint32_t y = 0; y < kLightmapSide; ++y)
                for (uint32_t x = 0; x < kLightmapSide; ++x) {
                    uint8_t* p = &pixels[(size_t(y) * kLightmapSide + x) * 3];
                    const uint8_t base = uint8_t((x + y + i) / 2);
                    p[0] = uint8_t(base + (random() & 3));
                    p[1] = base;
                    p[2] = uint8_t(base / 2);
                }
            f << (i + 1) << uint8_t(0) << kLightmapSide << kLightmapSide << kBytes;
            const uint32_t at = f.GetPosition();
            f.WriteCompressedBuffer(pixels.data(), 1, kBytes);
            out.blocks.push_back({at + 4, f.GetPosition() - at - 4});
        }
        const Buffer& b = f.GetStream();
        out.bytes.assign(b.GetData(), b.GetData() + b.GetSize());
        return out;
    });
}

void LightmapQuiet(int32_t, const char*) {}

void BM_SceneLightmapSectionLoad(benchmark::State& state) {
    const Section& s = SavedLightmapScene();
    Log::SetWarningCallback(&LightmapQuiet);
    SceneLightmapManager manager;
    for (auto _ : state) {
        File in;
        in.OpenForLoadFromMemory(s.bytes.data(), uint32_t(s.bytes.size()), true);
        benchmark::DoNotOptimize(manager.Load(in));
    }
    Log::SetWarningCallback(nullptr);
    state.SetBytesProcessed(int64_t(state.iterations()) * kLightmaps * kBytes);
}
BENCHMARK(BM_SceneLightmapSectionLoad)->Unit(benchmark::kMillisecond);

void BM_SceneLightmapSectionLoadReference(benchmark::State& state) {
    const Section& s = SavedLightmapScene();
    std::vector<uint8_t> pixels(kBytes);
    for (auto _ : state) {
        for (const auto& block : s.blocks) {
            uLongf n = kBytes;
            uncompress(pixels.data(), &n, s.bytes.data() + block.first, block.second);
        }
        benchmark::DoNotOptimize(pixels.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kLightmaps * kBytes);
}
BENCHMARK(BM_SceneLightmapSectionLoadReference)->Unit(benchmark::kMillisecond);

}  // namespace

// The ratio table's rows.
TVX_BENCH_ROW(AtLeast("BM_SceneLightmapSectionLoad", "BM_SceneLightmapSectionLoadReference", 0.9));
