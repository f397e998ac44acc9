// Textured, lit draws through the device context's state cache beside a direct
// replay of the very OpenGL calls the cache made, both to llvmpipe under SDL's
// offscreen video driver.
//
// The cache side runs what a frame's per-draw set-up does: it writes every state
// a textured, lit draw needs (most of them unchanged from the previous draw),
// fills the light list and the streams, applies and draws. The replay side
// calls the recorded list of OpenGL calls of the same 1,000 draws, straight to
// the driver (one indirect call per GL call, float vectors copied at recording).
// Both end with glFinish, so the driver's own work is in both figures; the
// ratio is what the cache adds. The counter GLCallsPerDraw is the regression
// number: OpenGL calls one such draw costs.
#include <benchmark/benchmark.h>

#include <SDL.h>

#include <array>
#include <functional>
#include <vector>

#include "EngineCore/LowLevel/Graphics/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceDriverGL.h"
#include "EngineCore/LowLevel/Graphics/GFXDeviceContext.h"
#include "Platform/GL/GLContext.h"

using namespace Tarvex::EngineCore;
using Tarvex::Platform::GLContext;

namespace {

constexpr int kDraws = 1000;
constexpr int kSize = 128;

bool gRecording = false;
std::vector<std::function<void()>> gReplay;

// Forwards to the real entry and, while recording, appends a replay of the call.
template <auto Member>
struct Fwd;
template <typename R, typename... A, R (*GFXDeviceDriverGL::*Member)(A...)>
struct Fwd<Member> {
    static inline R (*real)(A...) = nullptr;
    static R Call(A... args) {
        if (gRecording) gReplay.push_back([=] { real(args...); });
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

void WrapLoadMatrix() {
    static void (*realLoad)(const GLfloat*) = glDriver.glLoadMatrixf;
    static void (*realMult)(const GLfloat*) = glDriver.glMultMatrixf;
    glDriver.glLoadMatrixf = [](const GLfloat* m) {
        if (gRecording) {
            std::array<GLfloat, 16> c;
            for (int i = 0; i < 16; ++i) c[i] = m[i];
            gReplay.push_back([=] { realLoad(c.data()); });
        }
        realLoad(m);
    };
    glDriver.glMultMatrixf = [](const GLfloat* m) {
        if (gRecording) {
            std::array<GLfloat, 16> c;
            for (int i = 0; i < 16; ++i) c[i] = m[i];
            gReplay.push_back([=] { realMult(c.data()); });
        }
        realMult(m);
    };
}

// Float-vector entries with a leading (enum, enum) or (enum) pair.
void WrapVectors() {
    static void (*lightfv)(GLenum, GLenum, const GLfloat*) = glDriver.glLightfv;
    static void (*materialfv)(GLenum, GLenum, const GLfloat*) = glDriver.glMaterialfv;
    static void (*texEnvfv)(GLenum, GLenum, const GLfloat*) = glDriver.glTexEnvfv;
    static void (*lightModelfv)(GLenum, const GLfloat*) = glDriver.glLightModelfv;
    static void (*fogfv)(GLenum, const GLfloat*) = glDriver.glFogfv;
#define TVX_WRAP3(entry, real)                                                  \
    glDriver.entry = [](GLenum a, GLenum b, const GLfloat* v) {                 \
        if (gRecording) {                                                       \
            std::array<GLfloat, 4> c{v[0], v[1], v[2], v[3]};                   \
            gReplay.push_back([=] { real(a, b, c.data()); });                   \
        }                                                                       \
        real(a, b, v);                                                          \
    };
#define TVX_WRAP2(entry, real)                                                  \
    glDriver.entry = [](GLenum a, const GLfloat* v) {                           \
        if (gRecording) {                                                       \
            std::array<GLfloat, 4> c{v[0], v[1], v[2], v[3]};                   \
            gReplay.push_back([=] { real(a, c.data()); });                      \
        }                                                                       \
        real(a, v);                                                             \
    };
    TVX_WRAP3(glLightfv, lightfv)
    TVX_WRAP3(glMaterialfv, materialfv)
    TVX_WRAP3(glTexEnvfv, texEnvfv)
    TVX_WRAP2(glLightModelfv, lightModelfv)
    TVX_WRAP2(glFogfv, fogfv)
#undef TVX_WRAP3
#undef TVX_WRAP2
}

struct Scene {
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
        WrapLoadMatrix();
        WrapVectors();
        recordingTable = glDriver;
        glDriver = realTable;
        ready = true;
        return true;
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

Scene* GetScene() {
    static Scene* scene = [] {
        Scene* s = new Scene();
        if (!s->Init()) s->ready = false;
        return s;
    }();
    return scene->ready ? scene : nullptr;
}

void BM_GFXContextTexturedLitDrawsThroughCache(benchmark::State& state) {
    Scene* scene = GetScene();
    if (!scene) {
        state.SkipWithError("no GL context (SDL_VIDEODRIVER=offscreen?)");
        return;
    }
    for (auto _ : state) scene->DrawThroughCache();
    state.SetItemsProcessed(int64_t(state.iterations()) * kDraws);
}

void BM_GFXContextTexturedLitDrawsDirectReplay(benchmark::State& state) {
    Scene* scene = GetScene();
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
        for (const auto& call : gReplay) call();  // ends with the recorded glFinish
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kDraws);
    state.counters["GLCallsPerDraw"] = double(calls) / kDraws;
}

}  // namespace

BENCHMARK(BM_GFXContextTexturedLitDrawsThroughCache)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GFXContextTexturedLitDrawsDirectReplay)->Unit(benchmark::kMillisecond);
