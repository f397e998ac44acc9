// Pixel map hot paths beside their references:
// - Unlock of a 1024² map (the whole map goes to the texture) against a plain
//   memcpy of its bytes; the device here copies the texels into its own
//   storage, as a driver does, so both sides move the same bytes once. With the
//   swap flag (a blue-first device) the red-blue exchange comes on top.
//   Goals: at most 1.1× without swap, 2× with.
// - Box filters of radius 1, 4 and 16 on a 256² map against a plain
//   convolution loop written straight from the filter's rule (clamped borders,
//   the same weights and sums). Goal: at most 1.1×.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "EngineCore/LowLevel/Core/StandaloneFileServices.h"
#include "EngineCore/LowLevel/Graphics/GFXHardwareObjects.h"
#include "EngineCore/LowLevel/Graphics/GFXPixelMap.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Resource/ResourceContext.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "bench/BenchRatios.h"

using namespace Tarvex::EngineCore;

namespace {

// A device that keeps one texel store and copies every update into it.
class CopyingDevice : public GFXHardwareObjects {
public:
    Caps caps;
    std::vector<uint8_t> store;
    size_t storeWidth = 0;
    CopyingDevice(uint8_t rgbaFormat) {
        caps.initialized = true;
        caps.driver = 1;
        caps.maxTextureSize = 4096;
        caps.maxNonPowerOfTwoTextureSize = 4096;
        caps.nonPowerOfTwoTextures = true;
        caps.preferredRGBAFormat = rgbaFormat;
        SetCurrent(this);
    }
    ~CopyingDevice() override { SetCurrent(nullptr); }
    const Caps& GetHardwareCaps() const override { return caps; }
    bool CreateHardwareTexture2D(uint32_t& handle, uint8_t, uint16_t width, uint16_t height, uint8_t, uint8_t,
                                 const uint8_t*, uint8_t, uint32_t& aux, uint32_t) override {
        store.assign(size_t(width) * height * 4, 0);
        storeWidth = width;
        handle = 1;
        aux = 0;
        return true;
    }
    bool UpdateHardwareTexture2D(uint32_t, uint8_t, uint16_t x, uint16_t y, uint16_t width, uint16_t height,
                                 uint16_t, const uint8_t* data, uint8_t, uint32_t) override {
        // Whole rows here: one copy per rectangle.
        std::memcpy(store.data() + (size_t(y) * storeWidth + x) * 4, data, size_t(width) * height * 4);
        return true;
    }
    void DestroyHardwareTexture2D(uint32_t, uint32_t) override {}
    bool CreateHardwareRenderBuffer(uint32_t&, uint8_t, uint16_t, uint16_t) override { return false; }
    void DestroyHardwareRenderBuffer(uint32_t) override {}
    bool CreateHardwareVertexBuffer(uint32_t&, uint8_t, uint32_t, uint8_t) override { return false; }
    bool UpdateHardwareVertexBuffer(uint32_t, uint32_t, uint32_t, const void*, uint8_t) override { return false; }
    void DestroyHardwareVertexBuffer(uint32_t) override {}
};

// A factory, a device and one map of the size asked for, filled with noise.
struct MapScope {
    StandaloneFileServices services;
    CopyingDevice device;
    ResourceFactory* factory = TVX_NEW(ResourceFactory, kMemTagDefault);
    GFXPixelMap* map = nullptr;
    MapScope(uint16_t side, uint8_t rgbaFormat) : device(rgbaFormat) {
        ResourceContext::SetFactory(factory);
        GFXPixelMap::Create(&map);
        map->Resize(side, side);
        map->Lock();
        std::mt19937 random(3);
        for (uint16_t y = 0; y < side; ++y)
            for (uint16_t x = 0; x < side; ++x) map->SetPixel(x, y, GFXColor(uint32_t(random())));
        map->Unlock();
    }
    ~MapScope() {
        map->Release();
        TVX_DELETE(factory);
        ResourceContext::SetFactory(nullptr);
    }
};

void BM_PixelMapUnlock(benchmark::State& state) {
    MapScope scope(1024, state.range(0) ? GFXTexture::kFormatBGRA : GFXTexture::kFormatRGBA);
    for (auto _ : state) {
        scope.map->Lock();
        scope.map->SetPixel(0, 0, GFXColor(0x01020304u));
        scope.map->Unlock();
        benchmark::DoNotOptimize(scope.device.store.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * 1024 * 1024 * 4);
}
BENCHMARK(BM_PixelMapUnlock)->Arg(0)->Arg(1)->ArgName("swap");

void BM_PixelMapUnlockReferenceMemcpy(benchmark::State& state) {
    std::vector<uint32_t> pixels(1024 * 1024, 0x01020304u);
    std::vector<uint8_t> store(pixels.size() * 4);
    for (auto _ : state) {
        pixels[0] ^= 1;
        std::memcpy(store.data(), pixels.data(), store.size());
        benchmark::DoNotOptimize(store.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * 1024 * 1024 * 4);
}
BENCHMARK(BM_PixelMapUnlockReferenceMemcpy);

void BM_PixelMapBoxFilter(benchmark::State& state) {
    MapScope scope(256, GFXTexture::kFormatRGBA);
    scope.map->Lock();
    for (auto _ : state) {
        scope.map->ApplyFilterBox(uint16_t(state.range(0)));
        benchmark::DoNotOptimize(scope.map->GetPixels());
    }
    scope.map->Unlock();
}
BENCHMARK(BM_PixelMapBoxFilter)->Arg(1)->Arg(4)->Arg(16)->ArgName("radius")->Unit(benchmark::kMillisecond);

// The filter's rule as a plain loop: every tap clamps its row and column.
void ReferenceBox(const uint8_t* source, uint8_t* out, int w, int h, int r) {
    const int side = 2 * r + 1;
    const float weight = 1.0f / float(side * side);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            double sum[4] = {0, 0, 0, 0};
            for (int dy = -r; dy <= r; ++dy)
                for (int dx = -r; dx <= r; ++dx) {
                    const int sy = std::min(std::max(y + dy, 0), h - 1);
                    const int sx = std::min(std::max(x + dx, 0), w - 1);
                    const uint8_t* p = source + (size_t(sy) * w + sx) * 4;
                    for (int c = 0; c < 4; ++c) sum[c] += double(p[c]) / 255.0 * weight;
                }
            for (int c = 0; c < 4; ++c) {
                const double level = sum[c] * 255.0 + 1.0 / 1024.0;
                out[(size_t(y) * w + x) * 4 + c] = sum[c] <= 0 ? 0 : level >= 255.0 ? 255 : uint8_t(level);
            }
        }
}

void BM_PixelMapBoxFilterReference(benchmark::State& state) {
    const int side = 256;
    std::vector<uint8_t> source(size_t(side) * side * 4), out(source.size());
    std::mt19937 random(3);
    for (uint8_t& b : source) b = uint8_t(random());
    for (auto _ : state) {
        ReferenceBox(source.data(), out.data(), side, side, int(state.range(0)));
        std::memcpy(source.data(), out.data(), 4);  // as the filter reads its own copy
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_PixelMapBoxFilterReference)->Arg(1)->Arg(4)->Arg(16)->ArgName("radius")->Unit(benchmark::kMillisecond);

}  // namespace

// The ratio table's rows.
TVX_BENCH_ROW(AtMost("BM_PixelMapUnlock/swap:0", "BM_PixelMapUnlockReferenceMemcpy", 1.1));
TVX_BENCH_ROW(AtMost("BM_PixelMapUnlock/swap:1", "BM_PixelMapUnlockReferenceMemcpy", 2.0));
TVX_BENCH_ROW(AtMost("BM_PixelMapBoxFilter/radius:1", "BM_PixelMapBoxFilterReference/radius:1", 1.1));
TVX_BENCH_ROW(AtMost("BM_PixelMapBoxFilter/radius:4", "BM_PixelMapBoxFilterReference/radius:4", 1.1));
TVX_BENCH_ROW(AtMost("BM_PixelMapBoxFilter/radius:16", "BM_PixelMapBoxFilterReference/radius:16", 1.1));
