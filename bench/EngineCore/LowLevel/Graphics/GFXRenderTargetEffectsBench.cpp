// A frame of full-screen effects on llvmpipe (SDL's offscreen video driver):
// bloom plus levels over an 800 x 600 window through PerformFSFX, beside
// copying three full frames with glCopyTexImage2D alone, beside the
// full-size part of the frame drawn bare (the frame copied once, then two
// full-screen quads blended onto it; the small passes left out), and beside
// a reference: the whole pass chain drawn with bare GL calls (the same passes
// into the same textures through the same programs and parameters). Nearly
// all of the frame's time is llvmpipe running the passes' fragment programs
// (a profile: 78 % llvmpipe's shader code, 7 % its rasteriser, 9 % the
// kernel, 0.5 % the engine), so the chain alone is over 3x the copies: the
// goal is set against the chain instead. It is no floor: with the same
// fragment work on both sides the engine's frame reads 0.97-1.43 of its time
// (eight alternated readings, median 1.06, load average 16-20 on 8 cores;
// llvmpipe's threads make it the noisiest row), so the goal, at most 1.3x,
// keeps the engine level with it; the copies' ratio is shown.
// All wait for the GPU at the end of each frame.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceProgramGL.h"
#include "EngineCore/LowLevel/Graphics/GFXFixedFragmentPrograms.h"
#include "EngineCore/LowLevel/Graphics/GFXFixedVertexPrograms.h"
#include "EngineCore/LowLevel/Graphics/GFXSfxParameters.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "bench/OffscreenGLDevice.h"
#include "bench/BenchRatios.h"
#include "tests/Support/ScopedEnv.h"

using namespace Tarvex::EngineCore;

namespace {

constexpr uint16_t kEffectsWidth = 800, kEffectsHeight = 600;

// The frame's effect parameters: bloom strength 1, threshold 0.6, two blur
// iterations, saturation 0.5, fade 0.2; levels 0.5 of (1.2, 1, 0.9).
constexpr float kParameters[][2] = {{0, 1.0f}, {1, 0.6f}, {2, 2.0f}, {3, 0.5f}, {4, 0.2f},
                                    {5, 0.5f}, {6, 1.2f}, {7, 1.0f}, {8, 0.9f}};

// The window's device with effects on, made per benchmark run: interleaved
// with other GL benchmarks, a device kept across runs would lose its context.
struct EffectsBench {
    Tarvex::Testing::ScopedEnv fullPath;  // this run's only (see GFXTextureFileBench)
    TarvexBench::OffscreenGLDevice gl;
    GFXRenderTarget* target = nullptr;
    bool ready = false;

    EffectsBench() {
        fullPath.Set("TVQ_GL_FULL_PATH", "1");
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
    for (const auto& p : kParameters) t.SetFSFXParameter(uint8_t(p[0]), p[1]);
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

// The reference: the frame's pass chain in bare GL. Each reduced texture gets a
// frame buffer of its own, made once (no depth: no pass tests it); each pass
// binds its target, its programs, parameters and source texture, sets its
// blend and draws one quad from a client array. The passes, targets, blends
// and parameters are PerformFSFX's for the parameters above (two blur
// iterations, a running bloom's high-pass factor of 1 - fade).
class EffectsChainReference {
public:
    using T = GFXRenderTarget;

    explicit EffectsChainReference(GFXRenderTarget& target) {
        for (uint8_t k = 0; k < T::kEffectTextureCount; ++k) textures[k] = target.GetEffectTexture(k);
        for (uint8_t k : {T::kColorCopy, T::kHalfColor, T::kQuarterColorA, T::kQuarterColorB, T::kSixteenthColorA,
                          T::kSixteenthColorB})
            if (!textures[k]) return;
        // The engine's effect textures are sampled linearly and clamped.
        for (uint8_t k : {T::kColorCopy, T::kHalfColor, T::kQuarterColorA, T::kQuarterColorB, T::kSixteenthColorA,
                          T::kSixteenthColorB}) {
            const GLenum kind = Kind(*textures[k]);
            glDriver.glBindTexture(kind, textures[k]->GetDeviceHandle());
            glDriver.glTexParameteri(kind, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            glDriver.glTexParameteri(kind, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
            glDriver.glTexParameteri(kind, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
            glDriver.glTexParameteri(kind, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
            glDriver.glBindTexture(kind, 0);
            if (k == T::kColorCopy) continue;
            glDriver.glGenFramebuffersEXT(1, &framebuffers[k]);
            glDriver.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, framebuffers[k]);
            glDriver.glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, kind,
                                               textures[k]->GetDeviceHandle(), 0);
            const bool complete =
                glDriver.glCheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT) == GL_FRAMEBUFFER_COMPLETE_EXT;
            glDriver.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
            if (!complete) return;
        }
        for (uint32_t k = 0; k < 2; ++k) {
            bool native = false;
            const char* text = GFXFixedVertexProgram_GetText(k == 0 ? kFixedVertexBlur3U : kFixedVertexBlur3V);
            if (!text || !CompileProgramARB_GL(GL_VERTEX_PROGRAM_ARB, text, Log::kRendering, "Vertex", "", blurVertex[k],
                                               native))
                return;
        }
        ready = true;
    }
    ~EffectsChainReference() {
        for (GLuint& f : framebuffers)
            if (f) glDriver.glDeleteFramebuffersEXT(1, &f);
        for (GLuint& p : fragmentPrograms)
            if (p) glDriver.glDeleteProgramsARB(1, &p);
        for (GLuint& p : blurVertex)
            if (p) glDriver.glDeleteProgramsARB(1, &p);
    }

    bool ready = false;

    // One frame of bloom and levels over the window's frame.
    void Frame() {
        glDriver.glBindTexture(Kind(*textures[T::kColorCopy]), textures[T::kColorCopy]->GetDeviceHandle());
        glDriver.glCopyTexImage2D(Kind(*textures[T::kColorCopy]), 0, GL_RGB, 0, 0, kEffectsWidth, kEffectsHeight, 0);
        using namespace GFXSfx;
        const float strength = kParameters[0][1], threshold = kParameters[1][1];
        const float saturation = kParameters[3][1], fade = kParameters[4][1];
        Pass(T::kHalfColor, T::kColorCopy, kFixedHiPass2D, -1, HiPass(1.0f - fade, threshold, saturation), kBlendMix,
             1.0f - fade);
        Blur(T::kQuarterColorA, T::kHalfColor, true, kBlendReplace, 1.0f);
        Blur(T::kSixteenthColorA, T::kQuarterColorA, false, kBlendReplace, 1.0f);
        Blur(T::kQuarterColorB, T::kQuarterColorA, false, kBlendReplace, 1.0f);
        Blur(T::kSixteenthColorB, T::kSixteenthColorA, true, kBlendReplace, 1.0f);
        Blur(T::kQuarterColorA, T::kQuarterColorB, true, kBlendReplace, 1.0f);
        Blur(T::kSixteenthColorA, T::kSixteenthColorB, false, kBlendReplace, 1.0f);
        Blur(T::kHalfColor, T::kQuarterColorA, false, kBlendReplace, strength * 0.33333334f);
        Blur(T::kHalfColor, T::kSixteenthColorA, true, kBlendAdd, strength * 0.5f);
        Pass(T::kEffectTextureCount, T::kHalfColor, kFixedByPass2D, -1, ByPass(1.0f), kBlendAdd, 1.0f);
        // Levels: a plain colour quad multiplied in (twice the product, as the engine's blend).
        glDriver.glDisable(GL_VERTEX_PROGRAM_ARB);
        glDriver.glDisable(GL_FRAGMENT_PROGRAM_ARB);
        glDriver.glDisable(GL_TEXTURE_2D);
        glDriver.glDisable(GL_TEXTURE_RECTANGLE_ARB);
        glDriver.glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        glDriver.glColor4ub(140, 127, 121, 255);  // (0.5 x level + 0.5) x 127.5 of (1.2, 1, 0.9)
        SetBlend(kBlendModulate2X, 1.0f);
        glDriver.glVertexPointer(3, GL_FLOAT, 0, kCorners);
        glDriver.glDrawArrays(GL_TRIANGLE_FAN, 0, 4);
        glDriver.glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        glDriver.glColor4ub(255, 255, 255, 255);
    }

    // The frame's fixed states, once per run: identity matrices, no depth,
    // culling, lighting or fog; the quad from client arrays.
    static void SetUp() {
        for (GLenum m : {GLenum(GL_PROJECTION), GLenum(GL_MODELVIEW), GLenum(GL_TEXTURE)}) {
            glDriver.glMatrixMode(m);
            glDriver.glLoadIdentity();
        }
        for (GLenum off : {GLenum(GL_DEPTH_TEST), GLenum(GL_CULL_FACE), GLenum(GL_LIGHTING), GLenum(GL_ALPHA_TEST),
                           GLenum(GL_FOG)})
            glDriver.glDisable(off);
        glDriver.glEnableClientState(GL_VERTEX_ARRAY);
        glDriver.glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    }
    static void TearDown() {
        glDriver.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
        glDriver.glViewport(0, 0, kEffectsWidth, kEffectsHeight);
        glDriver.glDisable(GL_VERTEX_PROGRAM_ARB);
        glDriver.glDisable(GL_FRAGMENT_PROGRAM_ARB);
        glDriver.glDisable(GL_BLEND);
        glDriver.glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        glDriver.glDisableClientState(GL_VERTEX_ARRAY);
        glDriver.glBindTexture(GL_TEXTURE_2D, 0);
        glDriver.glBindTexture(GL_TEXTURE_RECTANGLE_ARB, 0);
        if (GFXDeviceContext* c = GFXDeviceContext::GetCurrent()) c->MarkStageTextureDirty(0);
    }

private:
    static constexpr float kCorners[12] = {-1, -1, 0, 1, -1, 0, 1, 1, 0, -1, 1, 0};

    static GLenum Kind(const GFXTexture& t) { return t.IsPowerOfTwo() ? GL_TEXTURE_2D : GL_TEXTURE_RECTANGLE_ARB; }

    // A fixed fragment program, compiled on first use.
    GLuint Fragment(uint32_t slot) {
        GLuint& program = fragmentPrograms[slot];
        if (program) return program;
        char buffer[4096];
        GFXProgramText text(buffer, sizeof(buffer));
        bool native = false;
        if (GFXFixedFragmentProgram_Write(slot, text))
            CompileProgramARB_GL(GL_FRAGMENT_PROGRAM_ARB, text.GetText(), Log::kRendering, "Fragment", "", program,
                                 native);
        return program;
    }

    // The blend of an effect blend type at `factor` (GFXSfx::SetupAlphaBlending's).
    static void SetBlend(uint32_t type, float factor) {
        const bool opaque = factor >= 1.0f;
        struct Mode {
            bool on;
            GLenum source, destination;
        };
        const Mode modes[] = {{!opaque, GL_SRC_ALPHA, GL_ZERO},
                              {!opaque, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA},
                              {true, GL_ZERO, GL_SRC_COLOR},
                              {true, GL_DST_COLOR, GL_SRC_COLOR},
                              {true, GL_SRC_ALPHA, GL_ONE}};
        const Mode& m = modes[type];
        if (m.on) {
            glDriver.glEnable(GL_BLEND);
            glDriver.glBlendFunc(m.source, m.destination);
        } else {
            glDriver.glDisable(GL_BLEND);
        }
    }

    void Blur(uint8_t into, uint8_t from, bool alongU, uint32_t blend, float factor) {
        const GFXTexture& t = *textures[from];
        const Vector4 offsets =
            GFXSfx::BlurOffsets(alongU, !t.IsPowerOfTwo(), float(t.GetWidth()), float(t.GetHeight()));
        glDriver.glEnable(GL_VERTEX_PROGRAM_ARB);
        glDriver.glBindProgramARB(GL_VERTEX_PROGRAM_ARB, blurVertex[alongU ? 0 : 1]);
        glDriver.glProgramLocalParameter4fvARB(GL_VERTEX_PROGRAM_ARB, 0, &offsets.x);
        Pass(into, from, alongU ? kFixedBlur3U2D : kFixedBlur3V2D, 1, GFXSfx::Blur(factor), blend, factor);
    }

    // One quad from `from` into `into` (the window past the last texture)
    // through the fragment program of `slot2D` with `paramCount` parameters
    // (-1: the fixed vertex stage).
    void Pass(uint8_t into, uint8_t from, uint32_t slot2D, int vertexProgram, const GFXSfx::Params& p, uint32_t blend,
              float factor) {
        const GFXTexture& source = *textures[from];
        const bool rectangle = !source.IsPowerOfTwo();
        if (into < T::kEffectTextureCount) {
            glDriver.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, framebuffers[into]);
            glDriver.glViewport(0, 0, textures[into]->GetWidth(), textures[into]->GetHeight());
        } else {
            glDriver.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
            glDriver.glViewport(0, 0, kEffectsWidth, kEffectsHeight);
        }
        if (vertexProgram < 0) glDriver.glDisable(GL_VERTEX_PROGRAM_ARB);
        glDriver.glEnable(GL_FRAGMENT_PROGRAM_ARB);
        glDriver.glBindProgramARB(GL_FRAGMENT_PROGRAM_ARB, Fragment(slot2D + (rectangle ? 1 : 0)));
        for (uint32_t k = 0; k < 2; ++k) glDriver.glProgramLocalParameter4fvARB(GL_FRAGMENT_PROGRAM_ARB, k, &p.c[k].x);
        glDriver.glBindTexture(Kind(source), source.GetDeviceHandle());
        SetBlend(blend, factor);
        float u, v;
        GFXSfx::QuadCorner(rectangle, float(source.GetWidth()), float(source.GetHeight()), u, v);
        const float texels[] = {0, 0, u, 0, u, v, 0, v};
        glDriver.glVertexPointer(3, GL_FLOAT, 0, kCorners);
        glDriver.glTexCoordPointer(2, GL_FLOAT, 0, texels);
        glDriver.glDrawArrays(GL_TRIANGLE_FAN, 0, 4);
    }

    GFXTexture* textures[T::kEffectTextureCount] = {};
    GLuint framebuffers[T::kEffectTextureCount] = {};
    GLuint fragmentPrograms[kFixedFragmentProgramCount] = {};
    GLuint blurVertex[2] = {0, 0};
};

void BM_BloomAndLevelsChainReference(benchmark::State& state) {
    EffectsBench b;
    if (!b.ready) {
        state.SkipWithError("no GL context with effect support");
        return;
    }
    EffectsChainReference chain(*b.target);
    if (!chain.ready) {
        state.SkipWithError("no effect textures, frame buffers or programs");
        return;
    }
    EffectsChainReference::SetUp();
    // The first frame compiles the fragment programs, as the engine's first frame does.
    chain.Frame();
    glDriver.glFinish();
    for (auto _ : state) {
        chain.Frame();
        glDriver.glFinish();
    }
    EffectsChainReference::TearDown();
}
BENCHMARK(BM_BloomAndLevelsChainReference)->Unit(benchmark::kMillisecond);

}  // namespace

// The ratio table's rows.
// Against the same pass chain drawn bare; the copies' and the full-size
// part's ratios are shown beside it.
TVX_BENCH_ROW(AtMost("BM_BloomAndLevelsFrame800x600", "BM_BloomAndLevelsChainReference", 1.3));
TVX_BENCH_ROW(Figure("BM_BloomAndLevelsFrame800x600", "BM_ThreeFrameCopiesReference"));
TVX_BENCH_ROW(Figure("BM_BloomAndLevelsChainReference", "BM_ThreeFrameCopiesReference"));
TVX_BENCH_ROW(Figure("BM_BloomAndLevelsFullSizeFloor", "BM_ThreeFrameCopiesReference"));
