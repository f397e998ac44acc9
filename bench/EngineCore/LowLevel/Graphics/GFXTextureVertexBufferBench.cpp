// Textures and vertex buffers, each beside its reference:
// - a lock, fill and unlock of 1,000 vertices against memcpy of the same bytes
//   into the same buffer's data, unlocked (goal: at most 1.2x). The copy is
//   the same on both sides because its place is: on this machine a 32,000-byte
//   memcpy takes 240 ns or 290 ns by where its target lies from its source
//   modulo 4 KiB (752 bytes ahead, as the buffer's block lies from the source
//   allocated after it: 290; 3,344 ahead, as two vectors made one after the
//   other lie: 240), so a reference copying between vectors of its own read
//   1.21 to 1.31 while the lock, unlock and upload call are 2% of the fill
//   (perf);
// - SetUseFixedPointValues on a buffer already in that state, at 1k and 100k
//   vertices (goal: the same cost);
// - CreateFromMemory of a 1024 x 1024 RGB texture with its full chain against the
//   Resample calls of that chain (goal: at most 1.1x).
// The device accepts every object and keeps nothing, so only the resources' own
// work is measured.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "EngineCore/LowLevel/Core/ImageUtils.h"
#include "EngineCore/LowLevel/Graphics/GFXHardwareObjects.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"
#include "bench/BenchRatios.h"

using namespace Tarvex::EngineCore;

namespace {

class NullHardwareObjects : public GFXHardwareObjects {
public:
    NullHardwareObjects() {
        caps.initialized = true;
        caps.driver = 1;
        caps.maxTextureSize = 4096;
        caps.maxNonPowerOfTwoTextureSize = 4096;
        caps.nonPowerOfTwoTextures = true;
        caps.mipmaps = true;
        SetCurrent(this);
    }
    ~NullHardwareObjects() override { SetCurrent(nullptr); }
    const Caps& GetHardwareCaps() const override { return caps; }
    bool CreateHardwareTexture2D(uint32_t& handle, uint8_t, uint16_t, uint16_t, uint8_t, uint8_t,
                                 const uint8_t* data, uint8_t, uint32_t& aux, uint32_t) override {
        if (data) benchmark::DoNotOptimize(data[0]);
        handle = 1;
        aux = 0;
        return true;
    }
    bool UpdateHardwareTexture2D(uint32_t, uint8_t, uint16_t, uint16_t, uint16_t, uint16_t,
                                 uint16_t, const uint8_t*, uint8_t, uint32_t) override {
        return true;
    }
    void DestroyHardwareTexture2D(uint32_t, uint32_t) override {}
    bool CreateHardwareRenderBuffer(uint32_t& handle, uint8_t, uint16_t, uint16_t) override {
        handle = 1;
        return true;
    }
    void DestroyHardwareRenderBuffer(uint32_t) override {}
    bool CreateHardwareVertexBuffer(uint32_t& handle, uint8_t, uint32_t, uint8_t) override {
        handle = 1;
        return true;
    }
    bool UpdateHardwareVertexBuffer(uint32_t, uint32_t, uint32_t, const void* bytes,
                                    uint8_t) override {
        benchmark::DoNotOptimize(bytes);
        return true;
    }
    void DestroyHardwareVertexBuffer(uint32_t) override {}
    Caps caps;
};

constexpr uint32_t kBufferVertices = 1000;

// A dynamic buffer of 1,000 PNT0 vertices and the bytes to fill it with, made
// in the same order on both sides of the fill row so that their blocks lie
// the same way from each other.
struct FillFixture {
    FillFixture() {
        GFXVertexBuffer::Create(GFXVertexBuffer::kFormatPNT0, GFXVertexBuffer::kUsageDynamic, kBufferVertices,
                                &buffer);
        source.assign(kBufferVertices * 32, 0x5A);
    }
    ~FillFixture() {
        if (buffer) buffer->Release();
    }
    NullHardwareObjects device;
    GFXVertexBuffer* buffer = nullptr;
    std::vector<uint8_t> source;
};

void BM_VertexBufferLockFillUnlock(benchmark::State& state) {
    FillFixture f;
    if (!f.buffer) return state.SkipWithError("the buffer was not made");
    for (auto _ : state) {
        f.buffer->Lock(GFXVertexBuffer::kLockWrite, 0, kBufferVertices, GFXVertexBuffer::kLockOptionDiscard);
        std::memcpy(f.buffer->GetLockedData(), f.source.data(), f.source.size());
        f.buffer->Unlock();
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.source.size()));
}
BENCHMARK(BM_VertexBufferLockFillUnlock);

// Reference: the same copy into the buffer's data, without the lock.
void BM_VertexBufferMemcpyReference(benchmark::State& state) {
    FillFixture f;
    if (!f.buffer || !f.buffer->Lock(GFXVertexBuffer::kLockWrite, 0, kBufferVertices, GFXVertexBuffer::kLockOptionNone))
        return state.SkipWithError("the buffer was not made");
    uint8_t* target = f.buffer->GetLockedData();
    f.buffer->Unlock();
    for (auto _ : state) {
        std::memcpy(target, f.source.data(), f.source.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.source.size()));
}
BENCHMARK(BM_VertexBufferMemcpyReference);

void BM_VertexBufferFixedPointInState(benchmark::State& state) {
    NullHardwareObjects device;
    GFXVertexBuffer* buffer = nullptr;
    GFXVertexBuffer::Create(GFXVertexBuffer::kFormatPNT0, GFXVertexBuffer::kUsageStatic,
                            uint32_t(state.range(0)), &buffer);
    buffer->SetUseFixedPointValues(true);
    for (auto _ : state) {
        buffer->SetUseFixedPointValues(true);
        benchmark::DoNotOptimize(buffer);
    }
    buffer->Release();
}
BENCHMARK(BM_VertexBufferFixedPointInState)->Arg(1000)->Arg(100000);

constexpr uint32_t kBufferSide = 1024;

void BM_TextureCreateFromMemoryFullChain(benchmark::State& state) {
    NullHardwareObjects device;
    std::vector<uint8_t> pixels(size_t(kBufferSide) * kBufferSide * 3);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(i * 31);
    GFXTexture* texture = nullptr;
    GFXTexture::CreateEmpty(&texture);
    for (auto _ : state) {
        texture->CreateFromMemory(GFXTexture::kFormatRGB, 0, kBufferSide, kBufferSide, pixels.data(), 0, false, 0);
    }
    texture->Release();
}
BENCHMARK(BM_TextureCreateFromMemoryFullChain)->Unit(benchmark::kMillisecond);

void BM_TextureResampleChainReference(benchmark::State& state) {
    std::vector<uint8_t> pixels(size_t(kBufferSide) * kBufferSide * 3);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(i * 31);
    for (auto _ : state) {
        // The same work as the texture: a buffer of twice the first level, the
        // first level copied in, each level resampled behind the last.
        std::unique_ptr<uint8_t[]> chain(new uint8_t[pixels.size() * 2]);
        std::memcpy(chain.get(), pixels.data(), pixels.size());
        uint8_t* level = chain.get();
        for (uint32_t s = kBufferSide; s > 1; s /= 2) {
            uint8_t* next = level + size_t(s) * s * 3;
            ImageUtils::Resample(s, s, 3, level, s / 2, s / 2, next, s);
            level = next;
        }
        benchmark::DoNotOptimize(chain.get());
    }
}
BENCHMARK(BM_TextureResampleChainReference)->Unit(benchmark::kMillisecond);

}  // namespace

// The ratio table's rows.
TVX_BENCH_ROW(AtMost("BM_VertexBufferLockFillUnlock", "BM_VertexBufferMemcpyReference", 1.2));
TVX_BENCH_ROW(AtMost("BM_VertexBufferFixedPointInState/100000", "BM_VertexBufferFixedPointInState/1000", 1.2));
TVX_BENCH_ROW(AtMost("BM_TextureCreateFromMemoryFullChain", "BM_TextureResampleChainReference", 1.1));
