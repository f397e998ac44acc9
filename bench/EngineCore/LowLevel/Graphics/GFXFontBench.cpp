// Text measuring and line breaking over 8 KB of text (ComputeTextBreaks on a copy
// of the text, then ComputeTextWidth over it), against a plain loop summing the
// same glyph width bytes once. The engine reads the text twice (break, then
// measure), so 2x is about its floor. Goal: at most 3x, with no allocation (the
// "allocs" counter is the engine's allocations per iteration).
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXFont.h"
#include "bench/BenchRatios.h"

using namespace Tarvex::EngineCore;

namespace {

std::string Text() {
    static const char* const kWords[] = {"the", "engine", "draws", "every", "glyph", "as", "a", "quad",
                                         "textured", "from", "its", "font"};
    std::string text;
    for (uint32_t i = 0; text.size() < 8192; ++i) {
        text += kWords[(i * 7) % 12];
        text += (i % 17 == 16) ? '\n' : ' ';
    }
    text.resize(8192);
    return text;
}

GFXFont* Font() {
    static GFXFont* font = [] {
        GFXFont* f = nullptr;
        GFXFont::Create(GFXFont::kFontTypeProportional, &f);
        for (int g = 0; g < 256; ++g) f->SetGlyphWidth(uint8_t(g), 0.3f + float(g % 7) * 0.1f);
        return f;
    }();
    return font;
}

void BM_FontBreaksAndWidth(benchmark::State& state) {
    const std::string text = Text();
    GFXFont* font = Font();
    char copy[8193];
    int64_t allocations = 0;
    for (auto _ : state) {
        std::memcpy(copy, text.data(), text.size() + 1);
        const int64_t before = Memory::GetAllocCount();
        bool truncated = false;
        const uint32_t breaks = font->ComputeTextBreaks(copy, false, 0.02f, 0.1f, 0.001f, 0.06f, truncated);
        const float width = font->ComputeTextWidth(text.c_str(), false, 0.02f, 0, uint32_t(text.size()));
        allocations += Memory::GetAllocCount() - before;
        benchmark::DoNotOptimize(breaks);
        benchmark::DoNotOptimize(width);
    }
    state.counters["allocs"] = benchmark::Counter(double(allocations), benchmark::Counter::kAvgIterations);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_FontBreaksAndWidth);

void BM_FontWidthSumReference(benchmark::State& state) {
    const std::string text = Text();
    GFXFont* font = Font();
    uint8_t widths[256];
    for (int g = 0; g < 256; ++g) widths[g] = font->GetGlyphWidth(uint8_t(g));
    char copy[8193];
    for (auto _ : state) {
        std::memcpy(copy, text.data(), text.size() + 1);
        uint32_t sum = 0;
        for (const char* p = copy; *p; ++p) sum += widths[uint8_t(*p)];
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_FontWidthSumReference);

}  // namespace

// The ratio table's rows.
TVX_BENCH_ROW(AtMost("BM_FontBreaksAndWidth", "BM_FontWidthSumReference", 3.0));
