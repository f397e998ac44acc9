// Textured, lit draws through the device context's state cache beside a direct
// replay of the very OpenGL calls the cache made, both to llvmpipe under SDL's
// offscreen video driver.
//
// The cache side runs what a frame's per-draw set-up does: it writes every state
// a textured, lit draw needs (most of them unchanged from the previous draw),
// fills the light list and the streams, applies and draws. The replay side
// calls the recorded list of OpenGL calls of the same 1,000 draws, straight to
// the driver from one contiguous command array (one indirect call per GL call,
// float vectors copied at recording).
// Both end with glFinish, so the driver's own work is in both figures; the
// ratio is what the cache adds. Run as separate benchmarks, llvmpipe's own
// allocation history differs between the two processes' phases and moves the
// figures by ±25%; the interleaved benchmark runs one frame of each per
// iteration and reports both times and their ratio (CacheOverReplay). The counter GLCallsPerDraw is the regression
// number: OpenGL calls one such draw costs.
#include <benchmark/benchmark.h>

#include <SDL.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "EngineCore/LowLevel/Graphics/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceDriverGL.h"
#include "EngineCore/LowLevel/Graphics/GFXDeviceContext.h"
#include "Platform/GL/GLContext.h"
#include "bench/BenchRatios.h"

using namespace Tarvex::EngineCore;
using Tarvex::Platform::GLContext;

namespace {

constexpr int kDraws = 1000;
constexpr int kSize = 128;

bool gRecording = false;

// One recorded OpenGL call: a thunk that calls the real entry with the arguments
// stored here (float vectors copied into `f`). The list is one contiguous array.
struct Cmd {
    void (*thunk)(const Cmd&);
    uint64_t a[9];
    GLfloat f[16];
};
std::vector<Cmd> gReplay;

template <typename T>
uint64_t Pack(T value) {
    uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof(T));
    return bits;
}
template <typename T>
T Unpack(uint64_t bits) {
    T value;
    std::memcpy(&value, &bits, sizeof(T));
    return value;
}

// Forwards to the real entry and, while recording, appends the call.
template <auto Member>
struct Fwd;
template <typename R, typename... A, R (*GFXDeviceDriverGL::*Member)(A...)>
struct Fwd<Member> {
    static_assert(sizeof...(A) <= 9, "more arguments than a command holds");
    static inline R (*real)(A...) = nullptr;
    template <size_t... I>
    static void Replay(const Cmd& c, std::index_sequence<I...>) {
        real(Unpack<A>(c.a[I])...);
    }
    static void Thunk(const Cmd& c) { Replay(c, std::index_sequence_for<A...>{}); }
    static R Call(A... args) {
        if (gRecording) {
            Cmd c{};
            c.thunk = &Thunk;
            size_t i = 0;
            ((c.a[i++] = Pack(args)), ...);
            (void)i;
            gReplay.push_back(c);
        }
        return real(args...);
    }
};

template <auto Member>
void Wrap() {
    if (glDriver.*Member) {
        Fwd<Member>::real = glDriver.*Member;
        glDriver.*Member = &Fwd<Member>::Call;
    }
}

// Entries that pass a float vector the caller may change afterwards: the values
// are copied into the command.
void WrapVectors() {
    static void (*loadMatrixf)(const GLfloat*) = glDriver.glLoadMatrixf;
    static void (*multMatrixf)(const GLfloat*) = glDriver.glMultMatrixf;
    static void (*lightfv)(GLenum, GLenum, const GLfloat*) = glDriver.glLightfv;
    static void (*materialfv)(GLenum, GLenum, const GLfloat*) = glDriver.glMaterialfv;
    static void (*texEnvfv)(GLenum, GLenum, const GLfloat*) = glDriver.glTexEnvfv;
    static void (*lightModelfv)(GLenum, const GLfloat*) = glDriver.glLightModelfv;
    static void (*fogfv)(GLenum, const GLfloat*) = glDriver.glFogfv;
#define TVX_WRAP1(entry, real)                                                         \
    glDriver.entry = [](const GLfloat* v) {                                            \
        if (gRecording) {                                                              \
            Cmd c{};                                                                   \
            c.thunk = [](const Cmd& k) { real(k.f); };                                 \
            std::memcpy(c.f, v, 16 * sizeof(GLfloat));                                 \
            gReplay.push_back(c);                                                      \
        }                                                                              \
        real(v);                                                                       \
    };
#define TVX_WRAP2(entry, real)                                                         \
    glDriver.entry = [](GLenum a, const GLfloat* v) {                                  \
        if (gRecording) {                                                              \
            Cmd c{};                                                                   \
            c.thunk = [](const Cmd& k) { real(GLenum(k.a[0]), k.f); };                 \
            c.a[0] = a;                                                                \
            std::memcpy(c.f, v, 4 * sizeof(GLfloat));                                  \
            gReplay.push_back(c);                                                      \
        }                                                                              \
        real(a, v);                                                                    \
    };
#define TVX_WRAP3(entry, real)                                                         \
    glDriver.entry = [](GLenum a, GLenum b, const GLfloat* v) {                        \
        if (gRecording) {                                                              \
            Cmd c{};                                                                   \
            c.thunk = [](const Cmd& k) { real(GLenum(k.a[0]), GLenum(k.a[1]), k.f); }; \
            c.a[0] = a;                                                                \
            c.a[1] = b;                                                                \
            std::memcpy(c.f, v, 4 * sizeof(GLfloat));                                  \
            gReplay.push_back(c);                                                      \
        }                                                                              \
        real(a, b, v);                                                                 \
    };
    TVX_WRAP1(glLoadMatrixf, loadMatrixf)
    TVX_WRAP1(glMultMatrixf, multMatrixf)
    TVX_WRAP3(glLightfv, lightfv)
    TVX_WRAP3(glMaterialfv, materialfv)
    TVX_WRAP3(glTexEnvfv, texEnvfv)
    TVX_WRAP2(glLightModelfv, lightModelfv)
    TVX_WRAP2(glFogfv, fogfv)
#undef TVX_WRAP1
#undef TVX_WRAP2
#undef TVX_WRAP3
}

struct ContextScene {
    SDL_Window* window = nullptr;
    GLContext* gl = nullptr;
    GFXDevice device;
    GFXDeviceContext context;
    GLuint texture = 0;
    bool ready = false;
    GFXDeviceDriverGL realTable{};
    GFXDeviceDriverGL recordingTable{};

    // Two triangles: position, normal, texture coordinates, interleaved.
    float vertices[6][8] = {
        {-0.1f, -0.1f, 0, 0, 0, 1, 0, 0}, {0.1f, -0.1f, 0, 0, 0, 1, 1, 0}, {0.1f, 0.1f, 0, 0, 0, 1, 1, 1},
        {-0.1f, -0.1f, 0, 0, 0, 1, 0, 0}, {0.1f, 0.1f, 0, 0, 0, 1, 1, 1}, {-0.1f, 0.1f, 0, 0, 0, 1, 0, 1},
    };

    bool Init() {
        window = GLContext::CreateWindow("GFXDeviceContextBench", kSize, kSize, GLContext::Attributes(), true);
        if (!window || !(gl = GLContext::Create(window))) return false;
        if (!GFXDeviceDriverGL_InitCore(false) || !GFXDeviceDriverGL_InitExtensions(false)) return false;
        device.SetDriver(GFXDevice::kDriverOpenGL);
        if (!device.DetectCaps(false)) return false;
        GFXDeviceContext::eDeviceDriver = GFXDevice::kDriverOpenGL;
        context.device = &device;
        context.glContext = gl;
        if (!GFXDeviceContext::SetCurrent(&context)) return false;

        uint8_t pixels[64 * 64 * 4];
        for (int i = 0; i < 64 * 64 * 4; ++i) pixels[i] = uint8_t(i * 7);
        glDriver.glGenTextures(1, &texture);
        glDriver.glBindTexture(GL_TEXTURE_2D, texture);
        glDriver.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 64, 64, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
        glDriver.glBindTexture(GL_TEXTURE_2D, 0);

        realTable = glDriver;
#define TVX_WRAP_CORE(n) Wrap<&GFXDeviceDriverGL::n>();
#define TVX_WRAP_EXT(n, type) Wrap<&GFXDeviceDriverGL::n>();
#define TVX_WRAP_GROUP(ext, logged, list) list(TVX_WRAP_EXT)
        TVX_GL_CORE_ENTRIES(TVX_WRAP_CORE)
        TVX_GL_EXTENSION_GROUPS(TVX_WRAP_GROUP)
#undef TVX_WRAP_GROUP
#undef TVX_WRAP_EXT
#undef TVX_WRAP_CORE
        glDriver.glLoadMatrixf = realTable.glLoadMatrixf;
        glDriver.glMultMatrixf = realTable.glMultMatrixf;
        glDriver.glLightfv = realTable.glLightfv;
        glDriver.glMaterialfv = realTable.glMaterialfv;
        glDriver.glTexEnvfv = realTable.glTexEnvfv;
        glDriver.glLightModelfv = realTable.glLightModelfv;
        glDriver.glFogfv = realTable.glFogfv;
        WrapVectors();
        recordingTable = glDriver;
        glDriver = realTable;
        ready = true;
        return true;
    }

    // Makes this scene's context, driver table and device context current
    // again: benchmarks run interleaved with others that make their own.
    bool Resume() {
        if (!gl->MakeCurrent()) return false;
        glDriver = realTable;
        GFXDeviceContext::eDeviceDriver = GFXDevice::kDriverOpenGL;
        return GFXDeviceContext::SetCurrent(&context);
    }

    // One frame's per-draw set-up and submission of `kDraws` draws.
    void DrawThroughCache() {
        GFXDeviceContext& c = context;
        c.Reset();
        c.viewportWidth = c.viewportHeight = kSize;
        for (int i = 0; i < kDraws; ++i) {
            // Render states of a lit, textured, opaque draw.
            c.SetLightingEnable(true);
            c.SetNormalizeEnable(true);
            c.SetDepthTestEnable(true);
            c.SetDepthWriteEnable(true);
            c.SetCullEnable(true);
            c.SetBlendEnable(false);
            c.SetAlphaTestEnable(false);
            c.SetShadeMode(GFXDeviceContext::kShadeSmooth);
            c.SetDiffuseColor(GFXColor(0xC0C0C0FFu));
            c.SetAmbientColor(GFXColor(0x202020FFu));
            c.SetEmissiveColor(GFXColor(uint8_t(i & 1), 0, 0, 255));  // changes every draw
            c.SetSpecularColor(GFXColor(0u));
            // Texture stage 0: base map, modulated by the lit colour.
            c.SetStageTexture(0, texture, true, false);
            c.SetStageColorOp(0, GFXDeviceContext::kOpModulate);
            c.SetStageColorArg0(0, GFXDeviceContext::kArgTexture);
            c.SetStageColorArg1(0, GFXDeviceContext::kArgPrevious);
            c.SetStageAlphaOp(0, GFXDeviceContext::kOpModulate);
            c.SetStageMinFilter(0, GFXDeviceContext::kMinLinear);
            c.SetStageMagFilter(0, GFXDeviceContext::kMagLinear);
            c.SetStageWrapS(0, GFXDeviceContext::kWrapRepeat);
            c.SetStageWrapT(0, GFXDeviceContext::kWrapRepeat);
            // One directional light; a model matrix of its own.
            c.dirLights.RemoveAll(false);
            c.dirLights.Add({GFXColor(0xFFFFFFFFu), Vector3(0.3f, 0.5f, 0.8f)});
            c.modelMatrix.m[3][0] = float(i % 9) * 0.2f - 0.8f;
            c.modelMatrix.m[3][1] = float((i / 9) % 9) * 0.2f - 0.8f;
            c.ClearStreams();
            c.SetStreamPointer(GFXDeviceContext::kStreamPosition, vertices, 32, 0);
            c.SetStreamPointer(GFXDeviceContext::kStreamNormal, vertices, 32, 12);
            c.SetStreamPointer(GFXDeviceContext::kStreamTexCoord0, vertices, 32, 24);
            c.ApplyChanges();
            c.DrawPrimitive(GL_TRIANGLES, 0, 6);
        }
        glDriver.glFinish();
    }
};

ContextScene* GetScene() {
    static ContextScene* scene = [] {
        ContextScene* s = new ContextScene();
        if (!s->Init()) s->ready = false;
        return s;
    }();
    return scene->ready && scene->Resume() ? scene : nullptr;
}

void BM_GFXContextTexturedLitDrawsThroughCache(benchmark::State& state) {
    ContextScene* scene = GetScene();
    if (!scene) {
        state.SkipWithError("no GL context (SDL_VIDEODRIVER=offscreen?)");
        return;
    }
    // One warm-up frame, as the replay has: the driver compiles its shader
    // variants on first use.
    scene->DrawThroughCache();
    for (auto _ : state) scene->DrawThroughCache();
    state.SetItemsProcessed(int64_t(state.iterations()) * kDraws);
}

void BM_GFXContextTexturedLitDrawsDirectReplay(benchmark::State& state) {
    ContextScene* scene = GetScene();
    if (!scene) {
        state.SkipWithError("no GL context (SDL_VIDEODRIVER=offscreen?)");
        return;
    }
    // Record the calls of one frame of the same draws (after one warm-up frame).
    scene->DrawThroughCache();
    gReplay.clear();
    glDriver = scene->recordingTable;
    gRecording = true;
    scene->DrawThroughCache();
    gRecording = false;
    glDriver = scene->realTable;
    const size_t calls = gReplay.size();
    for (auto _ : state) {
        for (const Cmd& c : gReplay) c.thunk(c);  // ends with the recorded glFinish
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kDraws);
    state.counters["GLCallsPerDraw"] = double(calls) / kDraws;
    std::vector<Cmd>().swap(gReplay);  // the recording goes with the run
}

// Both sides in the same iterations, alternating, so that the driver's and the
// allocator's history is the same for both: counters give each side's time.
void BM_GFXContextTexturedLitDrawsInterleaved(benchmark::State& state) {
    ContextScene* scene = GetScene();
    if (!scene) {
        state.SkipWithError("no GL context (SDL_VIDEODRIVER=offscreen?)");
        return;
    }
    scene->DrawThroughCache();
    gReplay.clear();
    glDriver = scene->recordingTable;
    gRecording = true;
    scene->DrawThroughCache();
    gRecording = false;
    glDriver = scene->realTable;
    double cacheSeconds = 0.0, replaySeconds = 0.0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        scene->DrawThroughCache();
        const auto t1 = std::chrono::steady_clock::now();
        for (const Cmd& c : gReplay) c.thunk(c);
        const auto t2 = std::chrono::steady_clock::now();
        cacheSeconds += std::chrono::duration<double>(t1 - t0).count();
        replaySeconds += std::chrono::duration<double>(t2 - t1).count();
    }
    const double n = double(state.iterations());
    state.counters["CacheMs"] = cacheSeconds * 1e3 / n;
    state.counters["ReplayMs"] = replaySeconds * 1e3 / n;
    state.counters["CacheOverReplay"] = replaySeconds > 0 ? cacheSeconds / replaySeconds : 0.0;
    std::vector<Cmd>().swap(gReplay);
}

}  // namespace

BENCHMARK(BM_GFXContextTexturedLitDrawsThroughCache)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GFXContextTexturedLitDrawsDirectReplay)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GFXContextTexturedLitDrawsInterleaved)->Unit(benchmark::kMillisecond);

// The ratio table's rows.
TVX_BENCH_ROW(Figure("BM_GFXContextTexturedLitDrawsThroughCache", "BM_GFXContextTexturedLitDrawsDirectReplay"));
