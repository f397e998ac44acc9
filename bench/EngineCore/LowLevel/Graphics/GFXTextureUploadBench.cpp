// Dynamic texture uploads on llvmpipe (SDL's offscreen video driver): a
// 512 x 512 RGBA texture updated through the device's pixel-buffer path,
// against a bare glTexSubImage2D of the same bytes, and against the floor of
// any upload through a pixel buffer: the same GL calls made bare (the buffer
// re-allocated so that the map does not wait for the last upload, mapped,
// filled, unmapped, and the texture updated from it). On llvmpipe the buffer
// is plain memory, so the bytes are copied twice (into the buffer, then into
// the texture) and the floor alone is over 2x the direct upload; the goal is
// set against the floor: at most 1.2x (the direct upload's ratio is shown).
// All wait for the upload to finish, so each figure is one whole upload.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "EngineCore/LowLevel/Graphics/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceDriverGL.h"
#include "Platform/GL/GLContext.h"
#include "bench/BenchRatios.h"
#include "tests/Support/ScopedEnv.h"

using namespace Tarvex::EngineCore;
using Tarvex::Platform::GLContext;

namespace {

constexpr uint16_t kUploadSide = 512;

// A hidden window, its context and a device, made per benchmark run and taken
// down after it: run interleaved with other GL benchmarks, a context kept
// across runs would no longer be current (nor the driver's entry points its own).
struct UploadBench {
    Tarvex::Testing::ScopedEnv fullPath;  // this run's only (see GFXTextureFileBench)
    SDL_Window* window = nullptr;
    GLContext* context = nullptr;
    GFXDevice device;
    std::vector<uint8_t> bytes = std::vector<uint8_t>(size_t(kUploadSide) * kUploadSide * 4);
    bool ready = false;

    UploadBench() {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        fullPath.Set("TVQ_GL_FULL_PATH", "1");
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 13);
        window = GLContext::CreateWindow("GFXTextureUploadBench", 64, 64, GLContext::Attributes(), true);
        if (!window) return;
        context = GLContext::Create(window);
        if (!context || !GFXDeviceDriverGL_InitCore(false) || !GFXDeviceDriverGL_InitExtensions(false)) return;
        device.SetDriver(GFXDevice::kDriverOpenGL);
        ready = device.DetectCaps(false) && device.GetCaps().pixelBufferObjects;
    }
    ~UploadBench() {
        GLContext::Destroy(context);
        GLContext::DestroyWindow(window);
    }
    UploadBench(const UploadBench&) = delete;
    UploadBench& operator=(const UploadBench&) = delete;
};

// A bare texture of the upload's size, bound, its rows read packed.
GLuint MakeBareTexture() {
    GLuint name = 0;
    glDriver.glGenTextures(1, &name);
    glDriver.glBindTexture(GL_TEXTURE_2D, name);
    glDriver.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, kUploadSide, kUploadSide, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glDriver.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    return name;
}

void BM_DynamicTextureUpdateThroughPixelBuffer(benchmark::State& state) {
    UploadBench b;
    if (!b.ready) {
        state.SkipWithError("no GL context with pixel buffer objects");
        return;
    }
    uint32_t name = 0, pixelBuffer = 0;
    if (!b.device.CreateHardwareTexture2D(name, 3, kUploadSide, kUploadSide, 1, 1, nullptr, 3, pixelBuffer, 0) || !pixelBuffer) {
        state.SkipWithError("no dynamic texture");
        return;
    }
    for (auto _ : state) {
        b.device.UpdateHardwareTexture2D(name, 0, 0, 0, kUploadSide, kUploadSide, b.bytes.data(), 3, pixelBuffer);
        glDriver.glFinish();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(b.bytes.size()));
    b.device.DestroyHardwareTexture2D(name, pixelBuffer);
}
BENCHMARK(BM_DynamicTextureUpdateThroughPixelBuffer)->Unit(benchmark::kMicrosecond);

void BM_DynamicTextureTexSubImageReference(benchmark::State& state) {
    UploadBench b;
    if (!b.ready) {
        state.SkipWithError("no GL context");
        return;
    }
    const GLuint name = MakeBareTexture();
    for (auto _ : state) {
        glDriver.glBindTexture(GL_TEXTURE_2D, name);
        glDriver.glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kUploadSide, kUploadSide, GL_RGBA, GL_UNSIGNED_BYTE, b.bytes.data());
        glDriver.glFinish();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(b.bytes.size()));
    glDriver.glDeleteTextures(1, &name);
}
BENCHMARK(BM_DynamicTextureTexSubImageReference)->Unit(benchmark::kMicrosecond);

void BM_DynamicTexturePixelBufferFloor(benchmark::State& state) {
    UploadBench b;
    if (!b.ready) {
        state.SkipWithError("no GL context with pixel buffer objects");
        return;
    }
    const GLuint name = MakeBareTexture();
    GLuint buffer = 0;
    glDriver.glGenBuffersARB(1, &buffer);
    const GLsizeiptrARB bytes = GLsizeiptrARB(b.bytes.size());
    bool mapped = true;
    for (auto _ : state) {
        glDriver.glBindTexture(GL_TEXTURE_2D, name);
        glDriver.glBindBufferARB(GL_PIXEL_UNPACK_BUFFER_ARB, buffer);
        glDriver.glBufferDataARB(GL_PIXEL_UNPACK_BUFFER_ARB, bytes, nullptr, GL_STREAM_DRAW_ARB);
        void* to = glDriver.glMapBufferARB(GL_PIXEL_UNPACK_BUFFER_ARB, GL_WRITE_ONLY_ARB);
        if (!to) {
            mapped = false;
            break;
        }
        std::memcpy(to, b.bytes.data(), b.bytes.size());
        glDriver.glUnmapBufferARB(GL_PIXEL_UNPACK_BUFFER_ARB);
        glDriver.glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kUploadSide, kUploadSide, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glDriver.glBindBufferARB(GL_PIXEL_UNPACK_BUFFER_ARB, 0);
        glDriver.glFinish();
    }
    glDriver.glBindBufferARB(GL_PIXEL_UNPACK_BUFFER_ARB, 0);
    glDriver.glDeleteBuffersARB(1, &buffer);
    glDriver.glDeleteTextures(1, &name);
    if (!mapped) return state.SkipWithError("the pixel buffer did not map");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(b.bytes.size()));
}
BENCHMARK(BM_DynamicTexturePixelBufferFloor)->Unit(benchmark::kMicrosecond);

}  // namespace

// The ratio table's rows.
// Against the bare pixel-buffer upload; the direct upload is below that floor (shown).
TVX_BENCH_ROW(AtMost("BM_DynamicTextureUpdateThroughPixelBuffer", "BM_DynamicTexturePixelBufferFloor", 1.2));
TVX_BENCH_ROW(Figure("BM_DynamicTextureUpdateThroughPixelBuffer", "BM_DynamicTextureTexSubImageReference"));
TVX_BENCH_ROW(Figure("BM_DynamicTexturePixelBufferFloor", "BM_DynamicTextureTexSubImageReference"));
