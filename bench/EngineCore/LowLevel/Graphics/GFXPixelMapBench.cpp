// Pixel map hot paths beside their references:
// - Unlock of a 1024² map (the whole map goes to the texture) against a plain
//   memcpy of its bytes; the device here copies the texels into its own
//   storage, as a driver does, so both sides move the same bytes once, from
//   and to the same memory (the reference copies the map's own pixels into
//   the device's store). With the swap flag (a blue-first device) the
//   red-blue exchange comes on top.
//   Goals: at most 1.1× without swap, 2× with.
// - Unlock of the 256² map the script benchmark fills, its texture on
//   llvmpipe (SDL's offscreen video driver) and the upload waited for, beside
//   a bare glTexSubImage2D of as many bytes into a texture of that size. A
//   figure: it is what a script's unlock costs after its setPixel calls.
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
#include "bench/OffscreenGLDevice.h"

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

// A factory and one map of the size asked for on the current device, filled
// with noise; `ready` when the map took its size.
struct FactoryMap {
    StandaloneFileServices services;
    ResourceFactory* factory = TVX_NEW(ResourceFactory, kMemTagDefault);
    GFXPixelMap* map = nullptr;
    bool ready = false;
    explicit FactoryMap(uint16_t side) {
        ResourceContext::SetFactory(factory);
        GFXPixelMap::Create(&map);
        ready = map && map->Resize(side, side) && map->Lock();
        if (!ready) return;
        std::mt19937 random(3);
        for (uint16_t y = 0; y < side; ++y)
            for (uint16_t x = 0; x < side; ++x) map->SetPixel(x, y, GFXColor(uint32_t(random())));
        map->Unlock();
    }
    ~FactoryMap() {
        if (map) map->Release();
        TVX_DELETE(factory);
        ResourceContext::SetFactory(nullptr);
    }
};

// The copying device and a map on it.
struct MapScope {
    CopyingDevice device;
    FactoryMap pixels;
    GFXPixelMap* map;
    MapScope(uint16_t side, uint8_t rgbaFormat) : device(rgbaFormat), pixels(side), map(pixels.map) {}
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
    // The same map and device store as the unlock: a memcpy's speed depends
    // on where its source and destination lie (their offsets within a page,
    // one against the other), so buffers of its own would time another copy.
    MapScope scope(1024, GFXTexture::kFormatRGBA);
    const uint32_t* pixels = scope.map->GetPixels();
    for (auto _ : state) {
        std::memcpy(scope.device.store.data(), pixels, scope.device.store.size());
        benchmark::DoNotOptimize(scope.device.store.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * 1024 * 1024 * 4);
}
BENCHMARK(BM_PixelMapUnlockReferenceMemcpy);

// ---- on llvmpipe ----

constexpr uint16_t kScriptMapSide = 256;

// The GL device, then the map on it (taken down in the reverse order).
struct GLMapScope {
    TarvexBench::OffscreenGLDevice gl;
    bool started = gl.Start("GFXPixelMapBench", 64, 64);
    FactoryMap pixels{kScriptMapSide};
    bool Ready() const { return started && pixels.ready; }
};

void BM_PixelMapUnlockLlvmpipe(benchmark::State& state) {
    GLMapScope scope;
    if (!scope.Ready()) return state.SkipWithError("no offscreen GL device");
    GFXPixelMap& map = *scope.pixels.map;
    for (auto _ : state) {
        map.Lock();
        map.SetPixel(0, 0, GFXColor(0x01020304u));
        map.Unlock();
        glDriver.glFinish();
    }
    // The unlocks must have reached the upload, which alone empties the
    // changed area, and the driver must have taken it.
    uint16_t left = 0, top = 0, right = 0, bottom = 0;
    map.GetChangedArea(left, top, right, bottom);
    if (map.IsLocked() || right > left || bottom > top || glDriver.glGetError() != GL_NO_ERROR)
        return state.SkipWithError("the unlock did not upload the map");
    state.SetBytesProcessed(int64_t(state.iterations()) * kScriptMapSide * kScriptMapSide * 4);
}
BENCHMARK(BM_PixelMapUnlockLlvmpipe)->Unit(benchmark::kMicrosecond);

void BM_PixelMapUnlockLlvmpipeTexSubImageReference(benchmark::State& state) {
    TarvexBench::OffscreenGLDevice gl;
    if (!gl.Start("GFXPixelMapBench", 64, 64)) return state.SkipWithError("no offscreen GL device");
    std::vector<uint32_t> pixels(size_t(kScriptMapSide) * kScriptMapSide, 0x01020304u);
    GLuint name = 0;
    glDriver.glGenTextures(1, &name);
    glDriver.glBindTexture(GL_TEXTURE_2D, name);
    glDriver.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, kScriptMapSide, kScriptMapSide, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                          nullptr);
    glDriver.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    for (auto _ : state) {
        pixels[0] ^= 1;
        glDriver.glBindTexture(GL_TEXTURE_2D, name);
        glDriver.glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kScriptMapSide, kScriptMapSide, GL_RGBA, GL_UNSIGNED_BYTE,
                                 pixels.data());
        glDriver.glFinish();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kScriptMapSide * kScriptMapSide * 4);
    glDriver.glDeleteTextures(1, &name);
}
BENCHMARK(BM_PixelMapUnlockLlvmpipeTexSubImageReference)->Unit(benchmark::kMicrosecond);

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
TVX_BENCH_ROW(Figure("BM_PixelMapUnlockLlvmpipe", "BM_PixelMapUnlockLlvmpipeTexSubImageReference"));
TVX_BENCH_ROW(AtMost("BM_PixelMapBoxFilter/radius:1", "BM_PixelMapBoxFilterReference/radius:1", 1.1));
TVX_BENCH_ROW(AtMost("BM_PixelMapBoxFilter/radius:4", "BM_PixelMapBoxFilterReference/radius:4", 1.1));
TVX_BENCH_ROW(AtMost("BM_PixelMapBoxFilter/radius:16", "BM_PixelMapBoxFilterReference/radius:16", 1.1));
