// A frame of full-screen effects on llvmpipe (SDL's offscreen video driver):
// bloom plus levels over an 800 x 600 window through PerformFSFX, beside
// copying three full frames with glCopyTexImage2D alone (the frame copy and
// the two full-size passes the effects draw). Goal: at most 3x the copies.
// Both wait for the GPU at the end of each frame.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "bench/OffscreenGLDevice.h"
#include "bench/BenchRatios.h"

using namespace Tarvex::EngineCore;

namespace {

constexpr uint16_t kEffectsWidth = 800, kEffectsHeight = 600;

// The window's device with effects on, made per benchmark run: interleaved
// with other GL benchmarks, a device kept across runs would lose its context.
struct EffectsBench {
    TarvexBench::OffscreenGLDevice gl;
    GFXRenderTarget* target = nullptr;
    bool ready = false;

    EffectsBench() {
        setenv("TVQ_GL_FULL_PATH", "1", 1);
        if (!gl.Start("GFXRenderTargetEffectsBench", kEffectsWidth, kEffectsHeight)) return;
        target = gl.target;
        ready = target->EnableFSFXSupport(true);
    }
};

void BM_BloomAndLevelsFrame800x600(benchmark::State& state) {
    EffectsBench b;
    if (!b.ready) {
        state.SkipWithError("no GL context with effect support");
        return;
    }
    GFXRenderTarget& t = *b.target;
    t.EnableFSFX(GFXRenderTarget::kFSFXBloom, true);
    t.EnableFSFX(GFXRenderTarget::kFSFXLevels, true);
    const float parameters[][2] = {{0, 1.0f}, {1, 0.6f}, {2, 2.0f}, {3, 0.5f}, {4, 0.2f},
                                   {5, 0.5f}, {6, 1.2f}, {7, 1.0f}, {8, 0.9f}};
    for (const auto& p : parameters) t.SetFSFXParameter(uint8_t(p[0]), p[1]);
    // The first frame compiles the effect programs: not part of a frame's cost.
    t.PerformFSFX();
    glDriver.glFinish();
    for (auto _ : state) {
        t.PerformFSFX();
        glDriver.glFinish();
    }
    t.EnableFSFX(GFXRenderTarget::kFSFXBloom, false);
    t.EnableFSFX(GFXRenderTarget::kFSFXLevels, false);
}
BENCHMARK(BM_BloomAndLevelsFrame800x600)->Unit(benchmark::kMillisecond);

void BM_ThreeFrameCopiesReference(benchmark::State& state) {
    EffectsBench b;
    if (!b.ready) {
        state.SkipWithError("no GL context");
        return;
    }
    GFXTexture* copy = b.target->GetEffectTexture(GFXRenderTarget::kColorCopy);
    const GLenum kind = copy->IsPowerOfTwo() ? GL_TEXTURE_2D : GL_TEXTURE_RECTANGLE_ARB;
    for (auto _ : state) {
        for (int k = 0; k < 3; ++k) {
            glDriver.glBindTexture(kind, copy->GetDeviceHandle());
            glDriver.glCopyTexImage2D(kind, 0, GL_RGB, 0, 0, kEffectsWidth, kEffectsHeight, 0);
        }
        glDriver.glFinish();
    }
    glDriver.glBindTexture(kind, 0);
    if (GFXDeviceContext* c = GFXDeviceContext::GetCurrent()) c->MarkStageTextureDirty(0);
}
BENCHMARK(BM_ThreeFrameCopiesReference)->Unit(benchmark::kMillisecond);

}  // namespace

// The ratio table's rows.
TVX_BENCH_ROW(AtMost("BM_BloomAndLevelsFrame800x600", "BM_ThreeFrameCopiesReference", 3.0));
