// A frame of full-screen effects on llvmpipe (SDL's offscreen video driver):
// bloom plus levels over an 800 x 600 window through PerformFSFX, beside
// copying three full frames with glCopyTexImage2D alone, and beside the
// floor: the full-size part of the frame drawn bare (the frame copied once,
// then two full-screen quads blended onto it: the bloom added from its
// half-size texture, the levels colour multiplied in; the small passes
// between are left out), shown beside both. Goal: at most 3x the copies.
// Nearly all of the frame's time is llvmpipe running the effect's fragment
// programs (the engine's own code is under 1% of a profile). All wait for
// the GPU at the end of each frame.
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

void BM_BloomAndLevelsFullSizeFloor(benchmark::State& state) {
    EffectsBench b;
    if (!b.ready) {
        state.SkipWithError("no GL context");
        return;
    }
    GFXTexture* copy = b.target->GetEffectTexture(GFXRenderTarget::kColorCopy);
    GFXTexture* bloom = b.target->GetEffectTexture(GFXRenderTarget::kHalfColor);
    if (!copy || !bloom) {
        state.SkipWithError("no effect textures");
        return;
    }
    const GLenum copyKind = copy->IsPowerOfTwo() ? GL_TEXTURE_2D : GL_TEXTURE_RECTANGLE_ARB;
    const GLenum bloomKind = bloom->IsPowerOfTwo() ? GL_TEXTURE_2D : GL_TEXTURE_RECTANGLE_ARB;
    // Rectangle textures are addressed in texels.
    const float u = bloomKind == GL_TEXTURE_2D ? 1.0f : float(bloom->GetWidth());
    const float v = bloomKind == GL_TEXTURE_2D ? 1.0f : float(bloom->GetHeight());
    const float corners[] = {-1, -1, 0, 1, -1, 0, 1, 1, 0, -1, 1, 0};
    const float texels[] = {0, 0, u, 0, u, v, 0, v};
    glDriver.glViewport(0, 0, kEffectsWidth, kEffectsHeight);
    for (GLenum m : {GLenum(GL_PROJECTION), GLenum(GL_MODELVIEW), GLenum(GL_TEXTURE)}) {
        glDriver.glMatrixMode(m);
        glDriver.glLoadIdentity();
    }
    for (GLenum off : {GLenum(GL_DEPTH_TEST), GLenum(GL_CULL_FACE), GLenum(GL_LIGHTING), GLenum(GL_ALPHA_TEST),
                       GLenum(GL_FOG), GLenum(GL_FRAGMENT_PROGRAM_ARB), GLenum(GL_VERTEX_PROGRAM_ARB)})
        glDriver.glDisable(off);
    glDriver.glGetError();  // a program kind the context lacks
    glDriver.glEnableClientState(GL_VERTEX_ARRAY);
    glDriver.glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glDriver.glVertexPointer(3, GL_FLOAT, 0, corners);
    glDriver.glTexCoordPointer(2, GL_FLOAT, 0, texels);
    glDriver.glEnable(GL_BLEND);
    for (auto _ : state) {
        glDriver.glBindTexture(copyKind, copy->GetDeviceHandle());
        glDriver.glCopyTexImage2D(copyKind, 0, GL_RGB, 0, 0, kEffectsWidth, kEffectsHeight, 0);
        glDriver.glEnable(bloomKind);
        glDriver.glBindTexture(bloomKind, bloom->GetDeviceHandle());
        glDriver.glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
        glDriver.glColor4f(1, 1, 1, 1);
        glDriver.glBlendFunc(GL_ONE, GL_ONE);
        glDriver.glDrawArrays(GL_QUADS, 0, 4);
        glDriver.glDisable(bloomKind);
        glDriver.glColor4f(0.9f, 0.9f, 0.9f, 1);
        glDriver.glBlendFunc(GL_DST_COLOR, GL_ZERO);
        glDriver.glDrawArrays(GL_QUADS, 0, 4);
        glDriver.glFinish();
    }
    glDriver.glDisable(GL_BLEND);
    glDriver.glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDriver.glDisableClientState(GL_VERTEX_ARRAY);
    glDriver.glBindTexture(copyKind, 0);
    glDriver.glBindTexture(bloomKind, 0);
    if (GFXDeviceContext* c = GFXDeviceContext::GetCurrent()) c->MarkStageTextureDirty(0);
}
BENCHMARK(BM_BloomAndLevelsFullSizeFloor)->Unit(benchmark::kMillisecond);

}  // namespace

// The ratio table's rows.
TVX_BENCH_ROW(AtMost("BM_BloomAndLevelsFrame800x600", "BM_ThreeFrameCopiesReference", 3.0));
// The full-size part alone, and what the small passes add to it (shown, no goal).
TVX_BENCH_ROW(Figure("BM_BloomAndLevelsFullSizeFloor", "BM_ThreeFrameCopiesReference"));
TVX_BENCH_ROW(Figure("BM_BloomAndLevelsFrame800x600", "BM_BloomAndLevelsFullSizeFloor"));
