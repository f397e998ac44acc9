// Device start-up on llvmpipe (SDL's offscreen video driver): a 640 x 480 host
// window, GFXDevice::Init on it and the first swap, beside making the same
// window and its GL context bare and swapping once (the device makes its
// full-screen context only when it first goes full screen), and beside the
// floor: that bare start plus the work the device must do at start-up, done
// with bare calls (the swap interval; the window cleared to black and
// presented; the driver's name, version and limits read; the five hints, a
// flush and a finish; the noise, dummy, mask and fade textures made; the
// 2D, skinning, trail and curve buffers' system copies allocated zeroed at
// their sizes).
//
// A profile of the device's start-up (perf, quiet machine) found three fifths
// of it writing the quad coordinates of the particle and grass buffers: 1.5
// MB each, every page of it fresh memory that the system maps at its first
// write, 700 to 900 page faults a start against a few dozen for the bare
// start, and tens of microseconds a page on a busy machine. Those two buffers
// are now made by the first particle or grass draw, so start-up touches none
// of that memory (PageFaults counts a start's faults: from about 800 to under
// 70 in the first runs, 0 once the heap holds freed pages). The window and
// its context are most of what is left; the capability reads, entry-point
// look-ups and log lines about a hundredth. The goal stays at most 1.2x the
// floor (the bare start's ratio is shown), within the player's 150 ms
// start-up budget. Tearing down is outside the timing in all three.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>

#include <sys/resource.h>

#include "EngineCore/LowLevel/Graphics/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceDriverGL.h"
#include "Platform/GL/GLContext.h"
#include "Platform/Window/HostWindow.h"

#include <SDL.h>
#include "bench/BenchRatios.h"

using namespace Tarvex::EngineCore;
using Tarvex::Platform::GLContext;
using Tarvex::Platform::HostWindow;

namespace {

constexpr int kWidth = 640, kHeight = 480;
// The dynamic buffers the device makes at start-up.
constexpr uint32_t kStartupBufferCount = 4;

// The process's page faults so far (first writes to fresh memory among them).
int64_t PageFaults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return int64_t(usage.ru_minflt) + int64_t(usage.ru_majflt);
}

void BM_DeviceInitAndFirstSwap(benchmark::State& state) {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    int64_t faults = 0;
    for (auto _ : state) {
        const int64_t faultsBefore = PageFaults();
        HostWindow* window = HostWindow::Create("GFXDeviceStartupBench", kWidth, kHeight, false, false);
        if (!window) {
            state.SkipWithError("no GL-capable SDL video driver");
            return;
        }
        GFXDevice* device = new GFXDevice();
        GFXHardwareObjects::SetCurrent(device);
        const bool ok = device->Init(0, 0, kWidth, kHeight, false, true, 0, false, window, false, false);
        device->Swap();
        faults += PageFaults() - faultsBefore;
        state.PauseTiming();
        device->ShutdownDevice();
        delete device;
        HostWindow::Destroy(window);
        state.ResumeTiming();
        if (!ok) {
            state.SkipWithError("the device did not start");
            return;
        }
    }
    state.counters["PageFaults"] = double(faults) / double(state.iterations());
}
BENCHMARK(BM_DeviceInitAndFirstSwap)->Unit(benchmark::kMillisecond);

// The GL entries the floor calls, looked up by name as any program on SDL does.
struct BareGL {
    const GLubyte* (*getString)(GLenum) = nullptr;
    void (*getIntegerv)(GLenum, GLint*) = nullptr;
    void (*getFloatv)(GLenum, GLfloat*) = nullptr;
    void (*hint)(GLenum, GLenum) = nullptr;
    void (*flush)() = nullptr;
    void (*finish)() = nullptr;
    void (*clearColor)(GLfloat, GLfloat, GLfloat, GLfloat) = nullptr;
    void (*clear)(GLbitfield) = nullptr;
    void (*genTextures)(GLsizei, GLuint*) = nullptr;
    void (*deleteTextures)(GLsizei, const GLuint*) = nullptr;
    void (*bindTexture)(GLenum, GLuint) = nullptr;
    void (*pixelStorei)(GLenum, GLint) = nullptr;
    void (*texImage2D)(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*) = nullptr;
    void (*texParameteri)(GLenum, GLenum, GLint) = nullptr;

    template <typename T>
    static bool Find(T& entry, const char* name) {
        entry = reinterpret_cast<T>(GLContext::GetProcAddress(name));
        return entry != nullptr;
    }
    bool Load() {
        return Find(getString, "glGetString") && Find(getIntegerv, "glGetIntegerv") &&
               Find(getFloatv, "glGetFloatv") && Find(hint, "glHint") && Find(flush, "glFlush") &&
               Find(finish, "glFinish") && Find(clearColor, "glClearColor") && Find(clear, "glClear") &&
               Find(genTextures, "glGenTextures") && Find(deleteTextures, "glDeleteTextures") &&
               Find(bindTexture, "glBindTexture") && Find(pixelStorei, "glPixelStorei") &&
               Find(texImage2D, "glTexImage2D") && Find(texParameteri, "glTexParameteri");
    }
};

// The device's start-up work after its window and context, with bare calls;
// what it makes stays in `textures` and `buffers` for the caller to free.
bool BareStartupWork(const BareGL& gl, GLContext& context, GLuint (&textures)[4],
                     void* (&buffers)[kStartupBufferCount]) {
    SDL_GL_SetSwapInterval(1);
    gl.clearColor(0.0f, 0.0f, 0.0f, 1.0f);
    gl.clear(GL_COLOR_BUFFER_BIT);
    context.Swap();

    size_t read = 0;
    for (GLenum name : {GLenum(GL_VENDOR), GLenum(GL_RENDERER), GLenum(GL_VERSION), GLenum(GL_EXTENSIONS)})
        if (const GLubyte* text = gl.getString(name)) read += std::strlen(reinterpret_cast<const char*>(text));
    GLint limit = 0;
    for (GLenum name : {GLenum(GL_MAX_LIGHTS), GLenum(GL_MAX_TEXTURE_SIZE), GLenum(GL_POINT_SIZE_MAX),
                        GLenum(GL_MAX_ELEMENTS_VERTICES), GLenum(GL_MAX_ELEMENTS_INDICES),
                        GLenum(GL_MAX_TEXTURE_UNITS_ARB)}) {
        gl.getIntegerv(name, &limit);
        read += size_t(limit);
    }
    GLfloat range[2] = {};
    gl.getFloatv(GL_LINE_WIDTH_RANGE, range);
    benchmark::DoNotOptimize(read);
    for (GLenum target = GL_PERSPECTIVE_CORRECTION_HINT; target <= GL_FOG_HINT; ++target) gl.hint(target, GL_FASTEST);
    gl.flush();
    gl.finish();

    // The noise texture's texels: a random angle's cosine and sine per texel.
    static uint8_t noise[64 * 64 * 4];
    std::minstd_rand random(1);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (uint32_t i = 0; i < 64 * 64; ++i) {
        const float a = unit(random) * 6.2831855f;
        uint8_t* t = noise + i * 4;
        t[0] = t[2] = uint8_t(int32_t(std::cos(a) * 127.0f + 127.0f));
        t[1] = t[3] = uint8_t(int32_t(std::sin(a) * 127.0f + 127.0f));
    }
    static uint8_t small[8 * 8 * 4];
    gl.genTextures(4, textures);
    gl.pixelStorei(GL_UNPACK_ALIGNMENT, 1);
    for (uint32_t k = 0; k < 4; ++k) {
        const GLsizei side = k == 0 ? 64 : 8;
        gl.bindTexture(GL_TEXTURE_2D, textures[k]);
        gl.texImage2D(GL_TEXTURE_2D, 0, GL_RGBA, side, side, 0, GL_RGBA, GL_UNSIGNED_BYTE, k == 0 ? noise : small);
        gl.texParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        gl.texParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        gl.texParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP);
        gl.texParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP);
    }
    gl.bindTexture(GL_TEXTURE_2D, 0);

    // 2D, skinning, trail and curve: vertices and bytes a vertex (the particle
    // and grass buffers wait for their first draw).
    constexpr size_t kVertices[kStartupBufferCount] = {1024, 65536, 2048, 1024};
    constexpr size_t kStrides[kStartupBufferCount] = {24, 44, 24, 16};
    for (uint32_t b = 0; b < kStartupBufferCount; ++b)
        if (!(buffers[b] = std::calloc(kVertices[b], kStrides[b]))) return false;
    return true;
}

// The bare window and context and their first swap; with `deviceWork` the
// device's start-up work done bare in between (the floor).
void RunBareStart(benchmark::State& state, bool deviceWork) {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    int64_t faults = 0;
    for (auto _ : state) {
        const int64_t faultsBefore = PageFaults();
        HostWindow* window = HostWindow::Create("GFXDeviceStartupBench", kWidth, kHeight, false, false);
        GLContext* context = window ? GLContext::Create(window->GetSDLWindow()) : nullptr;
        BareGL gl;
        if (!context || (deviceWork && !gl.Load())) {
            if (context) GLContext::Destroy(context);
            if (window) HostWindow::Destroy(window);
            state.SkipWithError("no GL-capable SDL video driver");
            return;
        }
        GLuint textures[4] = {};
        void* buffers[kStartupBufferCount] = {};
        const bool ok = !deviceWork || BareStartupWork(gl, *context, textures, buffers);
        context->Swap();
        faults += PageFaults() - faultsBefore;
        state.PauseTiming();
        if (deviceWork) gl.deleteTextures(4, textures);
        for (void* b : buffers) std::free(b);
        GLContext::Destroy(context);
        HostWindow::Destroy(window);
        state.ResumeTiming();
        if (!ok) {
            state.SkipWithError("out of memory");
            return;
        }
    }
    state.counters["PageFaults"] = double(faults) / double(state.iterations());
}

void BM_BareWindowAndContextReference(benchmark::State& state) { RunBareStart(state, false); }
BENCHMARK(BM_BareWindowAndContextReference)->Unit(benchmark::kMillisecond);

void BM_DeviceStartupFloor(benchmark::State& state) { RunBareStart(state, true); }
BENCHMARK(BM_DeviceStartupFloor)->Unit(benchmark::kMillisecond);

}  // namespace

// The ratio table's rows.
TVX_BENCH_ROW(AtMost("BM_DeviceInitAndFirstSwap", "BM_DeviceStartupFloor", 1.2));
TVX_BENCH_ROW(Figure("BM_DeviceInitAndFirstSwap", "BM_BareWindowAndContextReference"));
TVX_BENCH_ROW(Figure("BM_DeviceStartupFloor", "BM_BareWindowAndContextReference"));
