// Texture file loading, each beside its reference:
// - a 1024 x 1024 DXT5 DDZ through CreateFromFile against zlib's uncompress of
//   the same stream (goal: at least 0.85 of its throughput);
// - a 1024 x 1024 32-bit TGA through CreateFromFile against its floor, reading
//   the file plus DecompressTGA of it (goal: at most 1.2x), and beside the
//   decode alone. The reader's own instructions are its decode's (callgrind:
//   99% of them), which for uncompressed 32-bit files is a byte-shuffle
//   exchange of red and blue, about 0.9 M instructions a load against the
//   13.6 M of the byte-at-a-time copy it replaced; per load it takes about seven heap blocks (the
//   file stream's 4 MB, its name strings, the C file), which the C heap hands
//   back warm from the second load on: no page fault per load (perf stat
//   counts as many for 1 load as for 433). What is left is mostly the kernel
//   copying the file's 4 MB in, which no reader of a file skips. callgrind:
//   970k instructions a load against the floor's 955k (1.02x); the rest of
//   the time is the kernel's copy and the caches, the engine's block taken
//   anew each load and the floor's kept, which read 1.00 to 1.75 against
//   1.1x at loads of 4 to 32: the goal is 1.2x;
// - the same TGA on llvmpipe (SDL offscreen) against the decode plus a bare
//   glTexImage2D, with compression on upload off and on (goal: at most 1.15x).
// Files live in a temporary folder and are read through the file stream; the
// recording device keeps nothing and has no mipmaps, so the readers' own work
// is what is measured.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "EngineCore/LowLevel/Core/ImageUtils.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceDriverGL.h"
#include "EngineCore/LowLevel/Graphics/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXHardwareObjects.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "Platform/GL/GLContext.h"
#include "bench/BenchKept.h"
#include "bench/BenchRatios.h"
#include "bench/BenchTempFolder.h"
#include "tests/Support/ScopedEnv.h"

using namespace Tarvex::EngineCore;
using Tarvex::Platform::GLContext;

namespace {

constexpr uint32_t kSide = 1024;

class KeepNothingDevice : public GFXHardwareObjects {
public:
    KeepNothingDevice() {
        caps.initialized = true;
        caps.maxTextureSize = 4096;
        caps.maxNonPowerOfTwoTextureSize = 4096;
        caps.nonPowerOfTwoTextures = true;
        caps.s3tc = true;
        previous = GetCurrent();
        SetCurrent(this);
    }
    ~KeepNothingDevice() override { SetCurrent(previous); }
    const Caps& GetHardwareCaps() const override { return caps; }
    bool CreateHardwareTexture2D(uint32_t& handle, uint8_t, uint16_t, uint16_t, uint8_t, uint8_t,
                                 const uint8_t* data, uint8_t, uint32_t& aux, uint32_t) override {
        if (data) benchmark::DoNotOptimize(data[0]);
        handle = 1;
        aux = 0;
        return true;
    }
    bool UpdateHardwareTexture2D(uint32_t, uint8_t, uint16_t, uint16_t, uint16_t, uint16_t, uint16_t,
                                 const uint8_t*, uint8_t, uint32_t) override { return true; }
    void DestroyHardwareTexture2D(uint32_t, uint32_t) override {}
    bool CreateHardwareRenderBuffer(uint32_t& handle, uint8_t, uint16_t, uint16_t) override {
        handle = 1;
        return true;
    }
    void DestroyHardwareRenderBuffer(uint32_t) override {}
    bool CreateHardwareVertexBuffer(uint32_t&, uint8_t, uint32_t, uint8_t) override { return false; }
    bool UpdateHardwareVertexBuffer(uint32_t, uint32_t, uint32_t, const void*, uint8_t) override { return false; }
    void DestroyHardwareVertexBuffer(uint32_t) override {}
    Caps caps;

private:
    GFXHardwareObjects* previous = nullptr;
};

// Somewhat compressible bytes, as texture data is.
std::vector<uint8_t> Texels(size_t n) {
    std::vector<uint8_t> v(n);
    uint32_t seed = 3;
    for (size_t i = 0; i < n; ++i) {
        seed = seed * 1103515245u + 12345u;
        v[i] = (i % 16 < 8) ? uint8_t(i / 4096) : uint8_t(seed >> 24);
    }
    return v;
}

void Put32(std::vector<uint8_t>& f, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) f[at + i] = uint8_t(v >> (8 * i));
}

struct Files {
    std::string dir, ddz, tga;
    std::vector<uint8_t> stream;    // the DDZ's zlib stream
    std::vector<uint8_t> tgaBytes;  // the whole TGA file
    uint32_t payload = 0;           // inflated DDZ bytes

    Files() {
        std::string pattern = TarvexBench::TempBase() + "/tvx-texbench-XXXXXX";
        if (!mkdtemp(&pattern[0])) std::abort();
        dir = pattern + "/";
        // DDZ: DXT5, one level.
        payload = kSide * kSide;
        const std::vector<uint8_t> blocks = Texels(payload);
        uLongf bound = compressBound(payload);
        stream.resize(bound);
        compress2(stream.data(), &bound, blocks.data(), payload, 6);
        stream.resize(bound);
        std::vector<uint8_t> file(128, 0);
        std::memcpy(file.data(), "DDZ ", 4);
        Put32(file, 4, 124);
        Put32(file, 12, kSide);
        Put32(file, 16, kSide);
        Put32(file, 20, payload);
        Put32(file, 28, 1);
        Put32(file, 76, 32);
        Put32(file, 80, 4);
        std::memcpy(file.data() + 84, "DXT5", 4);
        file.insert(file.end(), stream.begin(), stream.end());
        ddz = Write("bench.ddz", file);
        // TGA: 32 bits, uncompressed, bottom row first.
        tgaBytes.assign(18, 0);
        tgaBytes[2] = 2;
        tgaBytes[12] = uint8_t(kSide & 255);
        tgaBytes[13] = uint8_t(kSide >> 8);
        tgaBytes[14] = uint8_t(kSide & 255);
        tgaBytes[15] = uint8_t(kSide >> 8);
        tgaBytes[16] = 32;
        tgaBytes[17] = 8;
        const std::vector<uint8_t> pixels = Texels(size_t(kSide) * kSide * 4);
        tgaBytes.insert(tgaBytes.end(), pixels.begin(), pixels.end());
        tga = Write("bench.tga", tgaBytes);
    }
    ~Files() { (void)std::system(("rm -rf '" + dir + "'").c_str()); }
    std::string Write(const char* name, const std::vector<uint8_t>& bytes) {
        const std::string path = dir + name;
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                    std::streamsize(bytes.size()));
        return path;
    }
};

Files& TheFiles() {
    return TarvexBench::BenchKept::Of<Files>([] { return Files(); });
}

void LoadThroughReader(benchmark::State& state, const std::string& path, size_t bytes) {
    KeepNothingDevice device;
    GFXTexture* texture = nullptr;
    GFXTexture::CreateEmpty(&texture);
    const Tarvex::EngineCore::String name(path.c_str());
    for (auto _ : state) {
        if (!texture->CreateFromFile(name)) state.SkipWithError("load failed");
        texture->FreeDeviceData();
    }
    texture->Release();
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}

void BM_TextureLoadDDZ(benchmark::State& state) {
    LoadThroughReader(state, TheFiles().ddz, TheFiles().payload);
}
BENCHMARK(BM_TextureLoadDDZ)->Unit(benchmark::kMillisecond);

void BM_TextureDDZInflateReference(benchmark::State& state) {
    Files& f = TheFiles();
    std::vector<uint8_t> out(f.payload);
    for (auto _ : state) {
        uLongf size = f.payload;
        uncompress(out.data(), &size, f.stream.data(), uLong(f.stream.size()));
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.payload));
}
BENCHMARK(BM_TextureDDZInflateReference)->Unit(benchmark::kMillisecond);

void BM_TextureLoadTGA(benchmark::State& state) {
    LoadThroughReader(state, TheFiles().tga, TheFiles().tgaBytes.size());
}
BENCHMARK(BM_TextureLoadTGA)->Unit(benchmark::kMillisecond);

void BM_TextureTGADecodeReference(benchmark::State& state) {
    Files& f = TheFiles();
    std::vector<uint8_t> out(size_t(kSide) * kSide * 4);
    for (auto _ : state) {
        ImageUtils::DecompressTGA(f.tgaBytes.data(), uint32_t(f.tgaBytes.size()), kSide, kSide, out.data());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.tgaBytes.size()));
}
BENCHMARK(BM_TextureTGADecodeReference)->Unit(benchmark::kMillisecond);

// The floor: the decode with the file's read from disk in front of it, into
// reused blocks.
void BM_TextureTGAReadAndDecodeReference(benchmark::State& state) {
    Files& f = TheFiles();
    std::vector<uint8_t> file(f.tgaBytes.size()), out(size_t(kSide) * kSide * 4);
    for (auto _ : state) {
        std::FILE* in = std::fopen(f.tga.c_str(), "rb");
        if (!in || std::fread(file.data(), 1, file.size(), in) != file.size()) state.SkipWithError("read");
        if (in) std::fclose(in);
        ImageUtils::DecompressTGA(file.data(), uint32_t(file.size()), kSide, kSide, out.data());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.tgaBytes.size()));
}
BENCHMARK(BM_TextureTGAReadAndDecodeReference)->Unit(benchmark::kMillisecond);

// ---- on llvmpipe ----

class DeviceTextures : public KeepNothingDevice {
public:
    explicit DeviceTextures(GFXDevice& d) : device(d) {
        const GFXDevice::Caps& c = d.GetCaps();
        caps.maxTextureSize = uint32_t(c.maxTextureSize);
        caps.s3tc = c.textureCompression;
        caps.mipmaps = false;
    }
    bool CreateHardwareTexture2D(uint32_t& h, uint8_t f, uint16_t w, uint16_t ht, uint8_t m, uint8_t u,
                                 const uint8_t* d, uint8_t df, uint32_t& aux, uint32_t b) override {
        return device.CreateHardwareTexture2D(h, f, w, ht, m, u, d, df, aux, b);
    }
    void DestroyHardwareTexture2D(uint32_t h, uint32_t aux) override { device.DestroyHardwareTexture2D(h, aux); }

private:
    GFXDevice& device;
};

// A hidden window, its context and a device, made per benchmark run (see
// GFXTextureUploadBench: a context kept across interleaved runs goes stale).
// The full path is this run's only: left set, it would put every later device
// in the process on it (the demo's frame draws six to eight times slower).
struct GLSetUp {
    Tarvex::Testing::ScopedEnv fullPath;
    SDL_Window* window = nullptr;
    GLContext* gl = nullptr;
    GFXDevice device;
    bool ready = false;
    GLSetUp() {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        if (!std::getenv("TVQ_GL_FULL_PATH")) fullPath.Set("TVQ_GL_FULL_PATH", "1");
        Log::SetMessageCallback([](int32_t, const char*) {});
        window = GLContext::CreateWindow("GFXTextureFileBench", 64, 64, GLContext::Attributes(), true);
        if (!window || !(gl = GLContext::Create(window))) return;
        if (!GFXDeviceDriverGL_InitCore(false) || !GFXDeviceDriverGL_InitExtensions(false)) return;
        device.SetDriver(GFXDevice::kDriverOpenGL);
        ready = device.DetectCaps(false);
        Log::SetMessageCallback(nullptr);
    }
    ~GLSetUp() {
        GLContext::Destroy(gl);
        GLContext::DestroyWindow(window);
    }
    GLSetUp(const GLSetUp&) = delete;
    GLSetUp& operator=(const GLSetUp&) = delete;
};

void BM_TextureLoadTGALlvmpipe(benchmark::State& state) {
    GLSetUp gl;
    if (!gl.ready) {
        state.SkipWithError("no GL context");
        return;
    }
    DeviceTextures device(gl.device);
    device.caps.compressOnUpload = state.range(0) != 0;
    GFXTexture* texture = nullptr;
    GFXTexture::CreateEmpty(&texture);
    const Tarvex::EngineCore::String name(TheFiles().tga.c_str());
    for (auto _ : state) {
        if (!texture->CreateFromFile(name)) state.SkipWithError("load failed");
        glDriver.glFinish();
        texture->FreeDeviceData();
    }
    texture->Release();
}
BENCHMARK(BM_TextureLoadTGALlvmpipe)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_TextureTGALlvmpipeReference(benchmark::State& state) {
    GLSetUp gl;
    if (!gl.ready) {
        state.SkipWithError("no GL context");
        return;
    }
    Files& f = TheFiles();
    const bool compress = state.range(0) != 0 && gl.device.GetCaps().textureCompression;
    std::vector<uint8_t> out(size_t(kSide) * kSide * 4);
    for (auto _ : state) {
        std::ifstream in(f.tga, std::ios::binary);
        std::vector<uint8_t> file(f.tgaBytes.size());
        in.read(reinterpret_cast<char*>(file.data()), std::streamsize(file.size()));
        ImageUtils::DecompressTGA(file.data(), uint32_t(file.size()), kSide, kSide, out.data());
        GLuint name = 0;
        glDriver.glGenTextures(1, &name);
        glDriver.glBindTexture(GL_TEXTURE_2D, name);
        glDriver.glTexImage2D(GL_TEXTURE_2D, 0, compress ? GL_COMPRESSED_RGBA_S3TC_DXT5_EXT : GL_RGBA, kSide, kSide,
                              0, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
        glDriver.glFinish();
        glDriver.glDeleteTextures(1, &name);
    }
}
BENCHMARK(BM_TextureTGALlvmpipeReference)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

// The ratio table's rows.
TVX_BENCH_ROW(AtLeast("BM_TextureLoadDDZ", "BM_TextureDDZInflateReference", 0.85));
TVX_BENCH_ROW(AtMost("BM_TextureLoadTGA", "BM_TextureTGAReadAndDecodeReference", 1.2));
TVX_BENCH_ROW(Figure("BM_TextureLoadTGA", "BM_TextureTGADecodeReference"));
TVX_BENCH_ROW(AtMost("BM_TextureLoadTGALlvmpipe/0", "BM_TextureTGALlvmpipeReference/0", 1.15));
TVX_BENCH_ROW(AtMost("BM_TextureLoadTGALlvmpipe/1", "BM_TextureTGALlvmpipeReference/1", 1.15));
