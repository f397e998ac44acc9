// 2D text on the processor: Draw2DText of 1,000 glyphs (ten lines of 100)
// through layout, line set-up and the glyph vertices written into the 2D
// buffer, with the context's driver off so only the engine's side is timed;
// beside it, memcpy of the same 96,000 bytes of vertices (1,000 quads of four
// 24-byte vertices). HeapAllocations counts the engine heap's allocations per
// text; it must stay 0.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXFont.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "NameOnlyHardwareObjects.h"
#include "bench/BenchRatios.h"

using namespace Tarvex::EngineCore;

namespace {

using TarvexBench::NameOnlyObjects;

constexpr size_t kTextBytes = 1000 * 4 * 24;

std::string TenLinesOf100() {
    std::string text;
    for (int line = 0; line < 10; ++line) {
        if (line) text += '\n';
        for (int i = 0; i < 100; ++i) text += char('a' + (line * 7 + i) % 26);
    }
    return text;
}

void BM_Draw2DText1000Glyphs(benchmark::State& state) {
    NameOnlyObjects objects;
    GFXDevice device;
    device.SetDriver(GFXDevice::kDriverOpenGL);
    GFXDevice::Caps& caps = device.GetCapsForUpdate();
    caps.hardwareRendering = caps.textureEnvCombine = caps.multitexture = true;
    caps.maxTextureUnits = 4;
    const uint32_t previousDriver = GFXDeviceContext::eDeviceDriver;
    GFXDeviceContext::eDeviceDriver = GFXDevice::kDriverNone;  // the context sends nothing
    GFXDeviceContext context;
    context.device = &device;
    context.Reset();
    GFXDeviceContext* previous = pCurrentGFXDeviceContext;
    pCurrentGFXDeviceContext = &context;
    device.Create2DRenderingBuffer(1024);
    GFXTexture* texture = nullptr;
    GFXTexture::CreateEmpty(&texture);
    texture->CreateColor32(128, 128, 0, 0, nullptr, GFXTexture::kFormatRGBA, false);
    GFXFont* font = nullptr;
    GFXFont::Create(&font);
    font->SetTexture(texture);
    for (int g = 0; g < 256; ++g) font->SetGlyphWidth(uint8_t(g), 0.5f);
    const std::string text = TenLinesOf100();

    auto draw = [&]() {
        device.Draw2DText(Vector2(-1.0f, -1.0f), Vector2(1.0f, 1.0f), 0.0f, text.c_str(), font, 0.0f,
                          GFXColor(0x808080FFu), GFXColor(0x808080FFu), 0, false, 0.015f, 1, 4, false, 0.0f, 0.0f,
                          0xFFFF, GFXColor(0x808080FFu), 0, 0, 0.0f, 0.0f, 0.0f, 0.0f, false);
    };
    device.Draw2DBegin();
    draw();  // lists grow once
    int64_t allocations = 0;
    for (auto _ : state) {
        const int64_t before = Memory::GetAllocCount();
        draw();
        allocations += Memory::GetAllocCount() - before;
        benchmark::DoNotOptimize(device.GetDynamicBuffer(GFXDevice::kBuffer2D).end);
    }
    device.Draw2DEnd();
    state.counters["HeapAllocations"] = double(allocations) / double(state.iterations());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kTextBytes));
    font->Release();
    texture->Release();
    device.Destroy2DRenderingBuffer();
    pCurrentGFXDeviceContext = previous;
    GFXDeviceContext::eDeviceDriver = previousDriver;
}
BENCHMARK(BM_Draw2DText1000Glyphs);

// The reference: the same bytes copied with memcpy.
void BM_Draw2DText1000GlyphsReferenceMemcpy(benchmark::State& state) {
    std::vector<uint8_t> from(kTextBytes, 1), to(kTextBytes);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), kTextBytes);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kTextBytes));
}
BENCHMARK(BM_Draw2DText1000GlyphsReferenceMemcpy);

}  // namespace

// The ratio table's rows.
TVX_BENCH_ROW(Figure("BM_Draw2DText1000Glyphs", "BM_Draw2DText1000GlyphsReferenceMemcpy"));
